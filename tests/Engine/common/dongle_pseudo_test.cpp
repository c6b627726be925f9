// The pseudo dongle against the Python dongle simulator on loopback. The
// simulator's ports are the protocol's fixed ones, so each test uses its own
// addresses of this program's loopback block, which no other program binds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Engine/common/CMartenDongle.h"
#include "Engine/Mac/CommonMac/CMartenDonglePseudo.h"
#include "DongleTestSupport.h"
#include "support/LoopbackBlock.h"
#include "support/PeerProcess.h"
#include "support/OwnedClock.h"

using namespace dongle_test;
using lumora::test::PeerProcess;

namespace {

// The wait for each single line of the simulator; NextLine may spend it once per line it skips.
constexpr auto kLineWait = std::chrono::seconds(10);

// Each test passes its own pair of host numbers, so the simulator and the link of one test never
// share an address with another test.
std::string Local(int host)
{
    return lumora::test::LoopbackAddress(host);
}

// The extra text is spliced in raw as more members of the JSON object, so it must already be valid
// "key": value text; with no extra the result is {"address": "<address>", "max_seconds": 60}.
std::string SimulatorConfig(const std::string& address, const std::string& extra = "")
{
    return R"({"address": ")" + address + R"(", "max_seconds": 60)" + (extra.empty() ? "" : ", " + extra) + "}";
}

_MARTEN_INFO MartenInfo(const char* simulator, const char* local)
{
    // Value-initialising zero-fills the structure, so each copied address ends with a zero wchar_t
    // without writing one.
    _MARTEN_INFO info{};
    for (size_t i = 0; simulator[i]; ++i)
        info.simulatorAddress[i] = static_cast<wchar_t>(simulator[i]);
    for (size_t i = 0; local[i]; ++i)
        info.localAddress[i] = static_cast<wchar_t>(local[i]);
    return info;
}

// The next line of the simulator that starts with one of the prefixes
// (other lines are skipped); nothing when none comes.
std::optional<std::string> NextLine(PeerProcess& peer, std::initializer_list<const char*> prefixes)
{
    // The 200-line cap ends the search even when the simulator keeps printing lines that match no
    // prefix.
    for (int lines = 0; lines < 200; ++lines) {
        auto line = peer.readLine(kLineWait);
        if (!line)
            return std::nullopt;
        for (const char* prefix : prefixes)
            if (line->rfind(prefix, 0) == 0)
                return line;
    }
    return std::nullopt;
}

std::string NextRecv(PeerProcess& peer)
{
    return NextLine(peer, {"RECV"}).value_or("<none>");
}

// "RECV id=.. report=.. flag=.. length=.. size=.." without the payload.
std::string Head(const std::string& line)
{
    // When there is no payload field, find gives npos and substr keeps the whole line.
    return line.substr(0, line.find(" payload="));
}

std::string Payload(const std::string& line)
{
    const auto at = line.find(" payload=");
    // 9 is the length of " payload=", so the result starts at the first hex digit.
    return at == std::string::npos ? "" : line.substr(at + 9);
}

// Counts every recv call before passing it on; the counter belongs to the CountingPseudo that
// creates the socket.
class CountingSocket : public CWQSSocketMac {
public:
    explicit CountingSocket(std::atomic<int>& reads) : m_reads(reads) {}
    int recv(int fd, char* buffer, int length, int flags) override
    {
        ++m_reads;
        return CWQSSocketMac::recv(fd, buffer, length, flags);
    }

private:
    std::atomic<int>& m_reads;
};

// Counts the reads of the control connection through the socket layer.
class CountingPseudo : public CMartenDonglePseudo {
public:
    // Atomic because the link's receive thread increments it while the test thread reads it.
    std::atomic<int> reads{0};

protected:
    // Every socket the link makes through this hook counts its reads into the reads member above.
    std::unique_ptr<CWQSSocketMac> MakeSocket() override { return std::make_unique<CountingSocket>(reads); }
};

class PseudoDongle : public ::testing::Test {
protected:
    // Runs for every test, including those that already shut the link down and set link to null.
    void TearDown() override { CMartenDongle::Destroy(); }

