// The dongle link against an in-process dongle: request bytes, start-up and
// shut-down, received-message checks, the Vask ring, picture staging and
// flow control, audio permission, and requests from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <random>
#include <thread>

#include "Engine/common/CMartenDongle.h"
#include "Engine/Mac/CommonMac/CMartenDonglePseudo.h"
#include "DongleTestSupport.h"
#include "Engine/common/SyncroMCFD.h"
#include "support/OwnedClock.h"

using namespace dongle_test;
using lumora::platform::ManualClock;

namespace {

// Header and payload written down from the message tables, zero-filled to the size class.
Bytes Padded(const char* hex, size_t size = 128)
{
    Bytes bytes = FromHex(hex);
    // Every request in these tests is compared at the full 128-byte class, so the zero tail is
    // part of the expected message.
    bytes.resize(size, 0);
    return bytes;
}

// Each test gets a new FakeDongle installed as the process-wide instance, which TearDown destroys.
// A test that points the instance elsewhere puts the fake back before it ends, so that TearDown
// ends the right object.
class DongleLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = new FakeDongle;
        CMartenDongle::instance = fake;
    }
    void TearDown() override { CMartenDongle::Destroy(); }

    int Initialize()
    {
        // Registers the recorder as target and context for the pairing, error and disconnect
        // callbacks, and returns the start-up result.
        return fake->Initialize(false, &info, &CallbackRecorder::Pairing, &recorder, &CallbackRecorder::Error,
                                &recorder, &CallbackRecorder::Disconnect, &recorder);
    }
    void StartUp()
    {
        ASSERT_EQ(Initialize(), 0);
        // Drops the start-up calls and writes, so each test's records begin with its own requests.
        fake->ClearRecords();
    }
    void OpenVask()
    {
        ASSERT_EQ(fake->ConnectVask(true), 0);
        fake->ClearRecords();
    }
    void OpenPicture()
    {
        ASSERT_EQ(fake->ConnectImagePcon(nullptr, 0), 0);
        fake->ClearRecords();
    }
    std::vector<Bytes> PictureCommands()
    {
        std::vector<Bytes> commands;
        for (const auto& write : fake->pictureWrites)
            commands.push_back(write.command);
        return commands;
    }

    // Declared first: its clocks go after the dongle and its threads
    // (ended in TearDown) and after any sender a test started.
    lumora::test::OwnedClock engineClock;
    // Points at the object installed as the instance. The Destroy in TearDown ends it; the fixture
    // never deletes it itself.
    FakeDongle* fake = nullptr;
    CallbackRecorder recorder;
    _MARTEN_INFO info{};
};

// ---------------------------------------------------------------- lifecycle

TEST(DongleLifecycle, CreateKeepsTheFirstObjectAndRecordsTheTypeOfItsCall)
{
    // This test has no fixture, so no instance exists at its start.
    ASSERT_EQ(CMartenDongle::GetInstance(), nullptr);
    // Find mode 0 succeeds but builds no object and records mode 0.
    EXPECT_TRUE(CMartenDongle::Create(0));
    EXPECT_EQ(CMartenDongle::GetInstance(), nullptr);
    EXPECT_EQ(CMartenDongle::m_nFindMode.load(), 0);

    // Mode 4 builds the pseudo dongle and keeps the mode.
    EXPECT_TRUE(CMartenDongle::Create(4));
    CMartenDongle* made = CMartenDongle::GetInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<CMartenDonglePseudo*>(made), nullptr);
    EXPECT_EQ(made->GetFindMode(), 4);

    // A later Create keeps the first object and its mode 4.
    EXPECT_TRUE(CMartenDongle::Create(3));
    EXPECT_EQ(CMartenDongle::GetInstance(), made);
    EXPECT_EQ(made->GetFindMode(), 4);
    // With the pseudo object already in place, the pseudo class's own Create gives false.
    EXPECT_FALSE(CMartenDonglePseudo::Create());

    CMartenDongle::Destroy();
    EXPECT_EQ(CMartenDongle::GetInstance(), nullptr);
    CMartenDongle::Destroy(); // nothing left: nothing happens
}

TEST_F(DongleLink, RequestsWriteTheirMessagesInThe128ByteClass)
{
    StartUp();
    wchar_t passPhrase[] = L"abc";
    // Each message is a report byte, a flag byte, two zero bytes, a 4-byte little-endian id and a
    // 4-byte payload length, then the payload. The pass phrase, for example, is id 6 with a
    // 96-byte payload whose first words are 'a', 'b' and 'c', one 4-byte word per character.
    const struct {
        const char* name;
        std::function<void(CMartenDongle&)> call;
        const char* hex;
    } cases[] = {
        {"dongle info", [](CMartenDongle& l) { l.RequestDongleInfo(); }, "01 00 0000 01000000 00000000"},
        {"pairing", [](CMartenDongle& l) { l.RequestPairingConnection(); }, "01 00 0000 03000000 00000000"},
        {"pairing status", [](CMartenDongle& l) { l.GetPairingConnectionStatus(); }, "01 00 0000 04000000 00000000"},
        {"pass phrase", [&](CMartenDongle& l) { l.SettingPassPhraseInfo(passPhrase); },
         "01 00 0000 06000000 60000000 61000000 62000000 63000000"},
        {"LED", [](CMartenDongle& l) { l.LEDControl(_e_MartenLedStatus_FlashingOrange); },
         "01 00 0000 29000000 04000000 06000000"},
        {"LED phase", [](CMartenDongle& l) { l.LEDControlPhaseNotify(_e_MartenLedPhaseNotifys_Status); },
         "01 00 0000 2A000000 04000000 01000000"},
        {"audio on", [](CMartenDongle& l) { l.AudioControl(_e_MartenAudioControl_On); },
         "01 00 0000 14000000 04000000 01000000"},
        {"reset", [](CMartenDongle& l) { l.RequestDongleReset(); }, "01 00 0000 15000000 00000000"},
        {"vask open", [](CMartenDongle& l) { l.ConnectVask(true); }, "01 00 0000 07000000 00000000"},
        {"picture close", [](CMartenDongle& l) { l.DisconnectImagePcon(); }, "01 00 0000 11000000 04000000 00000000"},
    };
    fake->ConnectImagePcon(nullptr, 0); // so that the close is sent
    for (const auto& c : cases) {
        fake->ClearRecords();
        c.call(*fake);
        // Each request writes exactly one message and sets off no follow-up write.
        const auto sends = fake->Sends();
        ASSERT_EQ(sends.size(), 1u) << c.name;
        EXPECT_EQ(ToHex(sends[0]), ToHex(Padded(c.hex))) << c.name;
    }
}

