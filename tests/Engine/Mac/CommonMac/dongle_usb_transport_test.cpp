// The dongle link over the USB transport and a fake USB host: the link's
// scenarios run through HID reports and SCSI writes, report filtering,
// finding the device, send results, removal and tear-down.
#include <gtest/gtest.h>

#include <future>

#include "../../common/RecordingLog.h"
#include "SyncroMCFD.h"
#include "UsbDongleTestSupport.h"

using namespace usb_test;
using lumora::platform::usb::kIOReturnError;
using lumora::platform::usb::kIOReturnNoDevice;
using lumora::platform::usb::kScsiTaskStatusCheckCondition;
using lumora::platform::usb::ScsiDataDirection;
using lumora::test::RecordingLog;

namespace {

// The process's dongle object over a fake host, with a clock that lets the
// host's loops finish before each sleep.
class UsbDongleRig {
public:
    // Members are built in declaration order, so the clock and the firmware get a host that is
    // already built. The scoped installers keep the clock and host in place until the members are
    // destroyed in reverse order.
    UsbDongleRig() : clock(host), scopedClock(lumora::platform::InstallClockForTesting, &clock),
          scopedHost(lumora::platform::usb::InstallUsbHostForTesting, &host), firmware(host), log(&g_pPrjControllerLog) {}
    // The body runs before any member is destroyed, so Destroy and the thread join still see the
    // installed clock and host. Joining here lets each test check that worker threads have let go
    // of their objects.
    ~UsbDongleRig()
    {
        CMartenDongle::Destroy();
        host.JoinThreads();
    }

    CMartenDongleReallyMac* Make()
    {
        // A failed dynamic_cast gives nullptr, which the EXPECT catches. Make therefore returns
        // nullptr rather than crashing when the singleton has another type.
        EXPECT_TRUE(CMartenDongle::Create(3));
        dongle = dynamic_cast<CMartenDongleReallyMac*>(CMartenDongle::GetInstance());
        EXPECT_NE(dongle, nullptr);
        return dongle;
    }
    int Initialize()
    {
        // The same callbacks object is passed as the context of all three handlers, so pairing
        // records, error counts and disconnect counts all collect in one place for the scenarios
        // to inspect.
        return dongle->Initialize(false, &info, &LinkCallbacks::Pairing, &callbacks, &LinkCallbacks::Error, &callbacks,
                                  &LinkCallbacks::Disconnect, &callbacks);
    }
    std::shared_ptr<USBCommunication> Communication() { return dongle->GetCommunication(); }