    // Starts the simulator and the link against it.
    void StartUp(const std::string& simulator, const std::string& local, const std::string& extra = "",
                 CMartenDonglePseudo* object = nullptr)
    {
        // The simulator must be listening before Initialize connects, hence waitReady before the
        // link is created.
        peer.emplace("dongle_simulator.py", std::vector<std::string>{SimulatorConfig(simulator, extra)});
        peer->waitReady();
        // A test-provided object is installed as the singleton directly, in place of Create(4).
        if (object)
            CMartenDongle::instance = object;
        else
            ASSERT_TRUE(CMartenDongle::Create(4));
        link = CMartenDongle::GetInstance();
        info = MartenInfo(simulator.c_str(), local.c_str());
        // All three callbacks get the recorder as their context; 0 is success, and the no-listener
        // test below shows -17 when the connection fails.
        ASSERT_EQ(link->Initialize(false, &info, &CallbackRecorder::Pairing, &recorder, &CallbackRecorder::Error,
                                   &recorder, &CallbackRecorder::Disconnect, &recorder),
                  0);
    }

    // Declared first: its clocks go after the link's threads (ended in
    // TearDown at the latest).
    lumora::test::OwnedClock engineClock;
    std::optional<PeerProcess> peer;
    CMartenDongle* link = nullptr;
    CallbackRecorder recorder;
    _MARTEN_INFO info{};
};

TEST_F(PseudoDongle, StartUpReadsTheVersionSendsThePhaseAndReportsThePairing)
{
    StartUp(Local(140), Local(141),
            R"("pairing": {"status": 3, "result": 0, "pc": "192.168.88.2", "ssid": "PJ-SSID", "name": "PJ-1",
                "unique": "0a0b0c0d0e0f"})");
    const auto accept = NextLine(*peer, {"CTRL-ACCEPT"});
    ASSERT_TRUE(accept);
    // The accept line carries the peer address, so starting with the local address and a colon
    // shows the control connection was bound to it.
    EXPECT_EQ(accept->rfind("CTRL-ACCEPT " + Local(141) + ":", 0), 0u) << *accept << ": bound to the local address";
    // Start-up order as the simulator logs it: request 1, then 42 with four zero bytes, then 3,
    // each in a 128-byte class-1 message.
    EXPECT_EQ(NextRecv(*peer), "RECV id=1 report=1 flag=0 length=0 size=128 payload=");
    EXPECT_EQ(NextRecv(*peer), "RECV id=42 report=1 flag=0 length=4 size=128 payload=00000000");
    EXPECT_EQ(NextRecv(*peer), "RECV id=3 report=1 flag=0 length=0 size=128 payload=");

    ASSERT_TRUE(recorder.WaitFor([&] { return !recorder.pairingRecords.empty(); }));
    // The recorder's vectors are filled by the link's threads, so they are read under its mutex.
    std::lock_guard<std::mutex> lock(recorder.mutex);
    EXPECT_EQ(recorder.pairingIds[0], 5);
    // Record layout traced from the configured pairing: status at 0, the pc address at 12, ssid at
    // 28, name at 60, the six unique bytes at 92, 104 bytes in all.
    EXPECT_EQ(recorder.pairingLengths[0], 104);
    const Bytes& record = recorder.pairingRecords[0];
    EXPECT_EQ(ToHex(record.data(), 16), "03 00 00 00 00 00 00 00 00 00 00 00 C0 A8 58 02");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + 28), "PJ-SSID");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + 60), "PJ-1");
    EXPECT_EQ(ToHex(record.data() + 92, 6), "0A 0B 0C 0D 0E 0F");
    EXPECT_EQ(std::string(recorder.pairingInfos[0].version, 8), "VER-0001");
    EXPECT_EQ(recorder.errors, 0);
}