TEST_F(DongleLink, PictureOpenCarriesKindZeroEncryptionAndTheIdentifierOnlyAt36Bytes)
{
    StartUp();
    Bytes identifier(36);
    for (size_t i = 0; i < identifier.size(); ++i)
        identifier[i] = static_cast<uint8_t>(0xA0 + i);
    ASSERT_EQ(fake->ConnectImagePcon(identifier.data(), 36), 0);
    // The open is id 0x0F with an 84-byte payload: kind 0, then zeros up to offset 60 (12 header +
    // 4 kind + 44), where the 36-byte identifier sits.
    Bytes expected = FromHex("01 00 0000 0F000000 54000000 00000000");
    expected.resize(12 + 4 + 44, 0);
    expected.insert(expected.end(), identifier.begin(), identifier.end());
    expected.resize(128, 0);
    EXPECT_EQ(ToHex(fake->Sends().at(0)), ToHex(expected));
    EXPECT_EQ(fake->GetImagePconConnectStatus(), 1);

    fake->ClearRecords();
    // A 35-byte identifier is not carried at all: the message is the plain open with zeros.
    ASSERT_EQ(fake->ConnectImagePcon(identifier.data(), 35), 0);
    EXPECT_EQ(ToHex(fake->Sends().at(0)), ToHex(Padded("01 00 0000 0F000000 54000000 00000000")));
}

TEST_F(DongleLink, AudioOpenCarriesKindOneAndTheEncryptionBlock)
{
    StartUp();
    encrypt_info encryption{};
    encryption.type = 1;
    std::memset(encryption.key, 0x11, sizeof encryption.key);
    ASSERT_EQ(fake->ConnectAudioPcon(&encryption, nullptr, 0), 0);
    // The audio open carries kind 1, encryption type 1, then the 16 key bytes.
    Bytes expected = FromHex("01 00 0000 0F000000 54000000 01000000 01000000");
    expected.insert(expected.end(), 16, 0x11);
    expected.resize(128, 0);
    EXPECT_EQ(ToHex(fake->Sends().at(0)), ToHex(expected));
    EXPECT_EQ(fake->GetAudioPconConnectStatus(), 1);
    // Without encryption info the audio open is refused with -3.
    EXPECT_EQ(fake->ConnectAudioPcon(nullptr, nullptr, 0), -3);
}

TEST_F(DongleLink, PassPhraseStopsAtTheTerminatorAndKeepsAtMost16Characters)
{
    StartUp();
    // Twenty characters go in. Only the first 16 are sent, and every byte from 76 (12 + 16 × 4) on
    // stays zero.
    wchar_t longPhrase[] = L"0123456789ABCDEFGHIJ";
    fake->SettingPassPhraseInfo(longPhrase);
    const Bytes sent = fake->Sends().at(0);
    EXPECT_EQ(sent[8], 96);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(sent[12 + 4 * i], static_cast<uint8_t>(longPhrase[i])) << i;
    for (size_t i = 12 + 64; i < sent.size(); ++i)
        ASSERT_EQ(sent[i], 0) << i;
    fake->ClearRecords();
    // A null phrase writes nothing.
    fake->SettingPassPhraseInfo(nullptr);
    EXPECT_TRUE(fake->Sends().empty());
}

TEST_F(DongleLink, StartUpFindsConnectsReadsVersionSendsPhaseAndAsksForPairing)
{
    ASSERT_EQ(Initialize(), 0);
    // Start-up order: find, open the control path, start receiving, then request 1 (dongle info),
    // 42 (the LED phase, 0x2A) and 3 (pairing).
    const std::vector<std::string> expected{"FindDevice", "ConnectCtrlDevice", "StartRecv", "Send 1", "Send 42",
                                            "Send 3"};
    EXPECT_EQ(fake->Calls(), expected);
    // The second write is the LED phase notice with phase 0.
    EXPECT_EQ(ToHex(fake->Sends().at(1)), ToHex(Padded("01 00 0000 2A000000 04000000 00000000")));
}

