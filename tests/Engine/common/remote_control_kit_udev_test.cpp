// The remote-control kit watch over the libudev backend of the registry
// notifications, fed by a scripted udev-like source: the kit's arrival and
// removal as udev reports them switch the page keys off and on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "Engine/Mac/CommonMac/CPRCKController.h"
#include "Engine/Mac/CommonMac/RemoteControlKitIds.h"
#include "Platform/Input/Input.h"
#include "Platform/Usb/UdevUsb.h"
#include "Platform/UdevTestSource.h"
#include "RecordingLog.h"
#include "support/ScopedTestHook.h"
#include "support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
namespace usb = lumora::platform::usb;
using lumora::test::RecordingLog;
using lumora::test::ScopedTestHook;
using lumora::test::ScriptedDeviceSource;
using lumora::test::UsbDevice;
using lumora::test::WaitUntil;

// Each wait below is bounded by this: a guard against a hang, not a tuned pause.
constexpr std::chrono::seconds kWaitLimit{10};

// A host whose devices come from the scripted source through the udev port
// and its registry; it offers nothing else.
class UdevHost final : public usb::UsbHost {
public:
    // Only the notification port is real. The other factories return null or report unsupported,
    // so the controller gets no HID manager, no disk session and no plug-in interface.
    std::unique_ptr<usb::HidManager> CreateHidManager() override { return nullptr; }
    usb::Registry& GetRegistry() override { return registry; }
    std::unique_ptr<usb::NotificationPort> CreateNotificationPort() override
    {
        // Each port gets a new scripted source reading the shared script. The shared table is the
        // same one the registry reads, so devices the port records can be looked up through
        // GetRegistry.
        return usb::udev::CreateNotificationPort(std::make_unique<ScriptedDeviceSource>(script), table);
    }
    std::unique_ptr<usb::DiskArbitrationSession> CreateDiskArbitrationSession() override { return nullptr; }
    usb::IOReturnCode CreatePlugInInterface(usb::ServiceId, std::unique_ptr<usb::PlugInInterface>&) override
    {
        return usb::kIOReturnUnsupported;
    }
    bool PathExists(const std::string&) override { return false; }
    // Threads are detached, so the test never joins what the controller starts.
    void StartThread(std::function<void()> body) override { std::thread(std::move(body)).detach(); }

    std::shared_ptr<ScriptedDeviceSource::Script> script = std::make_shared<ScriptedDeviceSource::Script>();
    std::shared_ptr<usb::udev::DeviceTable> table = std::make_shared<usb::udev::DeviceTable>();
    usb::udev::DeviceTableRegistry registry{table};
};

// Formats the low 16 bits as four zero-padded lowercase hex digits. For example, 0x1A2 becomes
// "01a2" and 0x12345 becomes "2345". The 8-byte buffer holds the four digits and the terminator.
std::string Hex4(uint32_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value & 0xFFFF);
    return text;
}

// Builds a udev record for a USB device with the kit's vendor id. Its product id defaults to the
// kit's own, and both ids are written as hex text.
lumora::test::udev::DeviceRecord Kit(const char* action, const char* syspath,
                                     uint32_t product = kRemoteControlKitProductID)
{
    const std::string vendor = Hex4(kRemoteControlKitVendorID);
    const std::string model = Hex4(product);
    return UsbDevice(action, syspath, vendor.c_str(), model.c_str());
}

class RemoteControlKitOverUdev : public ::testing::Test {
protected:
    // Synthesized keys go to the recording sink for the length of each test and are routed nowhere
    // once it is removed.
    void SetUp() override { lumora::platform::InstallInputSinkForTesting(&sink); }
    void TearDown() override { lumora::platform::InstallInputSinkForTesting(nullptr); }

    UdevHost host;
    // Members are built in declaration order, so the host exists before the hook installs it and
    // the hook outlives the test body.
    ScopedTestHook<usb::UsbHost*> hostHook{usb::InstallUsbHostForTesting, &host};
    lumora::platform::RecordingInputSink sink;
    RecordingLog usbLog{&g_pUDServiceLog};
};

TEST_F(RemoteControlKitOverUdev, KitAttachedAtStartThenRemovedAndAttachedAgain)
{
    // The kit is listed as already attached, with an empty action, before the controller is built.
    // It therefore reaches the controller as a device present at start, not as an add event.
    host.script->attached = {Kit("", "/sys/devices/usb1/1-1")};
    CPRCKControllerMac controller;
    ASSERT_TRUE(WaitUntil([&] { return controller.IsKitConnecting(); }, kWaitLimit));
    EXPECT_TRUE(usbLog.Contains("notify start success"));
    EXPECT_EQ(0, controller.RumCommand(0));
    // While the kit is connected, command 0 produces no key events.
    EXPECT_TRUE(sink.KeyEvents().empty());

    // udev's removal event names the device by its path only.
    lumora::test::udev::DeviceRecord removed;
    removed.action = "remove";
    removed.syspath = "/sys/devices/usb1/1-1";
    removed.devtype = "usb_device";
    host.script->Send(removed);
    // The removal record carries no vendor or product, so the controller can only match it to the
    // kit by its syspath.
    ASSERT_TRUE(WaitUntil([&] { return !controller.IsKitConnecting(); }, kWaitLimit));
    EXPECT_EQ(0, controller.RumCommand(0));
    // With the kit gone, the same command now yields two key events.
    EXPECT_EQ(2u, sink.KeyEvents().size());

    host.script->Send(Kit("add", "/sys/devices/usb1/1-1"));
    ASSERT_TRUE(WaitUntil([&] { return controller.IsKitConnecting(); }, kWaitLimit));
    // The log shows the kit count going from 1 to 0 on removal and back to 1 on the second
    // arrival.
    EXPECT_TRUE(usbLog.Contains("deviceAppeared, _connectingKitCount=1"));
    EXPECT_TRUE(usbLog.Contains("deviceDisappeared, _connectingKitCount=0"));
}

// A device with the kit's vendor id but another product is counted neither on arrival nor on
// removal; only the kit at 1-3 appears.
TEST_F(RemoteControlKitOverUdev, AnotherProductOfTheVendorIsNoKit)
{
    CPRCKControllerMac controller;
    host.script->Send(Kit("add", "/sys/devices/usb1/1-2", kRemoteControlKitProductID + 1));
    host.script->Send(Kit("remove", "/sys/devices/usb1/1-2", kRemoteControlKitProductID + 1));
    host.script->Send(Kit("add", "/sys/devices/usb1/1-3"));
    ASSERT_TRUE(WaitUntil([&] { return controller.IsKitConnecting(); }, kWaitLimit));
    // Waiting until the notices are handled ensures any log line for the other product would
    // already be written before the counts are checked.
    ASSERT_TRUE(controller.WaitUntilNoticesHandled());
    EXPECT_EQ(1u, usbLog.Count("Device appeared"));
    EXPECT_FALSE(usbLog.Contains("Device disappeared"));
}

} // namespace