TEST_F(PseudoDongle, AnInvalidPairingMessageAfterStartUpGivesOneErrorNotice)
{
    // With a null pairing the simulator sends none at start-up; the injected message with id 5
    // lacks the other pairing fields.
    StartUp(Local(142), Local(143), R"("pairing": null)");
    peer->writeLine(R"(send {"id": 5, "pairing": {"status": 5, "result": 0}})");
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.errors >= 1; }));
    EXPECT_EQ(recorder.Errors(), 1);
    EXPECT_EQ(recorder.PairingCount(), 0u);
}

TEST_F(PseudoDongle, AStreamThatCannotBeFramedGivesOneErrorAndEndsReading)
{
    auto* counting = new CountingPseudo;
    StartUp(Local(154), Local(155), "", counting);
    ASSERT_TRUE(recorder.WaitFor([&] { return !recorder.pairingRecords.empty(); }));
    // The sleep-counting clock goes in only after start-up, so the sleeps it counts come from the
    // receive thread after the error.
    auto& sleeps = engineClock.Install<SleepCountingClock>();
    // Report id 2 names no size class.
    peer->writeLine(R"(send {"id": 13, "hex": "0102", "report": 2, "size": 128})");
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.errors >= 1; }));
    const int readsAtError = counting->reads.load();
    // Five more sleeps with no new read show the receive thread stopped reading rather than
    // retrying the stream.
    ASSERT_TRUE(sleeps.WaitForSleeps(sleeps.Sleeps() + 5));
    EXPECT_EQ(counting->reads.load(), readsAtError);
    EXPECT_EQ(recorder.Errors(), 1);
    EXPECT_EQ(link->SelectVaskRecv(), 0) << "nothing of the stream was stored";

    // A manual clock makes the shutdown waits run in engine time instead of real time.
    engineClock.Install<lumora::platform::ManualClock>();
    EXPECT_EQ(link->UnInitialize(), 0);
    link = nullptr;
}

TEST_F(PseudoDongle, ASimulatorThatDoesNotListenFailsStartUpWithMinus17)
{
    // Nothing listens on this address.
    ASSERT_TRUE(CMartenDongle::Create(4));
    link = CMartenDongle::GetInstance();
    info = MartenInfo(Local(144).c_str(), Local(145).c_str());
    // No pairing or disconnect callback is given; only the error callback could fire, and the last
    // check shows it never does.
    EXPECT_EQ(link->Initialize(false, &info, nullptr, nullptr, &CallbackRecorder::Error, &recorder, nullptr, nullptr),
              -17);

    // A control message on the unconnected socket fails, and its result says so.
    dongle_ctrl_command message{};
    message.reportId = 1;
    message.commandId = 1;
    EXPECT_EQ(link->Send(&message, 128), -1);
    int written = 0;
    // GetSendResult returns 1 and reports -1 written, matching the failed Send.
    EXPECT_EQ(link->GetSendResult(&written), 1);
    EXPECT_EQ(written, -1);
    EXPECT_EQ(link->UnInitialize(), 0);
    EXPECT_EQ(recorder.Errors(), 0);
}

