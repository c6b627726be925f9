// The libudev backend of the registry notifications: ids read from udev's
// device properties, the notification port over a scripted source (present
// devices, add and remove events delivered on the run loop, registrations
// removed, the port going away), and libudev itself where the host has it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Usb/UdevUsb.h"
#include "UdevTestSource.h"
#include "support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using namespace lumora::platform::usb;
using lumora::test::ScriptedDeviceSource;
using lumora::test::UsbDevice;

// ---------------------------------------------------------------- ids

struct IdsCase {
    // When parsed is false, vendor and product are not checked.
    const char* name;
    udev::DeviceRecord record;
    bool parsed;
    uint32_t vendor;
    uint32_t product;
};

// devtype is set apart from the properties, so the cases can give it in either place or leave both
// empty.
udev::DeviceRecord WithProperties(const char* devtype, std::map<std::string, std::string> properties)
{
    udev::DeviceRecord record;
    record.syspath = "/sys/devices/pci0000:00/usb1/1-1";
    record.devtype = devtype;
    record.properties = std::move(properties);
    return record;
}

class UsbIdsFromProperties : public ::testing::TestWithParam<IdsCase> {};

TEST_P(UsbIdsFromProperties, AsUdevReportsThem)
{
    const IdsCase& c = GetParam();
    const auto ids = udev::ParseUsbIds(c.record);
    ASSERT_EQ(ids.has_value(), c.parsed);
    if (ids) {
        EXPECT_EQ(ids->vendor, c.vendor);
        EXPECT_EQ(ids->product, c.product);
    }
}