TEST_F(DongleLink, StartUpFailuresGiveTheirResults)
{
    // Every failure gives -17, except when receiving cannot start, which gives -2.
    const struct {
        const char* name;
        std::function<void(FakeDongle&)> arrange;
        int result;
    } cases[] = {
        {"device not found", [](FakeDongle& f) { f.findResult = false; }, -17},
        {"control path not opened", [](FakeDongle& f) { f.connectResult = -8; }, -17},
        {"receiving not started", [](FakeDongle& f) { f.startResult = -1; }, -2},
        {"version write failed", [](FakeDongle& f) { f.sendResult = -1; }, -17},
        {"version never answered", [](FakeDongle& f) { f.replies[1] = {}; }, -17},
    };
    for (const auto& c : cases) {
        // Each case gets a new fake in place of the last one, which Destroy ends, so that one
        // case's arrangement does not carry into the next.
        auto* dongle = new FakeDongle;
        CMartenDongle::Destroy();
        CMartenDongle::instance = dongle;
        fake = dongle;
        c.arrange(*dongle);
        // The unanswered request times out at once.
        engineClock.Install<ManualClock>();
        EXPECT_EQ(Initialize(), c.result) << c.name;
        EXPECT_EQ(recorder.Errors(), 0) << c.name << ": errors during start-up are only logged";
    }
    // With the instance cleared, Initialize on the still-live fake gives -2. Putting the fake back
    // lets TearDown destroy it.
    CMartenDongle::instance = nullptr;
    EXPECT_EQ(fake->Initialize(false, &info, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -2)
        << "no object";
    CMartenDongle::instance = fake;
}

TEST_F(DongleLink, ShutDownClosesChannelsThenResetsStopsReceivingAndDeletesTheObject)
{
    StartUp();
    encrypt_info encryption{};
    ASSERT_EQ(fake->ConnectAudioPcon(&encryption, nullptr, 0), 0);
    ASSERT_EQ(fake->ConnectImagePcon(nullptr, 0), 0);
    ASSERT_EQ(fake->ConnectVask(true), 0);
    fake->ClearRecords();
    // UnInitialize deletes the process's object: a stand-in takes that place
    // so that this fake and its records outlive the call.
    CMartenDongle::instance = new FakeDongle;
    EXPECT_EQ(fake->UnInitialize(), 0);
    EXPECT_EQ(CMartenDongle::GetInstance(), nullptr);
    // Audio closes first (Send 17), then the picture channel (Send 17 and its device path), then
    // request 9, the LED phase, the reset (21), stopping the receiver and closing the control
    // path.
    const std::vector<std::string> expected{"Send 17", "Send 17", "DisconnectImagePconDevice", "Send 9",
                                            "Send 42", "Send 21", "EndRecv",                   "DisconnectCtrlDevice"};
    EXPECT_EQ(fake->Calls(), expected);
    const auto sends = fake->Sends();
    EXPECT_EQ(ToHex(sends.at(0)), ToHex(Padded("01 00 0000 11000000 04000000 01000000"))) << "audio first";
    EXPECT_EQ(ToHex(sends.at(1)), ToHex(Padded("01 00 0000 11000000 04000000 00000000"))) << "then picture";
    EXPECT_EQ(ToHex(sends.at(3)), ToHex(Padded("01 00 0000 2A000000 04000000 00000000"))) << "LED phase 0";
    // The callbacks are cleared: nothing reaches the owner any more.
    fake->NotifyDeviceDisconnect();
    EXPECT_EQ(fake->NotifyDeviceAccessError(0, nullptr, 0), -1);
    EXPECT_EQ(recorder.disconnects, 0);
    EXPECT_EQ(recorder.Errors(), 0);
    CMartenDongle::instance = fake;
}

TEST_F(DongleLink, UnInitializeWithoutObjectGivesMinusTwo)
{
    // Without a process object UnInitialize gives -2. The fake goes back for TearDown.
    CMartenDongle::instance = nullptr;
    EXPECT_EQ(fake->UnInitialize(), -2);
    CMartenDongle::instance = fake;
}

// ---------------------------------------------------------------- received messages

TEST_F(DongleLink, BeforeStartUpOnlyTheDongleInfoIsAnalysed)
{
    // Before start-up, a Vask open reply (id 8) leaves the Vask state at 0.
    EXPECT_EQ(Deliver(*fake, FromHex("01 00 0000 08000000 08000000 00000000 00000000")), 0);
    EXPECT_EQ(fake->GetVaskConnectStatus(), 0);
    EXPECT_EQ(Deliver(*fake, FromHex("01 00 0000 28000000 04000000 05000000")), 0) << "invalid, but ignored";
    EXPECT_EQ(fake->NotifyDeviceAccessError(0, nullptr, 0), -1) << "errors before start-up are not reported";
    EXPECT_EQ(recorder.Errors(), 0);

    // The dongle info is taken before start-up and answers the version request.
    fake->replies[1] = {};
    Deliver(*fake, Message(2, FromHex("41 42 43 44 45 46 47 48 31 32 33 34 35 36 37 38")));
    // RequestDongleInfo succeeds here although request 1 no longer has a scripted reply.
    EXPECT_GE(fake->RequestDongleInfo(), 0);
}

TEST_F(DongleLink, ShortOrInvalidMessagesAreDroppedOrRefused)
{
    StartUp();
    OpenVask();
    // Dropped messages give 0 and no notice, while refused records give -3 and one notice. In the
    // wrap case the length 0xFFFFFFF8 plus the 12-byte header wraps 32 bits to 4; the message is
    // still dropped.
    const struct {
        const char* name;
        const char* hex;
        int result;
        int errors;
    } cases[] = {
        {"11 bytes", "01 00 0000 08000000 080000", 0, 0},
        {"payload longer than delivered", "01 00 0000 08000000 09000000 00000000 02000000", 0, 0},
        {"payload length that wraps 32 bits", "01 00 0000 0D000000 F8FFFFFF 00000000 00000000", 0, 0},
        {"header only, record not delivered", "01 00 0000 0A000000 00000000", 0, 0},
        {"record cut short", "01 00 0000 10000000 08000000 00000000 00000000", 0, 0},
        {"vask close result 1", "01 00 0000 0A000000 08000000 01000000 00000000", -3, 1},
        {"flow control state 2", "01 00 0000 28000000 04000000 02000000", -3, 1},
        {"pcon open kind 2", "01 00 0000 10000000 0C000000 02000000 00000000 00000000", -3, 1},
        {"reset reply result 5", "01 00 0000 16000000 04000000 05000000", -3, 1},
        {"receive notify result 1", "01 00 0000 0E000000 08000000 01000000 00000000", -3, 1},
        {"unknown id", "01 00 0000 63000000 00000000", 0, 0},
    };
    for (const auto& c : cases) {
        const int errorsBefore = recorder.Errors();
        Bytes bytes = FromHex(c.hex);
        EXPECT_EQ(Deliver(*fake, bytes), c.result) << c.name;
        EXPECT_EQ(recorder.Errors() - errorsBefore, c.errors) << c.name;
        EXPECT_EQ(fake->GetVaskConnectStatus(), 1) << c.name << ": state unchanged";
        EXPECT_EQ(fake->GetImagePconConnectStatus(), 0) << c.name;
        EXPECT_EQ(fake->SelectVaskRecv(), 0) << c.name << ": nothing stored";
    }
    // A null buffer is refused with -3.
    EXPECT_EQ(fake->AnalysisRecvCtrlDeviceData(nullptr, 12), -3);
}

TEST_F(DongleLink, ReplyRecordsSetChannelStatesAndCodes)
{
    StartUp();
    // Reply records read as result then code. Result −1 marks failure, which sets Vask state 2 and
    // last error 0x21.
    EXPECT_EQ(Deliver(*fake, FromHex("01 00 0000 08000000 08000000 FFFFFFFF 21000000")), 0);
    EXPECT_EQ(fake->GetVaskConnectStatus(), 2);
    EXPECT_EQ(fake->GetLastErrorVask(), 0x21);
    // The reply to a Vask send (id 12) sets ResponseSendVaskCmd to 1.
    EXPECT_EQ(Deliver(*fake, FromHex("01 00 0000 0C000000 08000000 FFFFFFFF 05000000")), 0);
    EXPECT_EQ(fake->ResponseSendVaskCmd(), 1);
    EXPECT_EQ(Deliver(*fake, FromHex("01 00 0000 0E000000 08000000 FFFFFFFF 06000000")), 0);
    EXPECT_EQ(fake->GetLastErrorVask(), 6);
    // The pcon open reply (id 16) with kind 1 sets the audio state to 1, and its code goes to the
    // picture channel's last error.
    EXPECT_EQ(Deliver(*fake, FromHex("01 00 0000 10000000 0C000000 01000000 00000000 09000000")), 0);
    EXPECT_EQ(fake->GetAudioPconConnectStatus(), 1);
    EXPECT_EQ(fake->GetLastErrorImagePcon(), 9);
    // A failed kind-1 record in reply id 18 sets the audio state to 3.
    EXPECT_EQ(Deliver(*fake, FromHex("01 00 0000 12000000 0C000000 01000000 FFFFFFFF 0A000000")), 0);
    EXPECT_EQ(fake->GetAudioPconConnectStatus(), 3);
    EXPECT_EQ(Deliver(*fake, FromHex("01 00 0000 13000000 0C000000 00000000 FFFFFFFF 0B000000")), 0);
    EXPECT_EQ(fake->GetLastErrorImagePcon(), 0x0B);
    // A pcon reply keeps its code even when its record is refused.
    EXPECT_EQ(Deliver(*fake, FromHex("01 00 0000 10000000 0C000000 00000000 07000000 0C000000")), -3);
    EXPECT_EQ(fake->GetLastErrorImagePcon(), 0x0C);
}

TEST_F(DongleLink, PairingStatusReachesThePairingCallbackWithTheStoredDongleInfo)
{
    StartUp();
    // A 104-byte pairing record: status 3, result 0, further fields, SSID bytes after the 28-byte
    // head, and a marker byte at 92 that checks the record arrives whole.
    Bytes record = FromHex("03000000 00000000 2A000000 C0A85802 C0A85801 00000000 00000000");
    const Bytes ssid = FromHex("50 4A 2D 53 53 49 44");
    record.insert(record.end(), ssid.begin(), ssid.end());
    record.resize(104, 0);
    record[92] = 0xAB;
    ASSERT_EQ(Deliver(*fake, Message(5, record)), 0);
    ASSERT_EQ(recorder.PairingCount(), 1u);
    // The callback gets the message id, the record length, the record bytes as received, and the
    // dongle info stored at start-up.
    EXPECT_EQ(recorder.pairingIds[0], 5);
    EXPECT_EQ(recorder.pairingLengths[0], 104);
    EXPECT_EQ(ToHex(recorder.pairingRecords[0]), ToHex(record));
    EXPECT_EQ(std::string(recorder.pairingInfos[0].version, 8), "VER-0001");
    EXPECT_EQ(std::string(recorder.pairingInfos[0].subVersion, 6), "SUB-02");

    // A first word of 5, or a nonzero second word, is refused with -3 and one notice each, and no
    // pairing callback runs.
    for (const char* invalid : {"05000000 00000000", "03000000 01000000"}) {
        Bytes bad = FromHex(invalid);
        bad.resize(104, 0);
        EXPECT_EQ(Deliver(*fake, Message(5, bad)), -3) << invalid;
    }
    EXPECT_EQ(recorder.PairingCount(), 1u);
    EXPECT_EQ(recorder.Errors(), 2);
}

TEST_F(DongleLink, AccessErrorsReachTheErrorCallbackOnlyAfterStartUp)
{
    // Before start-up the notice gives -1 and reaches no one. After start-up it reaches the
    // recorder and gives 7.
    EXPECT_EQ(fake->NotifyDeviceAccessError(0, nullptr, 0), -1);
    StartUp();
    EXPECT_EQ(fake->NotifyDeviceAccessError(0, nullptr, 0), 7);
    EXPECT_EQ(recorder.Errors(), 1);
    fake->NotifyDeviceDisconnect();
    EXPECT_EQ(recorder.disconnects, 1);
}

// ---------------------------------------------------------------- Vask channel

TEST_F(DongleLink, VaskSendSplitsDataIntoFragmentsOfOneSizeClass)
{
    StartUp();
    OpenVask();
    // Fragment size follows the payload. Up to 116 bytes fit the 128 class (report 1), up to 1012
    // the 1024 class (report 3), and up to 4084 the 4096 class (report 4). Longer data goes as
    // 4084-byte fragments flagged 1, with the last one flagged 0: 9000 = 4084 + 4084 + 832
    // (0x340).
    const struct {
        int length;
        std::vector<std::string> headers; // report, flag, id, payload length of each fragment
        size_t messageSize;
    } cases[] = {
        {116, {"01 00 0000 0B000000 74000000"}, 128},
        {117, {"03 00 0000 0B000000 75000000"}, 1024},
        {1012, {"03 00 0000 0B000000 F4030000"}, 1024},
        {2500, {"04 00 0000 0B000000 C4090000"}, 4096},
        {9000,
         {"04 01 0000 0B000000 F40F0000", "04 01 0000 0B000000 F40F0000", "04 00 0000 0B000000 40030000"},
         4096},
    };
    for (const auto& c : cases) {
        fake->ClearRecords();
        Bytes data(static_cast<size_t>(c.length));
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 7 + 1);
        EXPECT_EQ(fake->SendVaskCmd(reinterpret_cast<const char*>(data.data()), c.length), c.length) << c.length;
        const auto sends = fake->Sends();
        ASSERT_EQ(sends.size(), c.headers.size()) << c.length;
        Bytes joined;
        for (size_t i = 0; i < sends.size(); ++i) {
            ASSERT_EQ(sends[i].size(), c.messageSize) << c.length;
            EXPECT_EQ(ToHex(sends[i].data(), 12), ToHex(FromHex(c.headers[i]))) << c.length << " fragment " << i;
            // Only bytes 8 and 9 of the length are read, which is enough for fragments under
            // 65536.
            const uint32_t part = sends[i][8] | sends[i][9] << 8;
            joined.insert(joined.end(), sends[i].begin() + 12, sends[i].begin() + 12 + part);
            for (size_t z = 12 + part; z < sends[i].size(); ++z)
                ASSERT_EQ(sends[i][z], 0) << "zero fill";
        }
        EXPECT_EQ(joined, data) << c.length;
    }
    fake->ClearRecords();
    // A zero length writes nothing and gives 0, while null data gives -3.
    EXPECT_EQ(fake->SendVaskCmd("x", 0), 0);
    EXPECT_TRUE(fake->Sends().empty());
    EXPECT_EQ(fake->SendVaskCmd(nullptr, 5), -3);
}