    FakeUsbHost host;
    QuiescentClock clock;
    ScopedClock scopedClock;
    ScopedHost scopedHost;
    DongleFirmware firmware;
    LinkCallbacks callbacks;
    RecordingLog log;
    _MARTEN_INFO info{};
    CMartenDongleReallyMac* dongle = nullptr;
};

// Expected request reports are built from a short hex header and zero-filled to the 128-byte
// report size. "01 00 0000 15000000 00000000" therefore becomes 12 significant bytes followed by
// 116 zeros.
Bytes Padded(const char* hex, size_t size = 128)
{
    Bytes bytes = FromHex(hex);
    bytes.resize(size, 0);
    return bytes;
}

// ---------------------------------------------------------------- link scenarios

struct LinkScenario {
    // The name becomes the gtest parameter name through the lambda passed to
    // INSTANTIATE_TEST_SUITE_P. It must therefore be a valid identifier and unique within the
    // table.
    const char* name;
    std::function<void(UsbDongleRig&)> run;
};

const LinkScenario kLinkScenarios[] = {
    {"StartUpReadsVersionSendsPhaseAndAsksForPairing",
     [](UsbDongleRig& rig) {
         const auto reports = rig.firmware.Reports();
         // Initialize leaves three reports behind. The second report's fourth field, 2A000000, is
         // 42 read little-endian, which matches the second entry of ReportIds.
         ASSERT_EQ(rig.firmware.ReportIds(), (std::vector<uint32_t>{1, 42, 3}));
         EXPECT_EQ(ToHex(reports[0]), ToHex(Padded("01 00 0000 01000000 00000000")));
         EXPECT_EQ(ToHex(reports[1]), ToHex(Padded("01 00 0000 2A000000 04000000 00000000")));
         EXPECT_TRUE(rig.dongle->CheckDevice());
         EXPECT_EQ(rig.host.OpenHidDeviceCount(), 1);
     }},
    {"RequestsTravelAs128ByteReports",
     [](UsbDongleRig& rig) {
         // Clear drops the start-up reports, so the three requests below are the only reports
         // counted.
         rig.firmware.Clear();
         rig.dongle->LEDControl(_e_MartenLedStatus_FlashingOrange);
         // Both control calls return the number of bytes written, which is one full 128-byte
         // report.
         EXPECT_EQ(rig.dongle->AudioControl(_e_MartenAudioControl_On), 128);
         EXPECT_EQ(rig.dongle->RequestDongleReset(), 128);
         const auto reports = rig.firmware.Reports();
         ASSERT_EQ(reports.size(), 3u);
         EXPECT_EQ(ToHex(reports[0]), ToHex(Padded("01 00 0000 29000000 04000000 06000000")));
         EXPECT_EQ(ToHex(reports[1]), ToHex(Padded("01 00 0000 14000000 04000000 01000000")));
         EXPECT_EQ(ToHex(reports[2]), ToHex(Padded("01 00 0000 15000000 00000000")));
     }},
    {"VaskDataOf9000BytesLeavesInThree4096ByteReports",
     [](UsbDongleRig& rig) {
         // The dongle is connected first and the connect traffic is cleared, so only the data
         // reports are counted.
         ASSERT_EQ(rig.dongle->ConnectVask(true), 0);
         rig.firmware.Clear();
         Bytes data(9000);
         for (size_t i = 0; i < data.size(); ++i)
             data[i] = static_cast<uint8_t>(i * 7);
         EXPECT_EQ(rig.dongle->SendVaskCmd(reinterpret_cast<const char*>(data.data()), 9000), 9000);
         const auto reports = rig.firmware.Reports();
         ASSERT_EQ(reports.size(), 3u);
         Bytes joined;
         // Each 4096-byte report carries a 12-byte header, leaving 4084 payload bytes. 9000 = 4084
         // + 4084 + 832, so the last report is mostly padding.
         const uint32_t lengths[] = {4084, 4084, 832};
         for (size_t i = 0; i < 3; ++i) {
             ASSERT_EQ(reports[i].size(), 4096u);
             EXPECT_EQ(ToHex(reports[i].data(), 12),
                       ToHex(FromHex(i < 2 ? "04 01 0000 0B000000 F40F0000" : "04 00 0000 0B000000 40030000")));
             // Only the announced length of each report is joined, so padding in the third report
             // never reaches the comparison with the original bytes.
             joined.insert(joined.end(), reports[i].begin() + 12, reports[i].begin() + 12 + lengths[i]);
         }
         EXPECT_EQ(joined, data);
     }},
    {"ReceivedVaskDataIsReadOneMessageAtATime",
     [](UsbDongleRig& rig) {
         ASSERT_EQ(rig.dongle->ConnectVask(true), 0);
         Bytes payload(250);
         for (size_t i = 0; i < payload.size(); ++i)
             payload[i] = static_cast<uint8_t>(i);
         rig.firmware.Send(Message(13, payload, 0, 3));
         rig.firmware.Send(Message(13, FromHex("EE")));
         char buffer[100];
         // A read never spans messages. The 250-byte message is handed out as 100, 100 and 50
         // bytes even though the one-byte message is already waiting. Only the fourth read returns
         // the 0xEE byte.
         EXPECT_EQ(rig.dongle->RecvVaskCmd(buffer, 100), 100);
         EXPECT_EQ(static_cast<uint8_t>(buffer[99]), 99);
         EXPECT_EQ(rig.dongle->RecvVaskCmd(buffer, 100), 100);
         EXPECT_EQ(rig.dongle->RecvVaskCmd(buffer, 100), 50);
         EXPECT_EQ(static_cast<uint8_t>(buffer[49]), 249);
         EXPECT_EQ(rig.dongle->RecvVaskCmd(buffer, 100), 1);
         EXPECT_EQ(static_cast<uint8_t>(buffer[0]), 0xEE);
     }},
    {"AnnouncedFrameLeavesInTwoScsiWrites",
     [](UsbDongleRig& rig) {
         ASSERT_EQ(rig.dongle->ConnectImagePcon(nullptr, 0), 0);
         Bytes frame(100000);
         for (size_t i = 0; i < frame.size(); ++i)
             frame[i] = static_cast<uint8_t>(i % 251);
         // The frame size is announced before sending, and the whole 100000-byte frame is then
         // split across two SCSI writes.
         rig.dongle->SetPcon1FrameSize(100000);
         EXPECT_EQ(rig.dongle->SendImagePcon(0, reinterpret_cast<char*>(frame.data()), 100000), 100000);
         const auto calls = rig.host.ScsiCalls();
         ASSERT_EQ(calls.size(), 2u);
         EXPECT_EQ(ToHex(calls[0].cdb), "D9 00 00 00 00 01 00 43 00 00 00 00");
         // 100000 = 65536 + 34464. The CDB length bytes read little-endian give 00 00 01 (65536)
         // in the first write and A0 86 00 (34464) in the second.
         EXPECT_EQ(ToHex(calls[1].cdb), "D9 00 00 A0 86 00 00 45 00 00 00 00");
         Bytes joined = calls[0].data;
         joined.insert(joined.end(), calls[1].data.begin(), calls[1].data.end());
         EXPECT_EQ(joined, frame);
         for (const auto& call : calls) {
             EXPECT_EQ(call.direction, ScsiDataDirection::FromInitiatorToTarget);
             EXPECT_EQ(call.timeoutMs, 10000u);
             // Each write must move exactly its own data buffer outward with a 10-second timeout.
             // A short or inbound transfer would fail here even if the joined bytes matched.
             EXPECT_EQ(call.transferCount, call.data.size());
         }
         EXPECT_EQ(rig.callbacks.errors.load(), 0);
     }},
    {"CheckConditionIsRetriedEvery200MsFor120000MsWithoutErrorNotice",
     [](UsbDongleRig& rig) {
         ASSERT_EQ(rig.dongle->ConnectImagePcon(nullptr, 0), 0);
         // Every SCSI task answers with check condition, so the send keeps retrying until its time
         // limit runs out.
         rig.host.SetScsiResponder([](const FakeScsiCall&) {
             FakeScsiOutcome outcome;
             outcome.taskStatus = kScsiTaskStatusCheckCondition;
             return outcome;
         });
         const uint64_t before = rig.clock.NowMicroseconds();
         Bytes data(65536, 2);
         EXPECT_EQ(rig.dongle->SendImagePcon(0, reinterpret_cast<char*>(data.data()), 65536), -507);
         // 120000 ms of retries at one attempt per 200 ms gives exactly 600 attempts. The
         // elapsed-time check confirms that the quiescent clock really slept between them.
         EXPECT_EQ(rig.host.ScsiCalls().size(), 600u);
         EXPECT_GE(rig.clock.NowMicroseconds() - before, 120000u * 1000u);
         // The retries give -507 but raise no error callback, unlike the step failure in the next
         // scenario.
         EXPECT_EQ(rig.callbacks.errors.load(), 0);
     }},
    {"AFinalWriteFailureIsReported",
     [](UsbDongleRig& rig) {
         ASSERT_EQ(rig.dongle->ConnectImagePcon(nullptr, 0), 0);
         rig.host.SetScsiResponder([](const FakeScsiCall&) {
             FakeScsiOutcome outcome;
             // Failing step 4 with an I/O error makes the first write fail outright. That gives
             // -501 after one call, with no retries, and exactly one error notice.
             outcome.failingStep = 4;
             outcome.stepError = kIOReturnError;
             return outcome;
         });
         Bytes data(65536, 2);
         EXPECT_EQ(rig.dongle->SendImagePcon(0, reinterpret_cast<char*>(data.data()), 65536), -501);
         EXPECT_EQ(rig.host.ScsiCalls().size(), 1u);
         EXPECT_EQ(rig.callbacks.errors.load(), 1);
     }},
    {"PairingStatusReachesThePairingCallback",
     [](UsbDongleRig& rig) {
         Bytes record = FromHex("03000000 00000000 2A000000 C0A85802 C0A85801");
         // The status record is zero-filled to 104 bytes and must reach the pairing callback
         // unchanged, byte for byte.
         record.resize(104, 0);
         rig.firmware.Send(Message(5, record));
         // The record is delivered on the host's callback thread, so the test waits for idle
         // before locking the recorder and reading it.
         ASSERT_TRUE(rig.host.WaitUntilIdle());
         std::lock_guard<std::mutex> lock(rig.callbacks.mutex);
         ASSERT_EQ(rig.callbacks.pairingRecords.size(), 1u);
         EXPECT_EQ(rig.callbacks.pairingRecords[0], record);
     }},
    {"AnInvalidReceivedMessageIsReported",
     [](UsbDongleRig& rig) {
         // Message type 40 with one field is not a valid received message, and the only visible
         // effect is one error notice.
         rig.firmware.Send(Message(40, Fields({2})));
         ASSERT_TRUE(rig.host.WaitUntilIdle());
         EXPECT_EQ(rig.callbacks.errors.load(), 1);
     }},
    {"AQueueFailureIsReportedAsAnAccessError",
     [](UsbDongleRig& rig) {
         // A failed report queue raises exactly one error notice, after the host has finished its
         // work.
         rig.host.FailQueues(kIOReturnError);
         ASSERT_TRUE(rig.host.WaitUntilIdle());
         EXPECT_EQ(rig.callbacks.errors.load(), 1);
     }},
    {"AFailedReportWriteGivesMinusThreeAndIsReported",
     [](UsbDongleRig& rig) {
         // Every report write now fails. RequestDongleInfo returns -3, one error notice is raised,
         // and the failing code is logged in hex.
         rig.firmware.writeResult = kIOReturnError;
         EXPECT_EQ(rig.dongle->RequestDongleInfo(), -3);
         EXPECT_EQ(rig.callbacks.errors.load(), 1);
         EXPECT_TRUE(rig.log.Contains("Send ERROR! Error Code = 2bc"));
     }},
    {"AnUnansweredRequestTimesOutWithCode60",
     [](UsbDongleRig& rig) {
         // Type 7 gets an empty reply list, so the connect request is never answered. After at
         // least 5000 ms of clock time it returns -3, leaves status 2 and records error 60.
         rig.firmware.SetReplies(7, {});
         const uint64_t before = rig.clock.NowMicroseconds();
         EXPECT_EQ(rig.dongle->ConnectVask(true), -3);
         EXPECT_EQ(rig.dongle->GetVaskConnectStatus(), 2);
         EXPECT_EQ(rig.dongle->GetLastErrorVask(), 60);
         EXPECT_GE(rig.clock.NowMicroseconds() - before, 5000u * 1000u);
     }},
    {"ShutDownClosesTheDevicesAndEndsTheCallbacksThread",
     [](UsbDongleRig& rig) {
         // A weak pointer observes the communication object without keeping it alive, so its
         // expiry proves the callbacks thread released it.
         std::weak_ptr<USBCommunication> usb = rig.Communication();
         rig.firmware.Clear();
         EXPECT_EQ(rig.dongle->UnInitialize(), 0);
         // UnInitialize destroys the singleton, as the GetInstance check shows. The pointer is
         // cleared so the rig never uses it again.
         rig.dongle = nullptr;
         EXPECT_EQ(CMartenDongle::GetInstance(), nullptr);
         // Shutting down writes exactly two reports, 42 then 21, and closes every HID device it
         // opened.
         EXPECT_EQ(rig.firmware.ReportIds(), (std::vector<uint32_t>{42, 21}));
         EXPECT_EQ(rig.host.OpenHidDeviceCount(), 0);
         rig.host.JoinThreads();
         EXPECT_TRUE(usb.expired()) << "the thread let go of the communication object";
         EXPECT_FALSE(rig.host.ExclusiveHeld());
         // A planned shutdown must not be reported as a disconnect.
         EXPECT_EQ(rig.callbacks.disconnects.load(), 0);
     }},
};

class DongleLinkOverUsb : public ::testing::TestWithParam<LinkScenario> {};

TEST_P(DongleLinkOverUsb, Scenario)
{
    // Every scenario starts from a plugged dongle and a successful Initialize. Any scenario that
    // needs a clean report list clears the firmware first.
    UsbDongleRig rig;
    rig.host.Plug(DongleConfig());
    rig.Make();
    ASSERT_EQ(rig.Initialize(), 0);
    GetParam().run(rig);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DongleLinkOverUsb, ::testing::ValuesIn(kLinkScenarios),
                         [](const ::testing::TestParamInfo<LinkScenario>& info) { return info.param.name; });

// ---------------------------------------------------------------- finding the device

TEST(UsbFindDevice, PollsEvery500MsUntilBothSidesAreReadyOrGivesUp)
{
    const struct {
        const char* name;
        std::function<void(UsbDongleRig&)> arrange;
        // Sleep numbers start at 1, so 0 never matches and the dongle is plugged in only by
        // arrange, if at all.
        int plugAtSleep; // 0: never
        bool found;
        int sleeps;
        const char* logged;
    } cases[] = {
        {"found on the third poll", [](UsbDongleRig&) {}, 3, true, 3, "Device Matched!"},
        {"already present", [](UsbDongleRig& r) { r.host.Plug(DongleConfig()); }, 0, true, 1, "Device Matched!"},
        {"no dongle", [](UsbDongleRig&) {}, 0, false, 121, "No Device Access"},
        {"HID manager cannot be opened",
         [](UsbDongleRig& r) { r.host.hidManagerOpenResult = kIOReturnError; }, 0, false, 1,
         "Device Matching error!"},
        {"storage notices cannot be armed",
         [](UsbDongleRig& r) { r.host.matchedNotificationResult = kIOReturnError; }, 0, false, 1,
         "Device Matching error!"},
        {"volume never goes off line",
         [](UsbDongleRig& r) {
             r.host.Plug(DongleConfig());
             r.host.volumeStaysMounted = true;
         },
         0, false, 121, "No Device Access"},
    };
    for (const auto& c : cases) {
        UsbDongleRig rig;
        c.arrange(rig);
        // The hook captures the current case and rig by reference and plugs the dongle just before
        // the chosen sleep. "Found on the third poll" therefore needs exactly three sleeps.
        rig.clock.beforeCallerSleep = [&](int sleep) {
            if (sleep == c.plugAtSleep)
                rig.host.Plug(DongleConfig());
        };
        rig.Make();
        // Failing to open the HID manager or to arm storage notices ends the search after a single
        // sleep. A missing dongle, or a volume that never unmounts, runs to 121 sleeps.
        EXPECT_EQ(rig.dongle->FindDevice(&rig.info), c.found) << c.name;
        EXPECT_EQ(rig.clock.CallerSleeps(), c.sleeps) << c.name;
        EXPECT_TRUE(rig.log.Contains(c.logged)) << c.name;
        EXPECT_EQ(rig.dongle->CheckDevice(), c.found) << c.name;
        // Only the searches that ran to the limit are checked here: both the HID side and the
        // storage side must then report a matching status of 0.
        if (!c.found && c.sleeps == 121) {
            EXPECT_EQ(rig.Communication()->getHIDDeviceMatchingStatus(), 0) << c.name;
            EXPECT_EQ(rig.Communication()->getScsiTaskDeviceInterfaceMatchingStatus(), 0) << c.name;
        }
        // The hook is cleared so any sleeps during the rig's tear-down plug nothing in. The lambda
        // refers to the case and rig by reference.
        rig.clock.beforeCallerSleep = nullptr;
    }
}

TEST(UsbFindDevice, ASecondSearchEndsTheFirstCommunicationObjectAndItsThread)
{
    UsbDongleRig rig;
    rig.host.Plug(DongleConfig());
    rig.Make();
    ASSERT_TRUE(rig.dongle->FindDevice(&rig.info));
    std::weak_ptr<USBCommunication> first = rig.Communication();
    // The second search succeeds even though the first object held the drive exclusively. The
    // drive is passed on, and the new object holds it afterwards.
    ASSERT_TRUE(rig.dongle->FindDevice(&rig.info)) << "the drive is handed over to the new object";
    EXPECT_NE(rig.Communication(), first.lock());
    // WaitExpired is used instead of expired() because the old object is released on its own
    // thread and may take a moment to go.
    EXPECT_TRUE(WaitExpired(first)) << "the first object and its thread are gone";
    EXPECT_TRUE(rig.host.ExclusiveHeld());
    EXPECT_TRUE(rig.dongle->CheckDevice());
}

TEST(UsbFindDevice, DestroyingAnUnusedOrFailedObjectEndsItsThread)
{
    UsbDongleRig rig;
    rig.Make();
    // A singleton that never searched has no thread, so Destroy must simply return and a fresh
    // Make must succeed.
    CMartenDongle::Destroy(); // never searched: nothing to end
    rig.Make();
    rig.host.hidManagerOpenResult = kIOReturnError;
    ASSERT_FALSE(rig.dongle->FindDevice(&rig.info));
    std::weak_ptr<USBCommunication> usb = rig.Communication();
    CMartenDongle::Destroy();
    // Threads are joined before the check, because the failed search's thread may still hold the
    // object until it ends.
    rig.host.JoinThreads();
    EXPECT_TRUE(usb.expired());
}

// ---------------------------------------------------------------- HID side

TEST(UsbHidSide, OnlyTheThreeReportSizesReachTheReceiveCallable)
{
    UsbDongleRig rig;
    rig.host.Plug(DongleConfig());
    rig.Make();
    ASSERT_TRUE(rig.dongle->FindDevice(&rig.info));
    auto usb = rig.Communication();
    std::mutex mutex;
    std::vector<std::pair<int, Bytes>> received;
    // The callable may run on the callbacks thread, so every access to the received list goes
    // through the mutex.
    usb->setCallback([&](int status, char* data, int length) {
        std::lock_guard<std::mutex> lock(mutex);
        received.emplace_back(status, data ? Bytes(data, data + length) : Bytes{});
    });
    // The queue is started on the callbacks thread, and the call waits for that to finish. This
    // means input values sent afterwards are always queued.
    ASSERT_TRUE(usb->PerformOnCallbacksThreadAndWait([usb] { usb->startQueueRegisterValueCallBack(); }));

    const struct {
        uint32_t reportId;
        uint32_t reportCount;
        bool delivered;
    } cases[] = {{1, 127, true}, {3, 1023, true}, {4, 4095, true}, {2, 127, false},
                 {3, 127, false}, {1, 1023, false}, {4, 127, false}};
    for (const auto& c : cases) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            received.clear();
        }
        Bytes payload(c.reportCount, 0x5A);
        rig.host.SendInputValue(c.reportId, c.reportCount, payload);
        ASSERT_TRUE(rig.host.WaitUntilIdle());
        std::lock_guard<std::mutex> lock(mutex);
        const std::string name = std::to_string(c.reportId) + "/" + std::to_string(c.reportCount);
        if (!c.delivered) {
            EXPECT_TRUE(received.empty()) << name;
            continue;
        }
        ASSERT_EQ(received.size(), 1u) << name;
        EXPECT_EQ(received[0].first, 0);
        // The callable sees the report id prepended to the data. 127 bytes arrive as 128, with
        // byte 0 holding the id.
        ASSERT_EQ(received[0].second.size(), c.reportCount + 1) << name;
        EXPECT_EQ(received[0].second[0], c.reportId) << name;
        EXPECT_EQ(received[0].second[c.reportCount], 0x5A) << name;
    }
    // A failed notice reaches the callable as status -1 without data.
    {
        std::lock_guard<std::mutex> lock(mutex);
        received.clear();
    }
    rig.host.FailQueues(kIOReturnError);
    ASSERT_TRUE(rig.host.WaitUntilIdle());
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, -1);
    EXPECT_TRUE(received[0].second.empty());
}