// Worked cases: "fff0" reads as 0xFFF0 in either case; PRODUCT "fff0/a01/100" gives vendor 0xFFF0
// and product 0x0A01 from its first two fields and needs all three; an empty devtype falls back to
// the DEVTYPE property; interfaces, non-hex, signed, empty and over 16-bit ids are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, UsbIdsFromProperties,
    ::testing::Values(
        IdsCase{"UdevIds", WithProperties("usb_device", {{"ID_VENDOR_ID", "fff0"}, {"ID_MODEL_ID", "0a01"}}), true,
                0xFFF0, 0x0A01},
        IdsCase{"UpperCaseHex", WithProperties("usb_device", {{"ID_VENDOR_ID", "FFF0"}, {"ID_MODEL_ID", "0A01"}}),
                true, 0xFFF0, 0x0A01},
        IdsCase{"KernelProductWithoutUdevIds", WithProperties("usb_device", {{"PRODUCT", "fff0/a01/100"}}), true,
                0xFFF0, 0x0A01},
        IdsCase{"DevtypeFromProperties",
                WithProperties("", {{"DEVTYPE", "usb_device"}, {"PRODUCT", "1d6b/2/606"}}), true, 0x1D6B, 0x0002},
        IdsCase{"InterfaceIsNoDevice",
                WithProperties("usb_interface", {{"ID_VENDOR_ID", "fff0"}, {"ID_MODEL_ID", "0a01"}}), false, 0, 0},
        IdsCase{"NoDevtype", WithProperties("", {{"PRODUCT", "fff0/a01/100"}}), false, 0, 0},
        IdsCase{"NotHex", WithProperties("usb_device", {{"ID_VENDOR_ID", "zzzz"}, {"ID_MODEL_ID", "0a01"}}), false,
                0, 0},
        IdsCase{"MoreThanSixteenBits",
                WithProperties("usb_device", {{"ID_VENDOR_ID", "1fff0"}, {"ID_MODEL_ID", "0a01"}}), false, 0, 0},
        IdsCase{"EmptyId", WithProperties("usb_device", {{"ID_VENDOR_ID", ""}, {"ID_MODEL_ID", "0a01"}}), false, 0,
                0},
        IdsCase{"SignedId", WithProperties("usb_device", {{"PRODUCT", "-1/a01/100"}}), false, 0, 0},
        IdsCase{"ProductWithoutRelease", WithProperties("usb_device", {{"PRODUCT", "fff0/a01"}}), false, 0, 0},
        IdsCase{"ProductOverlong", WithProperties("usb_device", {{"PRODUCT", "fff0/10a01/100"}}), false, 0, 0},
        IdsCase{"NoIdsAtAll", WithProperties("usb_device", {{"BUSNUM", "001"}}), false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Values are compared as decimal text: 0xFFF0 is 65520 and 0x0A01 is 2561; hex text, an empty
// value, a number past 64 bits and any other key never match.
TEST(UsbIdsMatch, DecimalValuesOfTheTwoKeysOnly)
{
    const udev::UsbIds ids{0xFFF0, 0x0A01};
    EXPECT_TRUE(udev::IdsMatch(ids, "idVendor", "65520"));
    EXPECT_TRUE(udev::IdsMatch(ids, "idProduct", "2561"));
    EXPECT_FALSE(udev::IdsMatch(ids, "idVendor", "2561"));
    EXPECT_FALSE(udev::IdsMatch(ids, "idVendor", "0xfff0"));
    EXPECT_FALSE(udev::IdsMatch(ids, "idVendor", ""));
    EXPECT_FALSE(udev::IdsMatch(ids, "idVendor", "99999999999999999999"));
    EXPECT_FALSE(udev::IdsMatch(ids, "bDeviceClass", "65520"));
}

// ---------------------------------------------------------------- port

class UdevPort : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The port goes first, then the loop is stopped and its thread joined, so the port no
        // longer depends on a running loop when the loop stops.
        port.reset();
        loop->Stop();
        if (loopThread.joinable())
            loopThread.join();
    }

    void MakePort()
    {
        // The script is shared, so the test can still send events after the source has moved into
        // the port; the table is shared with the registries read below.
        port = udev::CreateNotificationPort(std::make_unique<ScriptedDeviceSource>(script), table);
        ASSERT_NE(port, nullptr);
    }
    void StartLoop()
    {
        // The loop thread runs before AddToLoop, so events read from then on can be delivered at
        // once.
        loopThread = std::thread([this] { loop->Run(); });
        port->AddToLoop(loop);
    }
    uint32_t Register(RegistryEvent event, const char* key, const char* value, ServiceList& present)
    {
        IOReturnCode error = kIOReturnError;
        const uint32_t handle = port->AddMatchingNotification(
            event, key, value,
            [this, event](const ServiceList& services) {
                // Every notice must arrive on the loop thread; each service is recorded together
                // with the event it was registered for.
                EXPECT_TRUE(loop->IsLoopThread());
                std::lock_guard lock(mutex);
                for (ServiceId service : services)
                    notices.emplace_back(event, service);
            },
            present, error);
        EXPECT_EQ(error, kIOReturnSuccess);
        return handle;
    }
    std::vector<std::pair<RegistryEvent, ServiceId>> Notices()
    {
        std::lock_guard lock(mutex);
        return notices;
    }
    // Bounded wait for `count` notices; real time, as the watcher is a thread.
    bool WaitForNotices(size_t count)
    {
        return lumora::test::WaitUntil([&] { return Notices().size() >= count; }, 30s);
    }
    // Every event sent so far handled and its notices delivered: a marker
    // device of its own vendor goes through the same pipe and loop after
    // them, and its notice comes last.
    void Settle()
    {
        // The marker registration is made once; vendor "2" matches the marker's id "0002", which
        // no test device has.
        if (!markerHandle) {
            ServiceList unused;
            IOReturnCode error = kIOReturnError;
            markerHandle = port->AddMatchingNotification(
                RegistryEvent::Matched, "idVendor", "2",
                [this](const ServiceList&) {
                    std::lock_guard lock(mutex);
                    ++markers;
                },
                unused, error);
            ASSERT_NE(markerHandle, 0u);
        }
        int expected;
        {
            std::lock_guard lock(mutex);
            expected = markers + 1;
        }
        // Each marker gets a new syspath, because an add for a device already known produces no
        // notice.
        script->Send(UsbDevice("add", "/sys/devices/marker" + std::to_string(expected), "0002", "0001"));
        const bool delivered = lumora::test::WaitUntil(
            [&] {
                std::lock_guard lock(mutex);
                return markers >= expected;
            },
            30s);
        ASSERT_TRUE(delivered) << "the marker event was not delivered";
    }

    std::shared_ptr<ScriptedDeviceSource::Script> script = std::make_shared<ScriptedDeviceSource::Script>();
    std::shared_ptr<udev::DeviceTable> table = std::make_shared<udev::DeviceTable>();
    RunLoopRef loop = std::make_shared<RunLoop>();
    std::thread loopThread;
    std::unique_ptr<NotificationPort> port;
    std::mutex mutex;
    std::vector<std::pair<RegistryEvent, ServiceId>> notices;
    uint32_t markerHandle = 0;
    int markers = 0;
};