TEST_F(DongleLink, VaskSendStopsAtAFragmentTheDongleRefuses)
{
    StartUp();
    OpenVask();
    // The reply to send 11 is scripted as id 12 with result −1 and code 4. The first fragment is
    // refused, so no second one is written.
    fake->replies[11] = {Message(12, Fields({-1, 4}))};
    Bytes data(9000, 0x55);
    EXPECT_EQ(fake->SendVaskCmd(reinterpret_cast<const char*>(data.data()), 9000), -3);
    EXPECT_EQ(fake->Sends().size(), 1u);
    EXPECT_EQ(fake->GetLastErrorVask(), 4);
}

// Builds a Vask data message (id 13) in the 4096 class with the given flag and payload bytes seed,
// seed + 1, and so on.
Bytes VaskData(size_t size, uint8_t flag, uint8_t seed)
{
    Bytes payload(size);
    for (size_t i = 0; i < size; ++i)
        payload[i] = static_cast<uint8_t>(seed + i);
    return Message(13, payload, flag, 4, 4096);
}

TEST_F(DongleLink, ReceivedFragmentsFillASlotExactlyAndOneByteMoreIsARingError)
{
    StartUp();
    OpenVask();
    // Two fragments of 4084 plus one of 24 fill a slot of exactly 8192 bytes. SelectVaskRecv gives
    // 1 while the message is incomplete and 2 once it is complete.
    ASSERT_EQ(Deliver(*fake, VaskData(4084, 1, 0)), 0);
    EXPECT_EQ(fake->SelectVaskRecv(), 1);
    ASSERT_EQ(Deliver(*fake, VaskData(4084, 1, 4)), 0);
    ASSERT_EQ(Deliver(*fake, VaskData(24, 0, 8)), 0);
    EXPECT_EQ(fake->SelectVaskRecv(), 2);
    Bytes buffer(9000);
    // Byte 4084 is the first byte of the second fragment (seed 4), and byte 8191 is the last byte
    // of the third (8 + 23).
    EXPECT_EQ(fake->RecvVaskCmd(reinterpret_cast<char*>(buffer.data()), 9000), 8192);
    EXPECT_EQ(buffer[4084], 4);
    EXPECT_EQ(buffer[8191], static_cast<uint8_t>(8 + 23));

    ASSERT_EQ(Deliver(*fake, VaskData(4084, 1, 0)), 0);
    ASSERT_EQ(Deliver(*fake, VaskData(4084, 1, 0)), 0);
    // 25 more bytes make 8193, one past a slot. The result is -3, Vask error 8, one notice, and
    // ResponseSendVaskCmd reads 1.
    EXPECT_EQ(Deliver(*fake, VaskData(25, 0, 0)), -3);
    EXPECT_EQ(fake->GetLastErrorVask(), 8);
    EXPECT_EQ(fake->ResponseSendVaskCmd(), 1);
    EXPECT_EQ(recorder.Errors(), 1);
    EXPECT_EQ(Deliver(*fake, VaskData(10, 0, 0)), -3) << "nothing is stored until the channel opens again";
    OpenVask();
    EXPECT_EQ(Deliver(*fake, VaskData(10, 0, 0)), 0);
    EXPECT_EQ(fake->SelectVaskRecv(), 2);
}