TEST(UsbHidSide, SendResultsFollowTheLastReportWritten)
{
    UsbDongleRig rig;
    rig.host.Plug(DongleConfig());
    rig.Make();
    // -7 is a sentinel: if it survives a call, that call wrote no count.
    int written = -7;
    // Without a matched device there is nothing to connect, so the call returns -1.
    EXPECT_EQ(rig.dongle->ConnectCtrlDevice(), -1) << "nothing matched yet";
    ASSERT_TRUE(rig.dongle->FindDevice(&rig.info));
    ASSERT_EQ(rig.dongle->ConnectCtrlDevice(), 0);

    dongle_ctrl_command message{};
    message.reportId = 2; // no element of the device uses it
    EXPECT_EQ(rig.dongle->Send(&message, 128), -1);
    // A report id with no matching element fails the send, and GetSendResult then gives 0 without
    // touching the count.
    EXPECT_EQ(rig.dongle->GetSendResult(&written), 0);
    EXPECT_EQ(written, -7);

    message.reportId = 3;
    message.commandId = 11;
    ASSERT_EQ(rig.dongle->Send(&message, 1024), 0);
    // After a successful 1024-byte write, GetSendResult gives 1 and reports the byte count. The
    // command id is logged as well.
    EXPECT_EQ(rig.dongle->GetSendResult(&written), 1);
    EXPECT_EQ(written, 1024);
    EXPECT_TRUE(rig.log.Contains("Send Command CommandID:11"));
    const auto reports = rig.firmware.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].size(), 1024u);

    rig.firmware.writeResult = kIOReturnError;
    EXPECT_EQ(rig.dongle->Send(&message, 1024), -1);
    // The failed write returns -1, and GetSendResult gives 0 for it even though the previous write
    // succeeded.
    EXPECT_EQ(rig.dongle->GetSendResult(&written), 0) << "a failed write records no count";
    EXPECT_EQ(rig.dongle->DisconnectCtrlDevice(), 0);
    EXPECT_EQ(rig.host.OpenHidDeviceCount(), 0);
}

