// The dongle's mass-storage side over a fake USB host: mounting and taking
// the volume off line, exclusive access, the device filters, the results of
// one vendor SCSI write and the sense texts.
#include <gtest/gtest.h>

#include <sstream>

#include "../../common/RecordingLog.h"
#include "ScsiSenseText.h"
#include "UsbDongleTestSupport.h"

using namespace usb_test;
using lumora::platform::usb::kIOReturnError;
using lumora::platform::usb::kIOReturnNoDevice;
using lumora::platform::usb::kScsiTaskStatusCheckCondition;
using lumora::test::RecordingLog;

namespace {

// A communication object with its callbacks thread over a fake host.
class StorageRig {
public:
    // Members are built in declaration order: host exists before the clock built on it, and
    // scopedClock installs that clock for the rig's lifetime. The log records g_pPrjControllerLog.
    StorageRig() : clock(host), scopedClock(lumora::platform::InstallClockForTesting, &clock), log(&g_pPrjControllerLog) {}
    ~StorageRig()
    {
        // When the callbacks thread runs, termUSB runs on it and is awaited, and then the thread
        // is told to stop. Each lambda holds its own shared_ptr, so the object lives until the
        // posted work ends. Without that thread, CancelCallbacksThread is used instead.
        if (usb) {
            if (usb->getCallbacksThread()) {
                usb->PerformOnCallbacksThreadAndWait([u = usb] { u->termUSB(); });
                usb->PerformOnCallbacksThread([u = usb] { u->stopCallbacksThread(); });
            } else {
                usb->CancelCallbacksThread();
            }
            usb.reset();
        }
        // Joined last, so every host thread, including the one running startCallbacksThread, has
        // ended before the host is destroyed.
        host.JoinThreads();
    }

    void Start()
    {
        usb = std::make_shared<USBCommunication>(host);
        // initUSB and the disappeared callback are set before the callbacks thread starts on a
        // host thread. WaitUntilIdle lets the matching, mount and open steps finish before tests
        // read the state.
        usb->initUSB();
        usb->setDeviceDisappearedCallback([this](bool) { ++disappearedNotices; });
        host.StartThread([u = usb] { u->startCallbacksThread(); });
        ASSERT_TRUE(host.WaitUntilIdle());
    }
    // States seen in these tests: 0 after removal, 1 armed and waiting, 2 device opened.
    int Storage() { return usb->getScsiTaskDeviceInterfaceMatchingStatus(); }

    // Plugged and opened: state 2.
    void StartReady()
    {
        host.Plug(DongleConfig());
        Start();
        ASSERT_EQ(Storage(), 2);
    }

    int Write(const Bytes& cdb, int dataSize)
    {
        // At least one byte, so zero and negative sizes still pass a valid pointer; the size
        // itself is passed through unchanged.
        std::vector<char> data(static_cast<size_t>(std::max(dataSize, 1)), 0x33);
        return usb->executeSCSITask(reinterpret_cast<const char*>(cdb.data()), static_cast<int>(cdb.size()),
                                    data.data(), dataSize);
    }