TEST_F(DongleLink, RingHoldsOneHundredUnreadMessages)
{
    StartUp();
    OpenVask();
    // Each message takes one ring entry, and the 101st is refused while none has been read.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(Deliver(*fake, Message(13, Bytes{static_cast<uint8_t>(i)})), 0) << i;
    EXPECT_EQ(Deliver(*fake, Message(13, Bytes{0xFF})), -3);
    char byte = 0;
    // Reads return the messages in arrival order.
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(fake->RecvVaskCmd(&byte, 1), 1) << i;
        EXPECT_EQ(static_cast<uint8_t>(byte), i);
    }
}

TEST_F(DongleLink, PartialReadsReturnOneMessageAtATimeThenTimeOut)
{
    StartUp();
    OpenVask();
    Bytes payload(250);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i);
    // A 250-byte message in the 1024 class, then a 1-byte one.
    ASSERT_EQ(Deliver(*fake, Message(13, payload, 0, 3, 1024)), 0);
    ASSERT_EQ(Deliver(*fake, Message(13, Bytes{0xEE})), 0);
    char buffer[100];
    EXPECT_EQ(fake->RecvVaskCmd(buffer, 100), 100);
    EXPECT_EQ(static_cast<uint8_t>(buffer[99]), 99);
    EXPECT_EQ(fake->RecvVaskCmd(buffer, 100), 100);
    EXPECT_EQ(static_cast<uint8_t>(buffer[0]), 100);
    EXPECT_EQ(fake->RecvVaskCmd(buffer, 100), 50) << "never bytes of the next message";
    EXPECT_EQ(static_cast<uint8_t>(buffer[49]), 249);
    EXPECT_EQ(fake->RecvVaskCmd(buffer, 100), 1);
    EXPECT_EQ(static_cast<uint8_t>(buffer[0]), 0xEE);

    // With the manual clock the empty-ring wait advances engine time without real sleeping.
    auto& clock = engineClock.Install<ManualClock>();
    const uint64_t before = clock.NowMicroseconds();
    EXPECT_EQ(fake->RecvVaskCmd(buffer, 100), -2);
    // A read that times out leaves code 60.
    EXPECT_EQ(fake->GetLastErrorVask(), 60);
    EXPECT_GE(clock.NowMicroseconds() - before, 5000u * 1000u) << "waited 5000 ms of engine time";
    EXPECT_LE(clock.NowMicroseconds() - before, 5100u * 1000u);
    // A null buffer gives -3.
    EXPECT_EQ(fake->RecvVaskCmd(nullptr, 100), -3);
}