TEST(UsbHidSide, OperationsWithoutCommunicationObjectOrThread)
{
    UsbDongleRig rig;
    rig.Make();
    // Make alone creates no communication object, so each call below has to handle its absence.
    // Each uses its own return code, and sending a SCSI task returns 0 without doing anything.
    EXPECT_EQ(rig.dongle->EndRecvCtrlDeviceProcessing(), -1);
    EXPECT_EQ(rig.dongle->StartRecvCtrlDeviceProcessing(), -1);
    EXPECT_EQ(rig.dongle->DisconnectImagePconDevice(), -2);
    EXPECT_EQ(rig.dongle->ConnectImagePconDevice(), -501);
    EXPECT_FALSE(rig.dongle->CheckDevice());
    char cdb[12] = {};
    char data[4] = {};
    EXPECT_EQ(rig.dongle->SendImagePconDevice(cdb, 12, data, 4), 0);
}

// ---------------------------------------------------------------- removal

TEST(UsbRemoval, UnplugWhileInUseGivesOneDisconnectNotice)
{
    // Both orders of removal, HID first and storage first, must together raise exactly one
    // disconnect notice.
    for (bool hidFirst : {true, false}) {
        UsbDongleRig rig;
        rig.host.Plug(DongleConfig());
        rig.Make();
        ASSERT_EQ(rig.Initialize(), 0);
        ASSERT_EQ(rig.dongle->ConnectImagePcon(nullptr, 0), 0);
        rig.host.Unplug(hidFirst);
        ASSERT_TRUE(rig.host.WaitUntilIdle());
        EXPECT_EQ(rig.callbacks.disconnects.load(), 1) << (hidFirst ? "HID first" : "storage first");
        EXPECT_FALSE(rig.dongle->CheckDevice());
        // After the unplug the storage side refuses a new connect with -501, yet disconnecting
        // still returns 0 and the exclusive hold is released.
        EXPECT_EQ(rig.dongle->ConnectImagePconDevice(), -501);
        EXPECT_EQ(rig.dongle->DisconnectImagePconDevice(), 0) << "the object still exists";
        EXPECT_FALSE(rig.host.ExclusiveHeld());
        char cdb[12] = {static_cast<char>(0xD9)};
        char data[16] = {};
        EXPECT_EQ(rig.dongle->SendImagePconDevice(cdb, 12, data, 16), 0) << "the record is gone: nothing sent";
    }
}