TEST_F(PseudoDongle, VaskDataTravelsInFragmentsAndFramedMessages)
{
    StartUp(Local(146), Local(147));
    ASSERT_EQ(link->ConnectVask(true), 0);
    // Connecting the Vask path shows up as request 7 on the control connection.
    EXPECT_EQ(Head(NextLine(*peer, {"RECV id=7"}).value_or("")), "RECV id=7 report=1 flag=0 length=0 size=128");

    std::string data(9000, 'v');
    ASSERT_EQ(link->SendVaskCmd(data.data(), 9000), 9000);
    // 9000 bytes go out as 4084 + 4084 + 832; 4084 is the 4096-byte class minus the 12-byte
    // header, and flag 1 marks every fragment but the last.
    EXPECT_EQ(Head(NextRecv(*peer)), "RECV id=11 report=4 flag=1 length=4084 size=4096");
    EXPECT_EQ(Head(NextRecv(*peer)), "RECV id=11 report=4 flag=1 length=4084 size=4096");
    const std::string last = NextRecv(*peer);
    EXPECT_EQ(Head(last), "RECV id=11 report=4 flag=0 length=832 size=4096");
    std::string tail;
    for (int i = 0; i < 832; ++i)
        tail += "76"; // 'v'
    EXPECT_EQ(Payload(last), tail);

    // One 250-byte message read through a 100-byte buffer.
    std::string payload;
    // Byte i of the message is i, so the third read ends with byte 249 at buffer[49] (200 + 49).
    for (int i = 0; i < 250; ++i) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", i);
        payload += hex;
    }
    peer->writeLine(R"(send {"id": 13, "hex": ")" + payload + R"("})");
    char buffer[100];
    // Each read returns at most the buffer length and keeps the rest of the message for the next
    // call: 100, 100, then 50.
    EXPECT_EQ(link->RecvVaskCmd(buffer, 100), 100);
    EXPECT_EQ(link->RecvVaskCmd(buffer, 100), 100);
    EXPECT_EQ(link->RecvVaskCmd(buffer, 100), 50);
    EXPECT_EQ(static_cast<uint8_t>(buffer[49]), 249);

    // A message arriving in 7-byte pieces is analysed once, whole.
    peer->writeLine(R"(send_split {"id": 13, "hex": "c0c1c2c3c4c5c6c7c8c9"} 7)");
    EXPECT_EQ(link->RecvVaskCmd(buffer, 100), 10);
    EXPECT_EQ(ToHex(reinterpret_cast<uint8_t*>(buffer), 10), "C0 C1 C2 C3 C4 C5 C6 C7 C8 C9");

    // Two messages in one TCP write are both analysed.
    peer->writeLine(R"(send_together [{"id": 13, "hex": "aaaa"}, {"id": 13, "hex": "bbbbbb"}])");
    EXPECT_EQ(link->RecvVaskCmd(buffer, 100), 2);
    EXPECT_EQ(static_cast<uint8_t>(buffer[0]), 0xAA);
    EXPECT_EQ(link->RecvVaskCmd(buffer, 100), 3);
    EXPECT_EQ(static_cast<uint8_t>(buffer[0]), 0xBB);

    // A header-only message is 12 bytes long: the message after it is intact.
    peer->writeLine(R"(send_together [{"id": 13, "fields": []}, {"id": 13, "hex": "dd"}])");
    // An empty message reads as -3, not as 0 bytes.
    EXPECT_EQ(link->RecvVaskCmd(buffer, 100), -3) << "the empty message";
    EXPECT_EQ(link->RecvVaskCmd(buffer, 100), 1);
    EXPECT_EQ(static_cast<uint8_t>(buffer[0]), 0xDD);
    EXPECT_EQ(recorder.Errors(), 0);
}

TEST_F(PseudoDongle, APictureFrameArrivesInStagingPieces)
{
    StartUp(Local(148), Local(149));
    ASSERT_EQ(link->ConnectImagePcon(nullptr, 0), 0);
    // Connecting the picture path is request 15 with an 84-byte payload.
    EXPECT_EQ(Head(NextLine(*peer, {"RECV id=15"}).value_or("")), "RECV id=15 report=1 flag=0 length=84 size=128");
    std::vector<char> frame(100000);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<char>(i % 251);
    link->SetPcon1FrameSize(100000);
    // 100000 bytes leave as a 65536-byte piece marked C and a last piece marked E of 100000 -
    // 65536 = 34464 bytes.
    EXPECT_EQ(link->SendImagePcon(0, frame.data(), 100000), 100000);
    EXPECT_EQ(NextLine(*peer, {"PIC "}).value_or(""), "PIC channel=0 mark=C length=65536 first=00010203");
    // 65536 % 251 = 25
    EXPECT_EQ(NextLine(*peer, {"PIC "}).value_or(""), "PIC channel=0 mark=E length=34464 first=191a1b1c");
}