    FakeUsbHost host;
    QuiescentClock clock;
    ScopedClock scopedClock;
    RecordingLog log;
    std::shared_ptr<USBCommunication> usb;
    std::atomic<int> disappearedNotices{0};
};

// A 12-byte CDB; the CHECK CONDITION log prints it padded to 16 bytes, the four extra bytes zero.
const Bytes kCdb = FromHex("D9 00 00 00 00 01 00 45 00 00 00 00");

// ---------------------------------------------------------------- state machine

TEST(UsbStorage, APluggedDongleIsMountedTakenOffLineAndOpenedExclusively)
{
    StorageRig rig;
    rig.host.Plug(DongleConfig());
    rig.Start();
    // One mount request and one unmount: the volume is mounted, taken off line, and the device is
    // held exclusively.
    EXPECT_EQ(rig.Storage(), 2);
    EXPECT_EQ(rig.host.MountRequests(), 1);
    EXPECT_EQ(rig.host.UnmountRequests(), 1);
    EXPECT_FALSE(rig.host.VolumeMounted());
    EXPECT_TRUE(rig.host.ExclusiveHeld());
    EXPECT_TRUE(rig.log.Contains("volumePath=/Volumes/DONGLE"));
    EXPECT_TRUE(rig.log.Contains("unmount start. trial=0"));
    EXPECT_TRUE(rig.log.Contains("media unmounted"));
    EXPECT_EQ(rig.usb->countDeviceInfo(), 1);

    // Removal: the record goes with its exclusive access; the state is 0.
    rig.host.Unplug();
    ASSERT_TRUE(rig.host.WaitUntilIdle());
    EXPECT_EQ(rig.Storage(), 0);
    EXPECT_EQ(rig.usb->countDeviceInfo(), 0);
    EXPECT_FALSE(rig.host.ExclusiveHeld());
    EXPECT_TRUE(rig.log.Contains("Marten_MSC_Device_Disappeared"));
}

TEST(UsbStorage, ADongleArrivingLaterIsTakenTheSameWay)
{
    StorageRig rig;
    rig.Start();
    // With no dongle yet the rig starts at 1, and moves to 2 once one is plugged in.
    EXPECT_EQ(rig.Storage(), 1) << "armed, waiting";
    rig.host.Plug(DongleConfig());
    ASSERT_TRUE(rig.host.WaitUntilIdle());
    EXPECT_EQ(rig.Storage(), 2);
    EXPECT_TRUE(rig.log.Contains("Marten_MSC_Device_Appeared"));
}

TEST(UsbStorage, AVolumeThatStaysMountedGetsFiveUnmountRequests)
{
    StorageRig rig;
    rig.host.volumeStaysMounted = true;
    rig.host.Plug(DongleConfig());
    rig.Start();
    // The five unmount requests are trials 0 to 4; the state stays at 1 and exclusive access is
    // never taken.
    EXPECT_EQ(rig.host.UnmountRequests(), 5);
    EXPECT_EQ(rig.Storage(), 1);
    EXPECT_EQ(rig.log.Count("did not unmount"), 5u);
    EXPECT_TRUE(rig.log.Contains("unmount start. trial=4"));
    EXPECT_FALSE(rig.log.Contains("unmount start. trial=5"));
    EXPECT_FALSE(rig.host.ExclusiveHeld());
}

TEST(UsbStorage, ExclusiveAccessIsAskedForUpToTenTimes)
{
    // Rows are refusals, attempts and final state. Up to nine refusals still end opened; ten or
    // more stop after ten attempts at state 1.
    const struct {
        int refusals;
        int attempts;
        int state;
    } cases[] = {{0, 1, 2}, {9, 10, 2}, {10, 10, 1}, {25, 10, 1}};
    for (const auto& c : cases) {
        StorageRig rig;
        rig.host.exclusiveRefusals = c.refusals;
        rig.host.Plug(DongleConfig());
        // Example: 9 refusals give 10 attempts, 500 + 500 * 9 = 5000 ms, which is 5,000,000
        // microseconds on the quiescent clock.
        const uint64_t before = rig.clock.NowMicroseconds();
        rig.Start();
        EXPECT_EQ(rig.host.ExclusiveAttempts(), c.attempts) << c.refusals;
        EXPECT_EQ(rig.Storage(), c.state) << c.refusals;
        EXPECT_EQ(rig.host.ExclusiveHeld(), c.state == 2) << c.refusals;
        // 500 ms before the unmount and 500 ms between attempts.
        EXPECT_EQ(rig.clock.NowMicroseconds() - before, (500u + 500u * (c.attempts - 1)) * 1000u) << c.refusals;
    }
}

TEST(UsbStorage, OnlyTheDonglesDriveAndDiskAreTaken)
{
    // A vendor or model mismatch stops before any mount request. A different product id, CD
    // feature bits of 0x02, or another content hint still gets one mount request, but no unmount
    // and no device record.
    const struct {
        const char* name;
        std::function<void(FakeDeviceConfig&)> change;
        int mounts;
    } cases[] = {
        {"model not beginning with the dongle's name", [](FakeDeviceConfig& c) { c.diskModel = "Vela"; }, 0},
        {"another vendor", [](FakeDeviceConfig& c) { c.diskVendor = "Corvane2"; }, 0},
        {"vendor and model match only in part", [](FakeDeviceConfig& c) { c.diskVendor = "Corvan"; }, 0},
        {"another USB product", [](FakeDeviceConfig& c) { c.productId ^= 1; }, 1},
        {"a drive without both CD feature bits", [](FakeDeviceConfig& c) { c.cdFeatures = 0x02; }, 1},
        {"a volume of another kind", [](FakeDeviceConfig& c) { c.contentHint = "Apple_ISO"; }, 1},
    };
    for (const auto& c : cases) {
        StorageRig rig;
        FakeDeviceConfig config = DongleConfig();
        c.change(config);
        rig.host.Plug(config);
        rig.Start();
        EXPECT_EQ(rig.host.MountRequests(), c.mounts) << c.name;
        EXPECT_EQ(rig.host.UnmountRequests(), 0) << c.name;
        EXPECT_EQ(rig.usb->countDeviceInfo(), 0) << c.name;
        EXPECT_EQ(rig.Storage(), 1) << c.name;
    }
}

TEST(UsbStorage, APlugInThatCannotBeMadeLeavesTheStateWaiting)
{
    StorageRig rig;
    // A failing plug-in creation leaves state 1 and logs the error code in hex; a later write then
    // returns 0 without any SCSI call.
    rig.host.plugInResult = kIOReturnError;
    rig.host.Plug(DongleConfig());
    rig.Start();
    EXPECT_EQ(rig.Storage(), 1);
    EXPECT_TRUE(rig.log.Contains("IOCreatePlugInInterfaceForService: err(0xe00002bc)"));
    EXPECT_EQ(rig.Write(kCdb, 100), 0) << "nothing opened: nothing sent";
    EXPECT_TRUE(rig.host.ScsiCalls().empty());
}

TEST(UsbStorage, RegistryHelpersWalkTheServicePlane)
{
    StorageRig rig;
    rig.host.Plug(DongleConfig());
    auto& registry = rig.host.GetRegistry();
    // Walks two levels down by class name from service 17; a parent lookup with no matching class,
    // such as IOMedia above the disc, gives 0.
    const auto disc = GetChildClassObject(registry, GetChildClassObject(registry, 17, "IOBDServices"), "IOCDMedia");
    ASSERT_NE(disc, 0u);
    EXPECT_EQ(registry.ClassName(GetParentClassObject(registry, disc, "IOUSBHostDevice")), "IOUSBHostDevice");
    EXPECT_EQ(GetParentClassObject(registry, disc, "IOMedia"), 0u);
    EXPECT_EQ(CreateChildClassObjects(registry, 17, "IOMedia").size(), 1u);
    EXPECT_TRUE(IsDeviceMSC(registry, GetParentClassObject(registry, disc, "IOBDServices")));
    EXPECT_FALSE(IsDeviceMSC(registry, disc)) << "the disc is not the drive";
    EXPECT_FALSE(IsDeviceMSC(registry, 0));
}

// ---------------------------------------------------------------- SCSI writes

TEST(UsbScsiWrite, ResultsAreClassifiedSizeThenStepThenStatus)
{
    // Builds a responder that fails at the given step with the given error and ends with the given
    // status and transferred count. Its sense data has key 0x05 and ASC 0x24, which the log check
    // below expects as text.
    auto outcome = [](int step, IOReturnCode error, uint8_t status, int64_t transferred) {
        return [=](const FakeScsiCall&) {
            FakeScsiOutcome o;
            o.failingStep = step;
            o.stepError = error;
            o.taskStatus = status;
            o.transferred = transferred;
            o.sense[2] = 0x05;
            o.sense[12] = 0x24;
            return o;
        };
    };
    // Traced rows: size checks come first, so a 16-byte CDB or a data size of 0 or less returns -5
    // with no call. Success returns the bytes moved plus the 12 CDB bytes: 65536 gives 65548 and
    // 600 gives 612. A claimed 2^40 is capped at the 1000 given, for 1012. Zero bytes moved gives
    // -5 even under CHECK CONDITION. Otherwise CHECK CONDITION gives -507 and BUSY gives -503. A
    // failed execution gives -502 for a gone device, else -501. A later failed step gives -501
    // unless the status is CHECK CONDITION.
    const struct {
        const char* name;
        Bytes cdb;
        int dataSize;
        std::function<FakeScsiOutcome(const FakeScsiCall&)> responder;
        int result;
        size_t calls;
    } cases[] = {
        {"CDB of 16 bytes", Bytes(16, 0xD9), 100, nullptr, -5, 0},
        {"no data", kCdb, 0, nullptr, -5, 0},
        {"negative data size", kCdb, -4, nullptr, -5, 0},
        {"GOOD, 65536 bytes", kCdb, 65536, nullptr, 65548, 1},
        {"GOOD, fewer bytes than asked", kCdb, 1000, outcome(0, 0, 0, 600), 612, 1},
        {"GOOD, nothing transferred", kCdb, 1000, outcome(0, 0, 0, 0), -5, 1},
        {"GOOD, more bytes claimed than given", kCdb, 1000, outcome(0, 0, 0, int64_t{1} << 40), 1012, 1},
        {"CHECK CONDITION with data", kCdb, 1000, outcome(0, 0, kScsiTaskStatusCheckCondition, 1000), -507, 1},
        {"CHECK CONDITION, 0 bytes", kCdb, 1000, outcome(0, 0, kScsiTaskStatusCheckCondition, 0), -5, 1},
        {"BUSY status", kCdb, 1000, outcome(0, 0, 0x08, 1000), -503, 1},
        {"device gone during execution", kCdb, 1000, outcome(4, kIOReturnNoDevice, 0, -1), -502, 1},
        {"execution failed", kCdb, 1000, outcome(4, kIOReturnError, 0, -1), -501, 1},
        {"status decides over a later failed step", kCdb, 1000,
         outcome(5, kIOReturnError, kScsiTaskStatusCheckCondition, 1000), -507, 1},
        {"service response failed", kCdb, 1000, outcome(5, kIOReturnError, 0, 1000), -501, 1},
    };
    // One rig serves every row; a nullptr responder gives the default, a full transfer, as the
    // 65536 row shows.
    StorageRig rig;
    rig.StartReady();
    size_t callsBefore = 0;
    for (const auto& c : cases) {
        rig.host.SetScsiResponder(c.responder);
        EXPECT_EQ(rig.Write(c.cdb, c.dataSize), c.result) << c.name;
        const auto calls = rig.host.ScsiCalls();
        // Calls are counted as the difference from the previous row, since the host's list keeps
        // growing.
        EXPECT_EQ(calls.size() - callsBefore, c.calls) << c.name;
        callsBefore = calls.size();
    }
    EXPECT_TRUE(rig.log.Contains("short write: org=1000 transferCount=600"));
    EXPECT_TRUE(rig.log.Contains("taskStatus == kSCSITaskStatus_CHECK_CONDITION "
                                 "cdb=d9000000000100450000000000000000, org=1000 transferCount=1000"));
    EXPECT_TRUE(rig.log.Contains("void PrintSenseString(SCSI_Sense_Data *, Boolean) Illegal Request, Invalid field in CDB"));
    // The error code of a failed step appears in the log in hex.
    EXPECT_TRUE(rig.log.Contains("err:e00002c0"));
}

TEST(UsbScsiWrite, AWriteWithoutOpenedDeviceSendsNothing)
{
    StorageRig rig;
    rig.Start();
    // With no device opened, the write returns 0 and sends nothing.
    EXPECT_EQ(rig.Write(kCdb, 100), 0);
    EXPECT_EQ(rig.Write(Bytes(16, 0), 100), -5) << "the size test comes first";
    EXPECT_TRUE(rig.host.ScsiCalls().empty());
}

// ---------------------------------------------------------------- sense texts

Bytes Sense(uint8_t key, uint8_t asc, uint8_t ascq)
{
    // An 18-byte sense buffer with the key in byte 2, the ASC in byte 12 and the ASCQ in byte 13.
    Bytes sense(18, 0);
    sense[2] = key;
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

TEST(ScsiSense, TextsNameTheKeyThenTheCode)
{
    // Traced: the key's high four bits are ignored, so 0xF5 reads as Illegal Request, and the
    // unnamed key 0x0F prints as Unknown Sense Code(0xf). With codes, the text starts with the
    // key, ASC and ASCQ. ASC 0x40 with a nonzero ASCQ, and ASC 0x4D, put the ASCQ in the text and
    // drop the key, even when codes are asked for. A pair outside the table leaves the text after
    // the key empty, as for 0x00/0x07.
    const struct {
        Bytes sense;
        bool withCodes;
        const char* text;
    } cases[] = {
        {Sense(5, 0x24, 0x00), false, "Illegal Request, Invalid field in CDB"},
        {Sense(0xF5, 0x24, 0x00), false, "Illegal Request, Invalid field in CDB"},
        {Sense(0x0F, 0x3A, 0x00), false, "Unknown Sense Code(0xf), Medium not present"},
        {Sense(2, 0x04, 0x00), false, "Not Ready, Logical unit not ready, cause not reportable"},
        {Sense(6, 0x28, 0x00), false, "Unit Attention, Not ready to ready transition, medium may have changed"},
        {Sense(6, 0x29, 0x00), false, "Unit Attention, Power on, reset or bus device reset occurred"},
        {Sense(3, 0x0C, 0x00), true, "Key: $03, ASC: $0c, ASCQ: $00  Medium Error, Write error"},
        {Sense(4, 0x40, 0x81), false, "Diagnostic failure on component $81"},
        {Sense(4, 0x40, 0x00), false, "Hardware Error, RAM failure (should use 40 NN)"},
        {Sense(11, 0x4D, 0x07), true, "Tagged overlapped commands, queue tag = $07"},
        {Sense(12, 0x73, 0x00), false, "Equal (now obsolete), CD control error"},
        {Sense(11, 0xB9, 0x00), false, "Aborted Command, Play operation aborted"},
        {Sense(3, 0xBF, 0x00), false, "Medium Error, Loss of streaming"},
        {Sense(1, 0x99, 0x99), false, "Recovered Error, "},
        {Sense(14, 0x00, 0x07), false, "Miscompare, "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SenseString(c.sense.data(), c.withCodes), c.text) << ToHex(c.sense);
    // A null sense buffer gives an empty string.
    EXPECT_EQ(SenseString(nullptr, true), "");
}

// The described pairs, as listed for the dongle's sense log.
std::vector<uint16_t> ListedPairs()
{
    // Groups are split by ';' and hold an ASC in hex, a slash, then ASCQ entries split by ','. An
    // entry is one value or first-last. For example, "38/00,02,04,06" yields 0x3800, 0x3802,
    // 0x3804 and 0x3806, and "00/00-06,11-17" yields fourteen pairs.
    const char* listed =
        "00/00-06,11-17; 01/00; 02/00; 03/00-02; 04/00-04,07-09; 05/00-01; 06/00; 07/00; 08/00-04; 09/00-04; "
        "0A/00; 0B/00-02; 0C/00-0A; 10/00; 11/00-11; 12/00; 13/00; 14/00-06; 15/00-02; 16/00-04; 17/00-09; "
        "18/00-08; 19/00-03; 1A/00; 1B/00; 1C/00-02; 1D/00; 1E/00; 1F/00; 20/00; 21/00-02; 22/00; 24/00-01; "
        "25/00; 26/00-0D; 27/00-05; 28/00-01; 29/00-06; 2A/00-05; 2B/00; 2C/00-05; 2D/00; 2E/00; 2F/00; "
        "30/00-09; 31/00-02; 32/00-01; 33/00; 34/00; 35/00-04; 36/00; 37/00; 38/00,02,04,06; 39/00; 3A/00-04; "
        "3B/00-0F,11-16; 3D/00; 3E/00-04; 3F/00-0E,10-11; 40/00; 41/00; 42/00; 43/00; 44/00; 45/00; 46/00; "
        "47/00-04; 48/00; 49/00; 4A/00; 4B/00; 4C/00; 4E/00; 50/00-02; 51/00; 53/00-02; 54/00; 55/00-04; 57/00; "
        "58/00; 59/00; 5A/00-03; 5B/00-03; 5C/00-02; 5D/00-01,10-1C,20-2C,FF; 5E/00-04,41-43,45,47; 60/00; "
        "61/00-02; 62/00; 63/00-01; 64/00-01; 65/00; 66/00-03; 67/00-07; 68/00; 69/00-02; 6A/00; 6B/00-02; "
        "6C/00; 6D/00; 6E/00; 6F/00-05; 71/00; 72/00-05; 73/00-06; B9/00; BF/00";
    std::vector<uint16_t> pairs;
    std::stringstream groups(listed);
    std::string group;
    while (std::getline(groups, group, ';')) {
        // Drops the space after each ';'.
        group.erase(0, group.find_first_not_of(' '));
        const unsigned asc = std::stoul(group.substr(0, 2), nullptr, 16);
        // Skips the two ASC digits and the slash.
        std::stringstream ranges(group.substr(3));
        std::string range;
        while (std::getline(ranges, range, ',')) {
            const unsigned first = std::stoul(range.substr(0, 2), nullptr, 16);
            // In a range such as "00-06", the last value starts at offset 3.
            const unsigned last = range.size() > 2 ? std::stoul(range.substr(3, 2), nullptr, 16) : first;
            // Packs the ASC into the high byte and the ASCQ into the low byte, the form of the
            // table's code field.
            for (unsigned ascq = first; ascq <= last; ++ascq)
                pairs.push_back(static_cast<uint16_t>(asc << 8 | ascq));
        }
    }
    return pairs;
}

TEST(ScsiSense, TheTableDescribesExactlyTheListedPairs)
{
    size_t count = 0;
    const ScsiSenseDescription* table = ScsiSenseDescriptions(&count);
    std::vector<uint16_t> codes;
    for (size_t i = 0; i < count; ++i) {
        codes.push_back(table[i].code);
        // Every entry must carry text.
        EXPECT_NE(std::string(table[i].text), "") << std::hex << table[i].code;
    }
    // Vector equality demands the same codes in the listed order, not just the same set.
    EXPECT_EQ(codes, ListedPairs());
    EXPECT_EQ(codes.size(), 394u);
}

} // namespace