TEST_F(UdevPort, AttachedDevicesArePresentWithTheirIdsInTheRegistry)
{
    // Two of the three devices have vendor fff0, which is 65520, so the registration below reports
    // two present services.
    script->attached = {UsbDevice("", "/sys/devices/usb1/1-1", "fff0", "0a01"),
                        UsbDevice("", "/sys/devices/usb1/1-2", "1d6b", "0002"),
                        UsbDevice("", "/sys/devices/usb1/1-3", "fff0", "0b02")};
    MakePort();
    ServiceList present;
    ASSERT_NE(Register(RegistryEvent::Matched, "idVendor", "65520", present), 0u);
    ASSERT_EQ(present.size(), 2u);
    udev::DeviceTableRegistry registry(table);
    EXPECT_EQ(registry.IntegerProperty(present[0], "idVendor", {}), 0xFFF0);
    EXPECT_EQ(registry.IntegerProperty(present[0], "idProduct", {}), 0x0A01);
    EXPECT_EQ(registry.IntegerProperty(present[1], "idProduct", {}), 0x0B02);
    // An empty second argument reads the device's own value; "sub" finds nothing, and neither does
    // a property that was never stored.
    EXPECT_EQ(registry.IntegerProperty(present[0], "idProduct", "sub"), std::nullopt);
    EXPECT_EQ(registry.IntegerProperty(present[0], "bcdDevice", {}), std::nullopt);
    EXPECT_NE(present[0], present[1]);

    ServiceList byProduct;
    // "2" matches product 0002 of the 1d6b device only.
    Register(RegistryEvent::Matched, "idProduct", "2", byProduct);
    EXPECT_EQ(byProduct.size(), 1u);
    ServiceList none;
    Register(RegistryEvent::Terminated, "idVendor", "65520", none);
    EXPECT_TRUE(none.empty()) << "Terminated registrations report nothing present";

    IOReturnCode error = kIOReturnSuccess;
    ServiceList unused;
    // Only idVendor and idProduct are accepted as keys; any other key gives handle 0 and an error.
    EXPECT_EQ(port->AddMatchingNotification(RegistryEvent::Matched, "IOProviderClass", "IOUSBDevice",
                                            [](const ServiceList&) {}, unused, error),
              0u);
    EXPECT_NE(error, kIOReturnSuccess);
}

TEST_F(UdevPort, AddAndRemoveArriveOnTheLoopForMatchingDevicesOnly)
{
    MakePort();
    ServiceList present;
    Register(RegistryEvent::Matched, "idVendor", "65520", present);
    // Both registrations share `present`, and the Terminated one adds nothing to it.
    Register(RegistryEvent::Terminated, "idVendor", "65520", present);
    StartLoop();

    script->Send(UsbDevice("add", "/sys/devices/usb1/1-4", "fff0", "0a01"));
    ASSERT_TRUE(WaitForNotices(1));
    const ServiceId kit = Notices()[0].second;
    EXPECT_EQ(Notices()[0].first, RegistryEvent::Matched);
    udev::DeviceTableRegistry registry(table);
    EXPECT_EQ(registry.IntegerProperty(kit, "idProduct", {}), 0x0A01);

    // Another vendor, the same device again, its interface, an unknown
    // removal, a change: nothing.
    script->Send(UsbDevice("add", "/sys/devices/usb1/1-5", "1d6b", "0002"));
    script->Send(UsbDevice("bind", "/sys/devices/usb1/1-4", "fff0", "0a01"));
    udev::DeviceRecord interfaceRecord = UsbDevice("add", "/sys/devices/usb1/1-4/1-4:1.0", "fff0", "0a01");
    interfaceRecord.devtype = "usb_interface";
    script->Send(interfaceRecord);
    script->Send(UsbDevice("remove", "/sys/devices/usb1/1-9", "fff0", "0a01"));
    script->Send(UsbDevice("change", "/sys/devices/usb1/1-4", "fff0", "0a01"));
    // The five events ahead of the marker were all handled before the count is checked.
    Settle();
    EXPECT_EQ(Notices().size(), 1u);

    // Removal names the service reported at arrival, even when the event
    // carries no ids any more; the service then finds nothing.
    udev::DeviceRecord removed;
    removed.action = "remove";
    removed.syspath = "/sys/devices/usb1/1-4";
    removed.devtype = "usb_device";
    script->Send(removed);
    ASSERT_TRUE(WaitForNotices(2));
    EXPECT_EQ(Notices()[1], std::make_pair(RegistryEvent::Terminated, kit));
    EXPECT_EQ(registry.IntegerProperty(kit, "idVendor", {}), std::nullopt);

    // Attached again: a new service.
    script->Send(UsbDevice("add", "/sys/devices/usb1/1-4", "fff0", "0a01"));
    ASSERT_TRUE(WaitForNotices(3));
    EXPECT_EQ(Notices()[2].first, RegistryEvent::Matched);
    // The same syspath attached again gets a new service id.
    EXPECT_NE(Notices()[2].second, kit);
}