TEST_F(DongleLink, AnEmptyMessageIsReportedOnceAndThenLeftBehind)
{
    StartUp();
    OpenVask();
    ASSERT_EQ(Deliver(*fake, FromHex("01 00 0000 0D000000 00000000")), 0) << "a header-only message of 12 bytes";
    ASSERT_EQ(Deliver(*fake, Message(13, FromHex("0A0B"))), 0);
    // An empty last fragment completes its message normally.
    ASSERT_EQ(Deliver(*fake, Message(13, FromHex("0C"), 1)), 0);
    ASSERT_EQ(Deliver(*fake, FromHex("01 00 0000 0D000000 00000000")), 0);
    char buffer[16];
    // The first read meets the empty message and gives -3. That message is dropped, so the next
    // read reaches 0A 0B.
    EXPECT_EQ(fake->RecvVaskCmd(buffer, 16), -3);
    EXPECT_EQ(fake->RecvVaskCmd(buffer, 16), 2);
    EXPECT_EQ(ToHex(reinterpret_cast<uint8_t*>(buffer), 2), "0A 0B");
    EXPECT_EQ(fake->RecvVaskCmd(buffer, 16), 1);
    EXPECT_EQ(buffer[0], 0x0C);
}

TEST_F(DongleLink, UnansweredRequestsTimeOutAfter5000MsWithCode60)
{
    StartUp();
    auto& clock = engineClock.Install<ManualClock>();
    // No scripted reply to request 7: the open waits its 5000 ms of engine time, fails with -3,
    // and leaves Vask state 2 and code 60.
    fake->replies[7] = {};
    const uint64_t before = clock.NowMicroseconds();
    EXPECT_EQ(fake->ConnectVask(true), -3);
    EXPECT_EQ(fake->GetVaskConnectStatus(), 2);
    EXPECT_EQ(fake->GetLastErrorVask(), 60);
    const uint64_t waited = clock.NowMicroseconds() - before;
    EXPECT_GE(waited, 5000u * 1000u);
    EXPECT_LE(waited, 5100u * 1000u);

    fake->replies.erase(7);
    fake->completionResult = 0; // the write never completes
    // A write that never completes gives -2 and no notice.
    EXPECT_EQ(fake->RequestDongleReset(), -2);
    EXPECT_EQ(recorder.Errors(), 0);
    fake->completionResult = -1; // the completion fails: reported, the answer still counts
    EXPECT_EQ(fake->RequestDongleReset(), 0);
    EXPECT_EQ(recorder.Errors(), 1);
}

TEST_F(DongleLink, AFailedWriteIsReportedAndGivesMinusThree)
{
    StartUp();
    fake->sendResult = -1;
    // Each failed write gives -3 and one error notice.
    EXPECT_EQ(fake->RequestDongleInfo(), -3);
    EXPECT_EQ(fake->AudioControl(_e_MartenAudioControl_On), -3);
    EXPECT_EQ(recorder.Errors(), 2);
}

TEST_F(DongleLink, ResetFailureAnswerGivesMinusThree)
{
    StartUp();
    // A reset reply (id 22) with result −1 gives -3, and with result 0 gives 128.
    fake->replies[21] = {Message(22, Fields({-1}))};
    EXPECT_EQ(fake->RequestDongleReset(), -3);
    fake->replies[21] = {Message(22, Fields({0}))};
    EXPECT_EQ(fake->RequestDongleReset(), 128);
}

// ---------------------------------------------------------------- picture channel

TEST_F(DongleLink, AnnouncedFrameLeavesInStagingPiecesMarkedContinueThenEnd)
{
    StartUp();
    OpenPicture();
    Bytes frame(100000);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i % 251);
    // Announcing the frame size lets the last piece be marked as the end.
    fake->SetPcon1FrameSize(100000);
    EXPECT_EQ(fake->SendImagePcon(0, reinterpret_cast<char*>(frame.data()), 100000), 100000);
    ASSERT_EQ(fake->pictureWrites.size(), 2u);
    // In a picture command, byte 2 is the channel, bytes 3–6 the little-endian length and byte 7
    // the mark: 0x43 for continue, 0x45 for end. 65536 reads 00 00 01 00, and the rest, 100000 −
    // 65536 = 34464, reads A0 86 00 00.
    EXPECT_EQ(ToHex(fake->pictureWrites[0].command), "D9 00 00 00 00 01 00 43 00 00 00 00");
    EXPECT_EQ(ToHex(fake->pictureWrites[1].command), "D9 00 00 A0 86 00 00 45 00 00 00 00");
    Bytes joined = fake->pictureWrites[0].data;
    joined.insert(joined.end(), fake->pictureWrites[1].data.begin(), fake->pictureWrites[1].data.end());
    EXPECT_EQ(joined, frame);

    // The next frame, in two calls, on channel 5.
    fake->pictureWrites.clear();
    // A 300-byte frame sent in calls of 200 and 100: nothing is written until the whole frame is
    // staged, then one end piece of 300 (0x12C) goes on channel 5.
    fake->SetPcon1FrameSize(300);
    EXPECT_EQ(fake->SendImagePcon(5, reinterpret_cast<char*>(frame.data()), 200), 200);
    EXPECT_TRUE(fake->pictureWrites.empty()) << "waits for the rest of the frame";
    EXPECT_EQ(fake->SendImagePcon(5, reinterpret_cast<char*>(frame.data()), 100), 100);
    ASSERT_EQ(fake->pictureWrites.size(), 1u);
    EXPECT_EQ(ToHex(fake->pictureWrites[0].command), "D9 00 05 2C 01 00 00 45 00 00 00 00");
}

TEST_F(DongleLink, WithoutAFrameSizeOnlyAFullBufferIsWritten)
{
    StartUp();
    OpenPicture();
    Bytes data(70000, 0x5A);
    // Without a frame size, 70000 bytes write one full 65536-byte piece marked continue; the
    // remaining 4464 are not written.
    EXPECT_EQ(fake->SendImagePcon(0, reinterpret_cast<char*>(data.data()), 70000), 70000);
    ASSERT_EQ(fake->pictureWrites.size(), 1u);
    EXPECT_EQ(ToHex(fake->pictureWrites[0].command), "D9 00 00 00 00 01 00 43 00 00 00 00");
    // Null data or a zero length gives -3.
    EXPECT_EQ(fake->SendImagePcon(0, nullptr, 10), -3);
    EXPECT_EQ(fake->SendImagePcon(0, reinterpret_cast<char*>(data.data()), 0), -3);
}