TEST_F(PseudoDongle, ShutDownClosesAudioPictureAndVaskThenResetsAndCloses)
{
    StartUp(Local(150), Local(151));
    encrypt_info encryption{};
    ASSERT_EQ(link->ConnectVask(true), 0);
    ASSERT_EQ(link->ConnectImagePcon(nullptr, 0), 0);
    ASSERT_EQ(link->ConnectAudioPcon(&encryption, nullptr, 0), 0);
    // Waiting for the audio connect request makes sure all three paths are open before the
    // shutdown.
    ASSERT_TRUE(NextLine(*peer, {"RECV id=15 report=1 flag=0 length=84 size=128 payload=01000000"}));

    ASSERT_EQ(link->UnInitialize(), 0);
    link = nullptr;
    // UnInitialize also clears the singleton.
    EXPECT_EQ(CMartenDongle::GetInstance(), nullptr);
    std::vector<std::string> seen;
    // At most eight lines are collected, stopping at the control connection's close.
    for (int i = 0; i < 8; ++i) {
        auto line = NextLine(*peer, {"RECV", "PIC-CLOSED", "CTRL-CLOSED"});
        if (!line)
            break;
        // For a request, the head and the first 8 hex digits (4 payload bytes) identify it.
        seen.push_back(line->rfind("RECV", 0) == 0 ? Head(*line) + " " + Payload(*line).substr(0, 8) : *line);
        if (*line == "CTRL-CLOSED")
            break;
    }
    const std::vector<std::string> requests{
        "RECV id=17 report=1 flag=0 length=4 size=128 01000000", // audio
        "RECV id=17 report=1 flag=0 length=4 size=128 00000000", // picture
        "RECV id=9 report=1 flag=0 length=0 size=128 ",
        "RECV id=42 report=1 flag=0 length=4 size=128 00000000",
        "RECV id=21 report=1 flag=0 length=0 size=128 ",
    };
    std::vector<std::string> seenRequests;
    for (const auto& line : seen)
        if (line.rfind("RECV", 0) == 0)
            seenRequests.push_back(line);
    EXPECT_EQ(seenRequests, requests);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "CTRL-CLOSED");
    // A text that never came gets position seen.size(), so a missing PIC-CLOSED fails the second
    // comparison.
    const auto position = [&](const std::string& text) {
        return std::find(seen.begin(), seen.end(), text) - seen.begin();
    };
    EXPECT_GT(position("PIC-CLOSED"), position(requests[1])) << "picture path closed after its close request";
    // The picture path is closed before the final request 21.
    EXPECT_LT(position("PIC-CLOSED"), position(requests[4]));
}

TEST_F(PseudoDongle, TheSimulatorClosingTheControlConnectionGivesOneErrorAndNoMoreReads)
{
    auto* counting = new CountingPseudo;
    StartUp(Local(152), Local(153), "", counting);
    ASSERT_TRUE(recorder.WaitFor([&] { return !recorder.pairingRecords.empty(); }));

    auto& sleeps = engineClock.Install<SleepCountingClock>();
    // The simulator closes the control connection on this command.
    peer->writeLine("close_control");
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.errors >= 1; }));
    const int readsAtError = counting->reads.load();
    // The receive thread now waits for its stop in 100 ms sleeps.
    ASSERT_TRUE(sleeps.WaitForSleeps(sleeps.Sleeps() + 5));
    EXPECT_EQ(counting->reads.load(), readsAtError) << "nothing is read after the end of the stream";
    EXPECT_EQ(recorder.Errors(), 1);

    // Shutting down still works; the unanswered reset times out in engine time.
    engineClock.Install<lumora::platform::ManualClock>();
    EXPECT_EQ(link->UnInitialize(), 0);
    link = nullptr;
    // The shutdown adds no second error notice for the already-closed connection.
    EXPECT_EQ(recorder.Errors(), 1);
}

} // namespace