TEST_F(UdevPort, NothingArrivesAfterRemovalOrOnceThePortIsGone)
{
    MakePort();
    ServiceList present;
    const uint32_t appeared = Register(RegistryEvent::Matched, "idVendor", "65520", present);
    Register(RegistryEvent::Terminated, "idVendor", "65520", present);
    StartLoop();
    port->RemoveNotification(appeared);
    port->RemoveNotification(appeared); // twice: harmless
    port->RemoveNotification(12345);
    script->Send(UsbDevice("add", "/sys/devices/usb1/1-4", "fff0", "0a01"));
    Settle();
    EXPECT_TRUE(Notices().empty());

    // Events under way when the port goes: no notice after it.
    for (int i = 0; i < 50; ++i) {
        script->Send(UsbDevice("remove", "/sys/devices/usb1/1-4", "fff0", "0a01"));
        script->Send(UsbDevice("add", "/sys/devices/usb1/1-4", "fff0", "0a01"));
    }
    port.reset();
    const size_t atEnd = Notices().size();
    // Bounded at ten seconds, so a loop that never idles fails the test instead of hanging it.
    ASSERT_TRUE(loop->WaitUntilIdle(10s));
    EXPECT_EQ(Notices().size(), atEnd);
}

TEST_F(UdevPort, EventsBeforeTheLoopAreReadOnceItIsAdded)
{
    MakePort();
    ServiceList present;
    Register(RegistryEvent::Matched, "idVendor", "65520", present);
    script->Send(UsbDevice("add", "/sys/devices/usb1/1-4", "fff0", "0a01"));
    // Gives the watcher time to deliver something if it did so without a loop; nothing may arrive.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(Notices().empty());
    StartLoop();
    EXPECT_TRUE(WaitForNotices(1));
}

// ---------------------------------------------------------------- libudev

TEST(Libudev, HostDevicesParseAndTheDefaultHostMakesAPort)
{
    auto source = udev::CreateLibudevSource();
    // Skipped where no libudev source can be created.
    if (!source)
        GTEST_SKIP() << "udev cannot be reached here";
    EXPECT_GE(source->EventDescriptor(), 0);
    for (const udev::DeviceRecord& record : source->Enumerate()) {
        EXPECT_FALSE(record.syspath.empty());
        // Each enumerated record that carries PRODUCT must yield ids.
        if (record.properties.count("PRODUCT")) {
            EXPECT_TRUE(udev::ParseUsbIds(record).has_value()) << record.syspath;
        }
    }
    auto port = CurrentUsbHost().CreateNotificationPort();
    ASSERT_NE(port, nullptr);
    ServiceList present;
    IOReturnCode error = kIOReturnError;
    const uint32_t handle = port->AddMatchingNotification(RegistryEvent::Matched, "idVendor", "65520",
                                                          [](const ServiceList&) {}, present, error);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(error, kIOReturnSuccess);
    auto loop = std::make_shared<RunLoop>();
    std::thread runner([&] { loop->Run(); });
    port->AddToLoop(loop);
    // The port is destroyed while the loop still runs; only then is the loop stopped and joined.
    port.reset(); // ends the watcher
    loop->Stop();
    runner.join();
}

} // namespace