TEST_F(DongleLink, AFailedWriteOfTheRemainderIsReturned)
{
    StartUp();
    OpenPicture();
    // The first write reports 12 + 65536 bytes, a header plus a full piece, and the second write
    // fails. Its -1 is returned with one notice.
    fake->pictureResult = [](int write) { return write == 2 ? -1 : 12 + 65536; };
    Bytes frame(100000, 1);
    fake->SetPcon1FrameSize(100000);
    EXPECT_EQ(fake->SendImagePcon(0, reinterpret_cast<char*>(frame.data()), 100000), -1);
    EXPECT_EQ(recorder.Errors(), 1);
}

TEST_F(DongleLink, ARetriedWriteGivesUpAfter120000MsWithoutErrorNotice)
{
    StartUp();
    OpenPicture();
    // While writes give -507 they are retried every 200 ms. 120000 / 200 = 600 attempts, then the
    // call gives up without an error notice.
    fake->pictureResult = [](int) { return -507; };
    auto& clock = engineClock.Install<ManualClock>();
    const uint64_t before = clock.NowMicroseconds();
    Bytes data(65536, 2);
    EXPECT_EQ(fake->SendImagePcon(0, reinterpret_cast<char*>(data.data()), 65536), -507);
    EXPECT_EQ(fake->pictureWrites.size(), 600u) << "every 200 ms for 120000 ms";
    EXPECT_GE(clock.NowMicroseconds() - before, 120000u * 1000u);
    EXPECT_EQ(recorder.Errors(), 0);
}

TEST_F(DongleLink, PictureSendOnAClosedChannelGivesMinusThree)
{
    StartUp();
    char byte = 0;
    // Sending on a channel that was never opened gives -3.
    EXPECT_EQ(fake->SendImagePcon(0, &byte, 1), -3);
    // A failed picture-path open gives -3 and state 2.
    fake->imageConnectResult = -501;
    EXPECT_EQ(fake->ConnectImagePcon(nullptr, 0), -3);
    EXPECT_EQ(fake->GetImagePconConnectStatus(), 2);
    EXPECT_EQ(recorder.Errors(), 1) << "the picture path could not be opened";
}