TEST(UsbRemoval, UnplugDuringFindDeviceGivesNoNoticeAndTheSearchGoesOn)
{
    UsbDongleRig rig;
    rig.Make();
    // Ten refusals keep the first plug-in from becoming ready. The search therefore has to see it
    // vanish at sleep 4 and pick up the second plug-in from sleep 6.
    rig.host.exclusiveRefusals = 10; // the first plug-in never becomes ready
    rig.clock.beforeCallerSleep = [&](int sleep) {
        if (sleep == 2 || sleep == 6)
            rig.host.Plug(DongleConfig());
        if (sleep == 4)
            rig.host.Unplug();
    };
    ASSERT_EQ(rig.Initialize(), 0);
    rig.clock.beforeCallerSleep = nullptr;
    EXPECT_EQ(rig.callbacks.disconnects.load(), 0);
    // The disappearance during the search is logged but raises no disconnect notice, because the
    // link was never in use.
    EXPECT_TRUE(rig.log.Contains("m_deviceDisappearedCallback Notified"));
    // Each plug-in is asked to unmount once, giving two requests in total.
    EXPECT_EQ(rig.host.UnmountRequests(), 2) << "once per plug-in";
    EXPECT_GE(rig.clock.CallerSleeps(), 6);
    EXPECT_TRUE(rig.dongle->CheckDevice());
}