TEST_F(DongleLink, HoldBlocksTheSenderUntilTheDongleSaysSend)
{
    StartUp();
    OpenPicture();
    ASSERT_EQ(Deliver(*fake, FromHex("01 00 0000 28000000 04000000 01000000")), 0) << "hold, no frame announced";
    // The counting clock lets the test wait until the sender has slept in its hold loop.
    auto& clock = engineClock.Install<SleepCountingClock>();
    Bytes data(65536, 3);
    auto sender = std::async(std::launch::async, [&] {
        return fake->SendImagePcon(0, reinterpret_cast<char*>(data.data()), 65536);
    });
    ASSERT_TRUE(clock.WaitForSleeps(3)) << "the sender waits in 100 ms steps";
    EXPECT_TRUE(fake->pictureWrites.empty());
    // State 0 releases the sender, which writes its full 65536-byte piece.
    ASSERT_EQ(Deliver(*fake, FromHex("01 00 0000 28000000 04000000 00000000")), 0);
    // Ten seconds only bounds a hang.
    ASSERT_EQ(sender.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(sender.get(), 65536);
    EXPECT_EQ(fake->pictureWrites.size(), 1u);
}

TEST_F(DongleLink, FlowControlChangesAtFrameBoundariesOnly)
{
    StartUp();
    OpenPicture();
    Bytes data(1000, 4);
    fake->SetPcon1FrameSize(2000);
    ASSERT_EQ(fake->SendImagePcon(0, reinterpret_cast<char*>(data.data()), 1000), 1000);
    ASSERT_EQ(Deliver(*fake, FromHex("01 00 0000 28000000 04000000 01000000")), 0) << "hold inside a frame";
    // A hold that arrives mid-frame does not stop the frame: the second half completes the
    // 2000-byte frame as one write.
    EXPECT_EQ(fake->SendImagePcon(0, reinterpret_cast<char*>(data.data()), 1000), 1000) << "the frame finishes";
    EXPECT_EQ(fake->pictureWrites.size(), 1u);
    fake->SetPcon1FrameSize(1000); // the boundary: hold applies now
    auto& clock = engineClock.Install<SleepCountingClock>();
    auto sender = std::async(std::launch::async, [&] {
        return fake->SendImagePcon(0, reinterpret_cast<char*>(data.data()), 1000);
    });
    ASSERT_TRUE(clock.WaitForSleeps(2)) << "the sender waits";
    // Closing the channel while the sender waits ends the sender's call with -3 and no write.
    EXPECT_EQ(fake->DisconnectImagePcon(), 0);
    ASSERT_EQ(sender.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(sender.get(), -3) << "a closed channel ends the wait";
    EXPECT_EQ(fake->pictureWrites.size(), 1u);
}

// ---------------------------------------------------------------- audio

TEST_F(DongleLink, AudioIsSwitchedFromBothPermissions)
{
    StartUp();
    encrypt_info encryption{};
    // Audio control (id 20) is sent only on an open channel. It goes when the combined permission
    // changes, or on a forced call, and carries 1 only if both the projector and performance
    // permissions are set.
    const struct {
        const char* name;
        bool open;
        bool projector;   // permissions before the call
        bool performance;
        std::function<void(CMartenDongle&)> call;
        std::vector<std::string> sent; // audio control payloads
    } cases[] = {
        {"closed channel sends nothing", false, false, true,
         [](CMartenDongle& l) { l.SetCanAudioSendingPJ(true, true); }, {}},
        {"projector grants with performance", true, false, true,
         [](CMartenDongle& l) { l.SetCanAudioSendingPJ(true, false); }, {"01000000"}},
        {"no change sends nothing", true, true, true, [](CMartenDongle& l) { l.SetCanAudioSendingPJ(true, false); },
         {}},
        {"forced send without performance", true, false, false,
         [](CMartenDongle& l) { l.SetCanAudioSendingPJ(true, true); }, {"00000000"}},
        {"performance withdrawn", true, true, true,
         [](CMartenDongle& l) { l.SetCanAudioSendingPerformance(false); }, {"00000000"}},
        {"performance granted without projector", true, false, false,
         [](CMartenDongle& l) { l.SetCanAudioSendingPerformance(true); }, {}},
        {"performance granted with projector", true, true, false,
         [](CMartenDongle& l) { l.SetCanAudioSendingPerformance(true); }, {"01000000"}},
    };
    for (const auto& c : cases) {
        // Each case starts from a closed audio channel, sets the performance permission, then
        // opens the channel and sets the projector's permission unforced. ClearRecords drops those
        // writes.
        if (fake->GetAudioPconConnectStatus() != 0) {
            ASSERT_EQ(fake->DisconnectAudioPcon(), 0);
        }
        fake->SetCanAudioSendingPerformance(c.performance);
        if (c.open) {
            ASSERT_EQ(fake->ConnectAudioPcon(&encryption, nullptr, 0), 0);
            fake->SetCanAudioSendingPJ(c.projector, false);
        }
        fake->ClearRecords();
        c.call(*fake);
        std::vector<std::string> sent;
        for (const Bytes& message : fake->Sends()) {
            // Byte 4 holds the id, 20, and the 4-byte on/off value starts at byte 12.
            ASSERT_EQ(message[4], 20) << c.name;
            sent.push_back(ToHex(message.data() + 12, 4));
        }
        std::vector<std::string> expected;
        for (const auto& hex : c.sent)
            expected.push_back(ToHex(FromHex(hex)));
        EXPECT_EQ(sent, expected) << c.name;
    }
    // Opening the channel withdraws the projector's permission.
    fake->SetCanAudioSendingPerformance(true);
    ASSERT_EQ(fake->DisconnectAudioPcon(), 0);
    ASSERT_EQ(fake->ConnectAudioPcon(&encryption, nullptr, 0), 0);
    fake->ClearRecords();
    fake->SetCanAudioSendingPJ(false, false);
    EXPECT_TRUE(fake->Sends().empty()) << "the permission was already false";
}

// ---------------------------------------------------------------- several threads

TEST_F(DongleLink, ConcurrentVaskSendsNeverInterleaveTheirFragments)
{
    StartUp();
    OpenVask();
    // Two threads each send 20 messages of 9000 bytes, three fragments apiece, each thread with
    // its own fill byte.
    constexpr int kRounds = 20;
    Bytes first(9000, 0xA1);
    Bytes second(9000, 0xB2);
    auto sendMany = [&](const Bytes& data) {
        int failures = 0;
        for (int i = 0; i < kRounds; ++i)
            failures += fake->SendVaskCmd(reinterpret_cast<const char*>(data.data()), 9000) != 9000;
        return failures;
    };
    auto a = std::async(std::launch::async, sendMany, std::cref(first));
    auto b = std::async(std::launch::async, sendMany, std::cref(second));
    EXPECT_EQ(a.get(), 0);
    EXPECT_EQ(b.get(), 0);
    const auto sends = fake->Sends();
    ASSERT_EQ(sends.size(), 2u * kRounds * 3);
    // Every run of three writes must share one fill byte and carry flags 1, 1, 0, so no thread's
    // fragment slipped into another thread's message.
    for (size_t i = 0; i < sends.size(); i += 3) {
        const uint8_t owner = sends[i][12];
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(sends[i + k][12], owner) << "message at " << i;
            EXPECT_EQ(sends[i + k][1], k < 2 ? 1 : 0) << "message at " << i;
        }
    }
}

TEST_F(DongleLink, TheErrorCallbackRunsWithoutTheRequestLock)
{
    StartUp();
    std::atomic<int> lockFree{0};
    // trylock succeeds only when no thread holds the request lock. Counting successes shows that
    // each error notice ran with the lock free.
    recorder.onError = [&] {
        if (pthread_mutex_trylock(&gSYNCRO_MARTEN_DONGLE_SEND) == 0) {
            pthread_mutex_unlock(&gSYNCRO_MARTEN_DONGLE_SEND);
            ++lockFree;
        }
    };
    fake->sendResult = -1;
    EXPECT_EQ(fake->RequestDongleInfo(), -3);
    fake->sendResult = 0;
    fake->completionResult = -1;
    // A failed completion also sends a notice, the second one counted.
    fake->RequestDongleReset();
    EXPECT_EQ(recorder.Errors(), 2);
    EXPECT_EQ(lockFree.load(), 2);
    recorder.onError = nullptr;
}

TEST_F(DongleLink, TheReceiveSideNeverWaitsForTheRequestLock)
{
    StartUp();
    OpenVask();
    pthread_mutex_lock(&gSYNCRO_MARTEN_DONGLE_SEND); // a request in flight
    auto receiver = std::async(std::launch::async, [&] {
        int sum = Deliver(*fake, Message(13, FromHex("01020304")));
        sum += Deliver(*fake, FromHex("01 00 0000 28000000 04000000 09000000")); // invalid: error notice
        return sum;
    });
    // The lock is released before asserting, so a failed wait cannot leave it held for later
    // tests.
    const auto status = receiver.wait_for(std::chrono::seconds(10));
    pthread_mutex_unlock(&gSYNCRO_MARTEN_DONGLE_SEND);
    ASSERT_EQ(status, std::future_status::ready);
    // 0 from the data message plus -3 from the invalid flow-control state.
    EXPECT_EQ(receiver.get(), -3);
    EXPECT_EQ(recorder.Errors(), 1);
}

TEST_F(DongleLink, RandomMessagesNeverCrashTheReceiveSide)
{
    StartUp();
    OpenVask();
    // A fixed seed makes the 3000 rounds repeat exactly.
    std::mt19937 random(1234);
    // The seeds are headers of a pairing reply, a 4096-class Vask fragment, a pcon open reply and
    // a flow-control notice. Each round cuts the message to under 200 bytes and overwrites up to
    // five random bytes.
    const Bytes seeds[] = {FromHex("01 00 0000 05000000 68000000"), FromHex("04 01 0000 0D000000 F40F0000"),
                           FromHex("01 00 0000 10000000 0C000000"), FromHex("01 00 0000 28000000 04000000")};
    char sink[8192];
    for (int round = 0; round < 3000; ++round) {
        Bytes message = seeds[round % 4];
        message.resize(random() % 200, 0);
        for (int flips = random() % 6; flips > 0 && !message.empty(); --flips)
            message[random() % message.size()] = static_cast<uint8_t>(random());
        const int result = Deliver(*fake, message);
        EXPECT_TRUE(result == 0 || result == -3) << ToHex(message);
        // Draining complete messages keeps the ring from filling.
        while (fake->SelectVaskRecv() == 2)
            fake->RecvVaskCmd(sink, sizeof sink);
        if (round % 500 == 0)
            OpenVask(); // clears a ring error
    }
}

} // namespace