TEST(UsbRemoval, PictureWritesMeetingAnUnplugEndWithoutAFault)
{
    UsbDongleRig rig;
    rig.host.Plug(DongleConfig());
    rig.Make();
    ASSERT_EQ(rig.Initialize(), 0);
    auto usb = rig.Communication();
    std::atomic<bool> stop{false};
    // The writer runs on its own thread while the storage side is unplugged. A successful task
    // returns the CDB length plus the data length, 12 + 4096.
    auto writer = std::async(std::launch::async, [&] {
        char cdb[12] = {static_cast<char>(0xD9)};
        std::vector<char> data(4096, 1);
        int last = 0;
        // The loop stops at the first result other than success, or when the main thread sets
        // stop, so it cannot run on after the unplug.
        for (int i = 0; i < 2000 && !stop; ++i) {
            last = usb->executeSCSITask(cdb, 12, data.data(), 4096);
            if (last != 12 + 4096)
                break;
        }
        return last;
    });
    rig.host.Unplug(false);
    ASSERT_TRUE(rig.host.WaitUntilIdle());
    stop = true;
    // The 30-second wait fails the test instead of hanging it if a write blocks forever after the
    // removal.
    ASSERT_EQ(writer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const int last = writer.get();
    // The last write may have finished before the unplug, failed with -502, or found the device
    // record gone and returned 0. Any of these passes.
    EXPECT_TRUE(last == 12 + 4096 || last == -502 || last == 0) << last;
    EXPECT_EQ(rig.callbacks.disconnects.load(), 1);
}

} // namespace

namespace {

TEST(UsbDefaultHost, WithoutABackendTheSearchFailsAndItsThreadEnds)
{
    // No test host is installed, so the default USB host is used. Only the clock is replaced,
    // which lets the search's sleeps pass without waiting.
    lumora::platform::ManualClock clock; // sleeps move engine time at once
    ScopedClock scopedClock(lumora::platform::InstallClockForTesting, &clock);
    RecordingLog log(&g_pPrjControllerLog);
    ASSERT_TRUE(CMartenDongle::Create(3));
    auto* dongle = dynamic_cast<CMartenDongleReallyMac*>(CMartenDongle::GetInstance());
    ASSERT_NE(dongle, nullptr);
    _MARTEN_INFO info{};
    // Without a backend the search fails and the device check reports no device.
    EXPECT_FALSE(dongle->FindDevice(&info));
    EXPECT_FALSE(dongle->CheckDevice());
    std::weak_ptr<USBCommunication> usb = dongle->GetCommunication();
    CMartenDongle::Destroy();
    // The callbacks thread is detached rather than joined, so the test waits for the object to
    // expire once Destroy has run.
    EXPECT_TRUE(WaitExpired(usb)) << "the detached callbacks thread let go of its object";
}

} // namespace
