// Data channels, the common session commands and the XCM/QR.net client,
// against the projector peer on this run's loopback block and through the
// socket seam.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>

#include "Engine/common/CModeratorPasswordConverter.h"
#include "Engine/common/CXcmQrNet.h"
#include "MockMartenDongle.h"
#include "SessionTestSupport.h"
#include "Engine/common/TRVEngineNmCallbackCommand.h"
#include "ClientStatusPath.h"
#include "support/WaitUntil.h"

using namespace lumora::test;
using ::testing::_;
using ::testing::NiceMock;

namespace {

// Bounds each wait for the peer's channel counts: a guard against a hang.
constexpr std::chrono::seconds kWaitLimit{30};

// Test client that reaches protected members of the engine client. It forwards callbacks to the
// projector, sets the server-control, retry and send-division fields directly, asks whether the
// pending disconnect reply is overdue, and runs the network class's own analysis on a byte vector.
class ChannelClient : public CVaskProjectionClientTRV10 {
public:
    int CallbackMessage(int code, void* data, int size) override
    {
        ISessionProjector* projector = GetProjector();
        // A client with no projector set answers -1 here instead of dereferencing a null
        // projector.
        return projector ? projector->CallbackMessage(code, data, size) : -1;
    }
    void SetServerControl(bool value) { m_bSupportedServerControl = value; }
    void SetRetry(bool value) { m_reconnect.bRetryConnection = value; }
    // Sends are split into chunks of `bytes`, with `sleep` ms between them.
    // PicturesArePacedOnlyWhileAudioRuns shows 8192 and 5 splitting 20000 bytes into 8192, 8192
    // and 3616, with 10 ms from the first send to the third.
    void SetDivide(int bytes, int sleep)
    {
        m_nDivideBytes = bytes;
        m_nDivideSleep = sleep;
    }
    // Checks the reply to whatever command GetDisconnectCommand reports as pending. The time-out
    // tests expect true once and false on the next call.
    bool ReplyOverdue() { return IsDisconnectReplyOverdue(GetDisconnectCommand()); }
    int Common(std::vector<uint8_t> bytes)
    {
        // The qualified call skips virtual dispatch, so the network class's analysis runs even
        // where a subclass overrides AnalyzeVaskData. The data is always passed as not from UDP.
        return CVaskProjectionClientNetwork::AnalyzeVaskData(bytes.data(), static_cast<int>(bytes.size()), false);
    }
};

// A client whose generation analysis is the common one: the multi-user
// analysis refuses every message without the manager's user list, which
// these owners do not have.
class CommonAnalysisClient : public ChannelClient {
public:
    // Sends every analysis, whether from UDP or TCP, to the common one, so NotifyMessage datagrams
    // reach the common handler.
    int AnalyzeVaskData(unsigned char* data, int length, bool udp) override
    {
        return CVaskProjectionClientNetwork::AnalyzeVaskData(data, length, udp);
    }
};

// A client whose picture or sound channel is a socket the test made.
class GivenChannelClient : public ChannelClient {
public:
    // Installs a socket the test made as the picture or sound channel and sets its connecting
    // flag, without StartPCon. From here the client owns the descriptor and closes it on stop.
    void Give(int fd, bool audio)
    {
        (audio ? m_nPconAudioSocket : m_nPconPictureSocket) = fd;
        (audio ? m_bConnectingPconAudio : m_bConnectingPconPicture) = true;
    }
};

// A loopback connection whose far end never reads, with small buffers, so
// a large send on the near end soon blocks.
struct UnreadConnection {
    int near = -1;
    int far = -1;

    // The 16 KiB receive buffer is set on the listener before listen, so the accepted socket
    // inherits it. The zeroed port lets the kernel pick one, and getsockname reads it back for
    // connect. If any step fails, near or far stays -1, and callers check far.
    explicit UnreadConnection(const std::string& address)
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 16 * 1024;
        ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &at.sin_addr);
        socklen_t length = sizeof at;
        // The chain stops at the first failing call, and the listener is closed on every path.
        // Only the accepted far end and the near end live on.
        if (::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) == 0) {
            near = ::socket(AF_INET, SOCK_STREAM, 0);
            ::setsockopt(near, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
            if (::connect(near, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0)
                far = ::accept(listener, nullptr, nullptr);
        }
        ::close(listener);
    }
    // Only the far end is released here: the near end is handed to a client, which closes it.
    ~UnreadConnection() { ResetFarEnd(); }
    // Bytes written on the near end and not yet taken by the far end.
    int Unsent() const
    {
        int count = 0;
        // SIOCOUTQ gives the bytes still in the near end's send queue. Failure gives -1, which the
        // blocking test never treats as settled because it needs a positive count.
        return ::ioctl(near, SIOCOUTQ, &count) == 0 ? count : -1;
    }
    // Releases a send that nothing else ended.
    void ResetFarEnd()
    {
        if (far < 0)
            return;
        // A zero linger makes close send a reset and drop queued data. Any send still blocked on
        // the near end then fails instead of waiting for a reader.
        linger abort{1, 0};
        ::setsockopt(far, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(far);
        far = -1;
    }
};

// Builds an initialised client tied to the owners' projector and manager, so the owners should
// outlive it.
std::unique_ptr<ChannelClient> MakeChannelClient(SessionOwners& owners)
{
    auto client = std::make_unique<ChannelClient>();
    client->Initialize();
    client->SetProjector(&owners.projector, &owners.manager);
    return client;
}

// Standard reflected CRC-32 with polynomial 0xEDB88320, all-ones start and final inversion,
// computed bit by bit. It can be compared with the peer's "%08x" crc text. An empty input gives 0.
uint32_t Crc32(const uint8_t* data, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Lower-case hex, high nibble first, two characters per byte: {0x1A, 0x05} gives "1a05", and no
// bytes give "".
std::string Hex(const uint8_t* data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

// Deterministic bytes so the expected CRC can be rebuilt: byte i is (7i + seed) mod 256. Seed 3
// gives 3, 10, 17, … and wraps after 255.
std::vector<uint8_t> Pattern(int length, int seed)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 7 + seed) & 0xFF);
    return bytes;
}

// Splits on any run of whitespace; an empty line gives no parts.
std::vector<std::string> Split(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> parts;
    for (std::string part; in >> part;)
        parts.push_back(part);
    return parts;
}

// PCON lines of the peer: channel -> {count, crc, first 36 bytes}.
struct ChannelReport {
    int count = 0;
    std::string crc;
    std::string first;
};
// Asks the peer for its channel lines and reads at most eight, stopping at a PCON-END line or when
// no line comes. Field 2 is the channel, 3 the byte count, 4 the crc and 5 the first bytes in hex.
// A line with third field 0 and fourth 20036 becomes channels[0].count == 20036.
std::map<int, ChannelReport> ReportChannels(SessionPeer& peer)
{
    std::map<int, ChannelReport> channels;
    peer.Send("pcon PJ");
    for (int i = 0; i < 8; ++i) {
        auto line = peer.WaitFor("PCON");
        if (!line || line->rfind("PCON-END", 0) == 0)
            break;
        auto parts = Split(*line);
        channels[std::stoi(parts[2])] = {std::stoi(parts[3]), parts[4], parts[5]};
    }
    return channels;
}

// Asks the peer for its channel counts until `complete` holds for them.
template <typename Complete>
std::map<int, ChannelReport> ChannelsOnceComplete(SessionPeer& peer, Complete complete)
{
    std::map<int, ChannelReport> channels;
    // The result of WaitUntil is ignored, and the last report is returned even when it never
    // became complete. The assertions that follow then show what was missing.
    WaitUntil(
        [&] {
            channels = ReportChannels(peer);
            return complete(channels);
        },
        kWaitLimit, [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    return channels;
}

// A projector message: header, then optionally a 48-byte block with the
// given bytes from block byte 4, then an extension section.
std::vector<uint8_t> Msg(const std::string& projector, uint32_t id, std::optional<std::vector<uint8_t>> block = {},
                         const std::vector<uint8_t>& ext = {})
{
    // Body layout: 48-byte block, with byte 1 set to 1 only when an extension follows and the
    // caller's bytes placed from byte 4. The extension is a 4-byte little-endian size followed by
    // its bytes. Without a block the body is empty and the length field stays 0.
    std::vector<uint8_t> body;
    if (block) {
        body.assign(48, 0);
        body[1] = ext.empty() ? 0 : 1;
        // At most 44 bytes fit between block byte 4 and byte 47; longer input is cut off.
        std::copy(block->begin(), block->begin() + std::min<size_t>(block->size(), 44), body.begin() + 4);
        if (!ext.empty()) {
            const uint32_t total = static_cast<uint32_t>(ext.size());
            for (int shift = 0; shift < 32; shift += 8)
                body.push_back(static_cast<uint8_t>(total >> shift));
            body.insert(body.end(), ext.begin(), ext.end());
        }
    }
    // PeerMessage's header carries length 0. Bytes 16–19 are then rewritten little-endian with the
    // body size: a bare block gives 30 00 00 00 for 48.
    std::vector<uint8_t> bytes = PeerMessage(projector, id, 0);
    const uint32_t length = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i)
        bytes[16 + i] = static_cast<uint8_t>(length >> (8 * i));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// Appends little-endian: 0x1234 appends 34 12 00 00.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// Id–length–value element with both words little-endian: Element(20, U32(1)) is 12 bytes, 14 00 00
// 00 04 00 00 00 01 00 00 00.
std::vector<uint8_t> Element(uint32_t id, const std::vector<uint8_t>& value)
{
    std::vector<uint8_t> out;
    PutU32(out, id);
    PutU32(out, static_cast<uint32_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

std::vector<uint8_t> U32(uint32_t value)
{
    std::vector<uint8_t> out;
    PutU32(out, value);
    return out;
}

// Element 19 nests five 12-byte elements, ids 20–24, each holding one 32-bit value. That is a
// 60-byte value and a 68-byte element.
std::vector<uint8_t> FcnElement()
{
    std::vector<uint8_t> value;
    for (auto [id, v] : {std::pair{20u, 1u}, {21u, 2u}, {22u, 3u}, {23u, 4500u}, {24u, 2u}}) {
        auto element = Element(id, U32(v));
        value.insert(value.end(), element.begin(), element.end());
    }
    return Element(19, value);
}

// Element 41: a zero 32-bit word followed by the 16-byte block, so a 20-byte value and a 28-byte
// element.
std::vector<uint8_t> PinElement(const uint8_t* block16)
{
    std::vector<uint8_t> value = U32(0);
    value.insert(value.end(), block16, block16 + 16);
    return Element(41, value);
}

// Reads what the far end of a pair holds within a short real wait.
std::vector<uint8_t> ReadAll(int fd, size_t expected)
{
    // Collects until `expected` bytes arrive, five seconds pass with nothing readable, or recv
    // reports end or error. It may return fewer bytes, which then fail the hex comparison.
    std::vector<uint8_t> bytes;
    while (bytes.size() < expected && WaitReadable(fd, std::chrono::seconds(5))) {
        uint8_t buffer[4096];
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return bytes;
}

// Decodes two characters per byte; a trailing odd character is dropped, and a non-hex pair makes
// stoi throw.
std::vector<uint8_t> FromHex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// ---------------------------------------------------------------- socket seam for channels

struct ChannelScript {
    // Shared between the test thread and the sockets' callers. The mutex guards the vectors and
    // the error queue, while maxSend and connectError are atomics read without it.
    std::mutex mutex;
    std::vector<int> sendSizes;
    std::vector<uint64_t> sendTicks;
    std::deque<int> sendErrors;
    std::atomic<int> maxSend{0};
    std::atomic<int> connectError{0};
};

class ChannelSocket : public CWQSSocketNormal {
public:
    explicit ChannelSocket(ChannelScript& script) : m_script(script) {}
    // Each call records its tick first. A queued error is used up, recorded as size -1 and
    // returned as -1 before any byte goes out. Otherwise the length is capped to maxSend when that
    // is positive, so callers see short sends and must loop.
    int send(int fd, const char* data, int length, int flags) override
    {
        {
            std::lock_guard lock(m_script.mutex);
            m_script.sendTicks.push_back(CToolMac::GetTickCount());
            if (!m_script.sendErrors.empty()) {
                m_error = m_script.sendErrors.front();
                m_script.sendErrors.pop_front();
                m_script.sendSizes.push_back(-1);
                return -1;
            }
        }
        // With maxSend 7000, a 20000-byte picture leaves as 7000, 7000 and 6000 across three
        // calls.
        const int limit = m_script.maxSend.load();
        const int result = CWQSSocketNormal::send(fd, data, limit > 0 ? std::min(limit, length) : length, flags);
        std::lock_guard lock(m_script.mutex);
        m_script.sendSizes.push_back(result);
        // Clearing the injected error lets GetLastError fall back to the real socket's error after
        // a real send.
        m_error = 0;
        return result;
    }
    int connect(int fd, const sockaddr* address, int length, encrypt_info* encryption, unsigned char* identifier,
                int identifierLength) override
    {
        // A non-zero injected error fails every connect before the real socket is touched.
        const int injected = m_script.connectError.load();
        if (injected) {
            m_error = injected;
            return -1;
        }
        return CWQSSocketNormal::connect(fd, address, length, encryption, identifier, identifierLength);
    }
    // An injected error takes precedence over the real socket's last error.
    int GetLastError() override { return m_error ? m_error : CWQSSocketNormal::GetLastError(); }

private:
    ChannelScript& m_script;
    int m_error = 0;
};

// While it lives, every network socket the engine makes through the factory is a ChannelSocket
// sharing one script. The destructor removes the factory again.
class ChannelSeam : public WqsSocketFactoryForTesting {
public:
    ChannelSeam() { InstallSocketForTesting(this); }
    ~ChannelSeam() override { InstallSocketForTesting(nullptr); }
    CWQSSocketWrapping* MakeNetworkSocket(WQS_PROTOCOL) override { return new ChannelSocket(script); }
    ChannelScript script;
};

// JSON fragment for the peer's projector entry; `pcon_identifier` says whether the peer expects
// the 36-byte identifier at the start of each channel.
std::string PconExtra(bool identifier)
{
    return std::string("\"udp_port\": null, \"pcon\": true, \"pcon_identifier\": ") + (identifier ? "true" : "false");
}

} // namespace

// ---------------------------------------------------------------- channels

TEST(SessionChannels, IdentifierGoesFirstOnEachChannelAndTheDataArrivesWhole)
{
    // Each test takes its own numbered addresses from the run's loopback block, so its peer and
    // client do not meet another test's.
    const std::string pc = RunAddress(21), pj = RunAddress(22);
    SessionPeer peer({{"PJ", pj, PconExtra(true)}});
    SessionOwners owners(pc, pj);
    owners.projector.audioSending = true;
    auto client = MakeChannelClient(owners);
    // Chunks of 8192 with no pause, so the 20000-byte picture leaves in several sends that the
    // peer must join.
    client->SetDivide(8192, 0);

    PlaceConnectStatus(*client, VaskClientStatus::Connected); // the channels open in a session
    ASSERT_EQ(client->StartPCon(true), 0);
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::PconConnecting);
    EXPECT_TRUE(client->IsConnectingPconPicture());
    EXPECT_TRUE(client->IsConnectingPconAudio());
    // Starting with sound makes the projector's audio state be forced to update exactly once.
    EXPECT_EQ(owners.projector.forcedAudioUpdates.load(), 1);

    const auto picture = Pattern(20000, 3);
    const auto audio = Pattern(1000, 9);
    EXPECT_EQ(client->SendPconPictureData(picture.data(), 20000), 0);
    EXPECT_EQ(client->SendPconAudioData(audio.data(), 1000), 0);

    // The identifier carries the computer's address bytes reversed.
    in_addr address{};
    inet_pton(AF_INET, pc.c_str(), &address);
    const auto* raw = reinterpret_cast<const uint8_t*>(&address.s_addr);
    // s_addr is in network order, so raw[0] is the first octet: a.b.c.d becomes the hex of d, c,
    // b, a.
    const std::string reversed = Hex(std::vector<uint8_t>{raw[3], raw[2], raw[1], raw[0]}.data(), 4);

    auto channels = ChannelsOnceComplete(peer, [](auto& report) {
        // Each count is the 36-byte identifier plus the data: 20036 for the picture and 1036 for
        // the sound.
        return report.size() == 2 && report[0].count == 36 + 20000 && report[1].count == 36 + 1000;
    });
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0].count, 36 + 20000);
    EXPECT_EQ(channels[1].count, 36 + 1000);
    // `first` holds 36 bytes as 72 hex characters. Characters 56–57 are byte 28 (00 for the
    // picture channel, 01 for sound), and 58–65 are bytes 29–32, the reversed address.
    EXPECT_EQ(channels[0].first.substr(56, 2), "00");
    EXPECT_EQ(channels[1].first.substr(56, 2), "01");
    EXPECT_EQ(channels[0].first.substr(58, 8), reversed);
    // The peer's CRC covers the whole stream, identifier included, so the expected value is
    // computed over identifier plus picture.
    std::vector<uint8_t> whole = FromHex(channels[0].first);
    whole.insert(whole.end(), picture.begin(), picture.end());
    char crc[9];
    snprintf(crc, sizeof crc, "%08x", Crc32(whole.data(), whole.size()));
    EXPECT_EQ(channels[0].crc, crc);

    // Stopping clears both connecting flags and sets the picture socket back to -1.
    client->StopPCon();
    EXPECT_FALSE(client->IsConnectingPconPicture());
    EXPECT_FALSE(client->IsConnectingPconAudio());
    EXPECT_EQ(client->GetPconPictureSocket(), -1);
}

TEST(SessionChannels, NoIdentifierWhenNotAskedAndNoAudioChannelWithoutAudio)
{
    const std::string pc = RunAddress(23), pj = RunAddress(24);
    SessionPeer peer({{"PJ", pj, PconExtra(false)}});
    SessionOwners owners(pc, pj);
    auto client = MakeChannelClient(owners);

    PlaceConnectStatus(*client, VaskClientStatus::Connected); // the channels open in a session
    ASSERT_EQ(client->StartPCon(false), 0);
    EXPECT_TRUE(client->IsConnectingPconPicture());
    EXPECT_FALSE(client->IsConnectingPconAudio());
    EXPECT_EQ(client->GetPconAudioSocket(), -1);
    const auto picture = Pattern(100, 1);
    EXPECT_EQ(client->SendPconPictureData(picture.data(), 100), 0);
    auto channels = ChannelsOnceComplete(peer, [](auto& report) { return !report.empty() && report[0].count >= 100; });
    ASSERT_EQ(channels.size(), 1u);
    // Without the identifier the count is exactly the data, and the first 36 bytes are the pattern
    // itself.
    EXPECT_EQ(channels[0].count, 100);
    EXPECT_EQ(channels[0].first, Hex(picture.data(), 36));
}

TEST(SessionChannels, WhileDisconnectingNothingOpensButStatusAndPenForwardingGoOn)
{
    SessionOwners owners(RunAddress(25), RunAddress(26));
    owners.projector.audioSending = true;
    owners.projector.allowFCN = true;
    owners.manager.translater = reinterpret_cast<IFCNTranslater*>(&owners);
    auto client = MakeChannelClient(owners);
    // With the disconnect flag set, StartPCon still returns 0 and reports PconConnecting but opens
    // neither socket. The interactive flag is set and StartFCN is still called on the projector.
    client->SetDisconnectFlag(1);

    PlaceConnectStatus(*client, VaskClientStatus::Connected); // the channels open in a session
    EXPECT_EQ(client->StartPCon(true), 0);
    EXPECT_EQ(client->GetConnectStatus(), VaskClientStatus::PconConnecting);
    EXPECT_EQ(client->GetPconPictureSocket(), -1);
    EXPECT_EQ(client->GetPconAudioSocket(), -1);
    EXPECT_TRUE(client->IsConnecctingPconInteractiveFlg());
    const auto calls = owners.projector.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "StartFCN"), calls.end());
}

TEST(SessionChannels, StopAudioOnAClosedChannelRederivesTheAudioFlagOnce)
{
    SessionOwners owners(RunAddress(27), RunAddress(28));
    auto client = MakeChannelClient(owners);
    // Only the change caused by StopPConAudio on a never-opened channel is counted: exactly one
    // update.
    const int before = owners.projector.audioUpdates.load();
    client->StopPConAudio();
    EXPECT_EQ(owners.projector.audioUpdates.load(), before + 1);
}

TEST(SessionChannels, DongleKindSendsTheIdentifierWithTheConnectCall)
{
    NiceMock<MockMartenDongle> dongle;
    // The global dongle instance and find mode are swapped for this test and restored at its end.
    // With connect mode 3, the picture channel's 36-byte identifier goes to ConnectImagePcon, and
    // no SendImagePcon happens while starting.
    CMartenDongle* previous = CMartenDongle::instance.exchange(&dongle);
    const int previousMode = CMartenDongle::m_nFindMode.exchange(3);
    SessionOwners owners(RunAddress(29), RunAddress(30));
    owners.manager.connectMode = 3;
    std::vector<uint8_t> identifier;
    EXPECT_CALL(dongle, ConnectImagePcon(_, 36)).WillOnce([&](unsigned char* bytes, int length) {
        identifier.assign(bytes, bytes + length);
        return 0;
    });
    EXPECT_CALL(dongle, SendImagePcon(_, _, _)).Times(0);
    {
        auto client = MakeChannelClient(owners);
        EXPECT_EQ(client->StartPConPicture(true), 0);
        EXPECT_TRUE(client->IsConnectingPconPictureFlg());
        ASSERT_EQ(identifier.size(), 36u);
        // Byte 28 is the channel byte, 0 for pictures, as in the loopback identifier test.
        EXPECT_EQ(identifier[28], 0);
        client->StopPCon();
    }
    CMartenDongle::instance = previous;
    CMartenDongle::m_nFindMode = previousMode;
}

TEST(SessionChannels, PicturesArePacedOnlyWhileAudioRuns)
{
    // Declared first: goes after the client's channel threads that read it.
    lumora::test::OwnedClock engineClock;
    const std::string pc = RunAddress(31), pj = RunAddress(32);
    SessionPeer peer({{"PJ", pj, PconExtra(false)}});
    SessionOwners owners(pc, pj);
    auto client = MakeChannelClient(owners);
    // The channel opens before the seam and the manual clock are installed; the later sends are
    // still counted by the seam.
    ASSERT_EQ(client->StartPConPicture(false), 0);
    client->SetDivide(8192, 5);
    ChannelSeam seam;
    engineClock.Install<lumora::platform::ManualClock>();
    const auto picture = Pattern(20000, 5);

    owners.projector.audioSending = true;
    EXPECT_EQ(client->SendPconPictureData(picture.data(), 20000), 0);
    {
        std::lock_guard lock(seam.script.mutex);
        // The 20000 bytes leave in 8192-byte chunks, 8192 + 8192 + 3616, with one 5 ms pause
        // between neighbours. So the first and third ticks differ by 10.
        EXPECT_EQ(seam.script.sendSizes, (std::vector<int>{8192, 8192, 3616}));
        ASSERT_EQ(seam.script.sendTicks.size(), 3u);
        EXPECT_EQ(seam.script.sendTicks[2] - seam.script.sendTicks[0], 10u); // two pauses of 5 ms
        seam.script.sendSizes.clear();
        seam.script.sendTicks.clear();
    }
    // With sound off, the division is not applied and the picture goes out in one send.
    owners.projector.audioSending = false;
    EXPECT_EQ(client->SendPconPictureData(picture.data(), 20000), 0);
    {
        std::lock_guard lock(seam.script.mutex);
        EXPECT_EQ(seam.script.sendSizes, (std::vector<int>{20000}));
        seam.script.sendSizes.clear();
    }
    // A shortened send goes on with the rest.
    seam.script.maxSend = 7000;
    EXPECT_EQ(client->SendPconPictureData(picture.data(), 20000), 0);
    {
        std::lock_guard lock(seam.script.mutex);
        EXPECT_EQ(seam.script.sendSizes, (std::vector<int>{7000, 7000, 6000}));
    }
    // No identifier was asked for, so the peer's total is exactly three 20000-byte pictures, and
    // the CRC is over three copies in order.
    auto channels = ChannelsOnceComplete(peer, [](auto& report) { return !report.empty() && report[0].count >= 60000; });
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].count, 60000);
    std::vector<uint8_t> all;
    for (int i = 0; i < 3; ++i)
        all.insert(all.end(), picture.begin(), picture.end());
    char crc[9];
    snprintf(crc, sizeof crc, "%08x", Crc32(all.data(), all.size()));
    EXPECT_EQ(channels[0].crc, crc);
}

TEST(SessionChannels, SendErrorsAndShortAudioSends)
{
    const std::string pc = RunAddress(33), pj = RunAddress(34);
    SessionPeer peer({{"PJ", pj, PconExtra(false)}});
    SessionOwners owners(pc, pj);
    owners.projector.audioSending = true;
    auto client = MakeChannelClient(owners);
    PlaceConnectStatus(*client, VaskClientStatus::Connected); // the channels open in a session
    ASSERT_EQ(client->StartPCon(false), 0);
    ChannelSeam seam;
    const auto data = Pattern(1000, 2);

    // ECONNRESET and EPIPE are expected to give 1, ETIMEDOUT and EHOSTUNREACH 12, the same on both
    // channels. Each injected error is used up by one send.
    const struct {
        int error;
        int result;
    } cases[] = {{ECONNRESET, 1}, {EPIPE, 1}, {ETIMEDOUT, 12}, {EHOSTUNREACH, 12}};
    for (const auto& c : cases) {
        seam.script.sendErrors.push_back(c.error);
        EXPECT_EQ(client->SendPconPictureData(data.data(), 1000), c.result) << c.error;
        seam.script.sendErrors.push_back(c.error);
        EXPECT_EQ(client->SendPconAudioData(data.data(), 1000), c.result) << c.error;
    }
    // A null buffer or a zero length is refused with -2, and no send is attempted or recorded.
    EXPECT_EQ(client->SendPconAudioData(nullptr, 10), -2);
    EXPECT_EQ(client->SendPconPictureData(data.data(), 0), -2);

    seam.script.maxSend = 300;
    // Sound capped at 300 per send leaves as 300, 300, 300 and 100; only the last four recorded
    // sizes are compared.
    EXPECT_EQ(client->SendPconAudioData(data.data(), 1000), 0);
    {
        std::lock_guard lock(seam.script.mutex);
        const std::vector<int> tail(seam.script.sendSizes.end() - 4, seam.script.sendSizes.end());
        EXPECT_EQ(tail, (std::vector<int>{300, 300, 300, 100}));
    }
    // The injected failures sent nothing, so the peer's sound count is exactly the one 1000-byte
    // send.
    auto channels = ChannelsOnceComplete(peer, [](auto& report) { return report.size() >= 2 && report[1].count >= 1000; });
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[1].count, 1000);
    client->StopPCon();
    // Once stopped, both channels refuse data with -1.
    EXPECT_EQ(client->SendPconPictureData(data.data(), 1000), -1);
    EXPECT_EQ(client->SendPconAudioData(data.data(), 1000), -1);
}

// On Linux closing a socket does not wake a send blocked on it: each channel
// is shut down when it stops or is aborted, so a send to a projector that no
// longer reads ends at once, with the connection lost.
TEST(SessionChannels, EndingAChannelEndsASendBlockedOnAProjectorThatStoppedReading)
{
    const std::string pc = RunAddress(37), pj = RunAddress(38);
    // All four combinations reuse the same two addresses, with fresh owners, client and connection
    // in each round.
    for (const bool audio : {false, true}) {
        for (const bool abortFirst : {false, true}) {
            SCOPED_TRACE(std::string(audio ? "sound" : "pictures") + (abortFirst ? ", aborted" : ", stopped"));
            SessionOwners owners(pc, pj);
            auto client = std::make_unique<GivenChannelClient>();
            client->Initialize();
            client->SetProjector(&owners.projector, &owners.manager);
            UnreadConnection connection(pj);
            ASSERT_GE(connection.far, 0);
            client->Give(connection.near, audio); // the client closes it

            constexpr int kRunning = -1000;
            std::atomic<int> result{kRunning};
            // 8 MiB is far more than two 16 KiB buffers can hold, so the send blocks until the
            // channel is ended.
            const auto data = Pattern(8 * 1024 * 1024, 5);
            std::thread sender([&] {
                const int length = static_cast<int>(data.size());
                result = audio ? client->SendPconAudioData(data.data(), length)
                               : client->SendPconPictureData(data.data(), length);
            });
            // Blocked: the far end's window and the near end's buffer are
            // full, and what waits to leave no longer grows.
            int previous = -1;
            // Settled means a positive send queue that did not change between two polls 50 ms
            // apart, that is, nothing more leaves.
            EXPECT_TRUE(WaitUntil(
                [&] {
                    const int now = connection.Unsent();
                    const bool settled = now > 0 && now == previous;
                    previous = now;
                    return settled;
                },
                std::chrono::seconds(20), [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }));
            // Still running here shows the send is really blocked, so the result below comes from
            // ending the channel.
            EXPECT_EQ(result.load(), kRunning);

            // Either shutting down the one channel or stopping both must wake the sender with 1
            // within ten seconds.
            if (abortFirst) {
                if (audio)
                    client->ShutdownPConAudio();
                else
                    client->ShutdownPConPicture();
            } else {
                client->StopPCon();
            }
            EXPECT_TRUE(WaitUntil([&] { return result.load() != kRunning; }, std::chrono::seconds(10)));
            // The far end is reset only after the result is in, so the wake-up is shown to come
            // from ending the channel alone.
            connection.ResetFarEnd();
            sender.join();
            EXPECT_EQ(result.load(), 1);
            // After an abort, a stop still has to close the socket and set it to -1.
            client->StopPCon();
            EXPECT_EQ(audio ? client->GetPconAudioSocket() : client->GetPconPictureSocket(), -1);
        }
    }
}

TEST(SessionChannels, UnreachableHostAtConnectStillMarksTheChannelOpen)
{
    SessionOwners owners(RunAddress(35), RunAddress(36));
    auto client = MakeChannelClient(owners);
    ChannelSeam seam;
    // EHOSTUNREACH at connect still gives 0 with the channel marked open.
    seam.script.connectError = EHOSTUNREACH;
    EXPECT_EQ(client->StartPConPicture(false), 0);
    EXPECT_TRUE(client->IsConnectingPconPicture());
    client->StopPCon();
    seam.script.connectError = ECONNREFUSED;
    // ECONNREFUSED gives -4 and clears the connecting flag, but the socket stays allocated until
    // StopPCon.
    EXPECT_EQ(client->StartPConPicture(false), -4);
    EXPECT_FALSE(client->IsConnectingPconPictureFlg());
    EXPECT_NE(client->GetPconPictureSocket(), -1); // kept until stopped
    client->StopPCon();
}

// ---------------------------------------------------------------- senders

namespace {

std::string AddressHex(const std::string& text)
{
    // Network order kept, so a.b.c.d gives the hex of a, b, c, d, unlike the reversed channel
    // identifier.
    in_addr address{};
    inet_pton(AF_INET, text.c_str(), &address);
    return Hex(reinterpret_cast<const uint8_t*>(&address.s_addr), 4);
}

// Header (magic, version, sender, id, length) then the block, as hex.
std::string Expected(const std::string& pc, uint32_t id, const std::string& blockFrom4)
{
    // Little-endian hex of a 32-bit value.
    auto le = [](uint32_t v) { return Hex(reinterpret_cast<const uint8_t*>(&v), 4); };
    // Header: a fixed 8-byte prefix, the sender's address, the id and a length, 20 bytes in all.
    // Expected(pc, 6, "") is 40 hex characters, matching Take(20).
    std::string text = "54514c5330313030" + AddressHex(pc) + le(id);
    if (blockFrom4.empty())
        return text + le(0);
    // The block's first four bytes are zero and the caller's bytes start at byte 4. Padding to 96
    // characters makes 48 bytes, so a message with a block is 68 bytes.
    std::string block = "00000000" + blockFrom4;
    block.resize(96, '0');
    return text + le(48) + block;
}

struct PairClient {
    // The control socket is the near end of a loopback pair, and Take reads what arrived at the
    // far end. Members are built in declaration order, pair, owners, client, and the client is
    // destroyed first.
    explicit PairClient(const std::string& pc, const std::string& pj) : owners(pc, pj)
    {
        client = MakeChannelClient(owners);
        client->AssignVaskSocket(pair.near);
    }
    std::string Take(size_t length) { auto bytes = ReadAll(pair.far, length); return Hex(bytes.data(), bytes.size()); }
    LoopbackPair pair;
    SessionOwners owners;
    std::unique_ptr<ChannelClient> client;
};

} // namespace

TEST(SessionCommands, SentCommandsMatchTheProtocolTables)
{
    const std::string pc = RunAddress(41), pj = RunAddress(42);
    PairClient c(pc, pj);
    const std::string address = AddressHex(pc);

    // A disconnect is a bare header with id 6, and the client records 6 as the pending command.
    EXPECT_EQ(c.client->SendVaskDisconnect(), 0);
    EXPECT_EQ(c.Take(20), Expected(pc, 6, ""));
    EXPECT_EQ(c.client->GetDisconnectCommand(), 6);

    // Only 1 puts 0200 after the address and c364; 0 and 2 both give 0000.
    EXPECT_EQ(c.client->SendReqMovie(1), 0);
    EXPECT_EQ(c.Take(68), Expected(pc, 19, address + "c364" + "0200"));
    EXPECT_EQ(c.client->SendReqMovie(0), 0);
    EXPECT_EQ(c.Take(68), Expected(pc, 19, address + "c364" + "0000"));
    EXPECT_EQ(c.client->SendReqMovie(2), 0);
    EXPECT_EQ(c.Take(68), Expected(pc, 19, address + "c364" + "0000"));

    // Mode 0 sends four zero bytes, the address, c364 and the value little-endian (0x1234 as
    // 3412). Mode 2 sends only 02 at block byte 4.
    EXPECT_EQ(c.client->SendVSFControl(0, 0x1234), 0);
    EXPECT_EQ(c.Take(68), Expected(pc, 23, "00000000" + address + "c364" + "3412"));
    EXPECT_EQ(c.client->SendVSFControl(2, 0x1234), 0);
    EXPECT_EQ(c.Take(68), Expected(pc, 23, "02"));

    // true sends header-only id 26, false id 31.
    EXPECT_EQ(c.client->SendGetClientResolution(true), 0);
    EXPECT_EQ(c.Take(20), Expected(pc, 26, ""));
    EXPECT_EQ(c.client->SendGetClientResolution(false), 0);
    EXPECT_EQ(c.Take(20), Expected(pc, 31, ""));

    // The value's low byte goes to block byte 4: 0x2A gives 2a.
    EXPECT_EQ(c.client->SendUpdateClientResolution(0x2A), 0);
    EXPECT_EQ(c.Take(68), Expected(pc, 28, "2a"));
}

TEST(SessionCommands, PenForwardingRequestIsDecodedByThePeerForEachKind)
{
    const std::string pc = RunAddress(43), pj = RunAddress(44);
    SessionPeer peer({{"PJ", pj, "\"udp_port\": null"}});
    SessionOwners owners(pc, pj);
    // The decoded request below is expected to show conn 2 and port 4500, the values placed in
    // useFCN[1] and useFCN[3]. The record's six unique bytes appear as record_id 010203040506.
    owners.projector.useFCN[0] = 1;
    owners.projector.useFCN[1] = 2;
    owners.projector.useFCN[2] = 0;
    owners.projector.useFCN[3] = 4500;
    const uint8_t unique[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(owners.projector.record.m_ucUniqueInfo, unique, 6);
    auto client = std::make_unique<ChannelClient>();
    client->Initialize();
    client->SetProjector(&owners.projector, &owners.manager);
    client->SetConnectFlag(true, false);
    // A plain TCP connection to the peer's PJ port becomes the control socket, so the peer decodes
    // what StartFwdPenData sends.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(peer.Port("PJ")));
    inet_pton(AF_INET, pj.c_str(), &where.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    client->AssignVaskSocket(fd);

    // The first two key bytes are set and the other fourteen are zero.
    unsigned char key[16] = {0x11, 0x22};
    // Kinds 1, 2 and 3 must show types 2, 1 and 3. For 0 and 7, mapped is 0 and the type is not
    // checked.
    for (auto [kind, mapped] : {std::pair{1, 2}, {2, 1}, {3, 3}, {0, 0}, {7, 0}}) {
        EXPECT_EQ(client->StartFwdPenData(kind, key), 0);
        // Each send stamps its start time; a failed send leaves it 0, as
        // FailedSendsGiveTheirResults shows.
        EXPECT_NE(client->GetStartFwdPenDataTime(), 0u);
        auto line = peer.WaitFor("DECODED PJ 34");
        ASSERT_TRUE(line) << kind;
        EXPECT_THAT(*line, ::testing::HasSubstr("records=1 ext=1 zero_block=1 record_id=010203040506 record_value=" + pj));
        EXPECT_THAT(*line, ::testing::HasSubstr("\"conn\":2"));
        EXPECT_THAT(*line, ::testing::HasSubstr("\"port\":4500"));
        if (mapped) {
            EXPECT_THAT(*line, ::testing::HasSubstr("\"type\":" + std::to_string(mapped))) << kind;
        }
    }
    // A disconnecting manager does not make StartFwdPenData fail.
    owners.manager.disconnecting = true;
    EXPECT_EQ(client->StartFwdPenData(1, key), 0);
    client->CloseVaskSocket();
}

TEST(SessionCommands, FailedSendsGiveTheirResults)
{
    SessionOwners owners(RunAddress(45), RunAddress(46));
    auto client = MakeChannelClient(owners); // no control socket: the send gives -11
    // Without a control socket, movie, VSF and resolution sends give -4, while disconnect and pen
    // start give -11.
    EXPECT_EQ(client->SendReqMovie(1), -4);
    EXPECT_EQ(client->SendVSFControl(0, 1), -4);
    EXPECT_EQ(client->SendUpdateClientResolution(1), -4);
    EXPECT_EQ(client->SendGetClientResolution(true), -4);
    EXPECT_EQ(client->SendVaskDisconnect(), -11);
    EXPECT_EQ(client->SendStartFwdPenData(1, nullptr), -11);
    EXPECT_EQ(client->GetStartFwdPenDataTime(), 0u);
    owners.projector.hasRecord = false;
    // With no projector record, -5 is returned for both before any socket is looked at.
    EXPECT_EQ(client->SendReqMovie(1), -5);
    EXPECT_EQ(client->SendStartFwdPenData(1, nullptr), -5);
}

// ---------------------------------------------------------------- time-outs

// A pending command stamped at the engine's first tick reads 1 (0 means
// none), so its time-out would end a millisecond late. The engine clock's
// base is taken on the first tick asked for, in whichever test runs first:
// it is taken here if no test took it yet, and the clock steps past it.
static void StepPastTheFirstTick(lumora::platform::ManualClock& clock)
{
    // Takes the clock's base if no earlier test did. Advancing one second puts every later stamp
    // well above 1.
    CToolMac::GetTickCount();
    clock.Advance(1000 * 1000);
}

TEST(SessionCommands, PenStartAndDisconnectTimeOutOnTheEngineClock)
{
    lumora::platform::ManualClock clock;
    ScopedEngineClock engine(clock);
    StepPastTheFirstTick(clock);
    const std::string pc = RunAddress(47), pj = RunAddress(48);
    PairClient c(pc, pj);
    // The pen start is stamped after the first tick, so its time-out is counted from a real tick
    // value.
    ASSERT_EQ(c.client->SendStartFwdPenData(1, nullptr), 0);
    // Advance takes microseconds: exactly 15 s brings no failure yet, and one more millisecond
    // does.
    clock.Advance(15000 * 1000);
    c.client->CheckVASKStatus();
    EXPECT_EQ(c.owners.projector.CountNotices(e_ConnectFailed), 0);
    clock.Advance(1000);
    c.client->CheckVASKStatus();
    // Two checks past the time-out still give one notice: the failure with -406 is posted only
    // once.
    c.client->CheckVASKStatus();
    ASSERT_EQ(c.owners.projector.CountNotices(e_ConnectFailed), 1);
    const auto info = c.owners.projector.Notices().back().ConnectRecord();
    EXPECT_EQ(info.nRetCode, -406);
    EXPECT_EQ(info.nRetCategory, 0);
    EXPECT_EQ(info.nRetCause, 0);

    // A disconnect whose send failed is still timed out.
    c.client->CloseVaskSocket();
    // The socket is closed, so the send fails, yet the disconnect is still timed from now.
    EXPECT_NE(c.client->SendVaskDisconnect(), 0);
    EXPECT_FALSE(c.client->IsDisconnectTimeout());
    // At exactly 5 s it is not timed out; 1 ms later it is, and the next call reports false again.
    clock.Advance(5000 * 1000);
    EXPECT_FALSE(c.client->IsDisconnectTimeout());
    clock.Advance(1000);
    EXPECT_TRUE(c.client->IsDisconnectTimeout());
    EXPECT_FALSE(c.client->IsDisconnectTimeout());
}

// A projector that is gone answers no disconnect: over a control connection
// it reset, or ended with everything it sent read, the reply is not waited
// for; one that only half-closed may still have its reply on the way.
TEST(SessionCommands, NoDisconnectReplyIsAwaitedFromAProjectorThatEndedTheConnection)
{
    lumora::platform::ManualClock clock;
    ScopedEngineClock engine(clock);
    // Both rounds reuse one address pair, and each round builds its own PairClient.
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "ended");
        const std::string pc = RunAddress(49), pj = RunAddress(50);
        PairClient c(pc, pj);
        ASSERT_EQ(c.client->SendVaskDisconnect(), 0);
        EXPECT_FALSE(c.client->ReplyOverdue());
        // Data left unread on a Linux socket makes close send a reset, so the request is read
        // first and a plain close is an ordinary end.
        c.Take(20); // the projector read the request: its close is no reset
        if (reset) {
            linger abort{1, 0};
            ::setsockopt(c.pair.far, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        ::close(c.pair.far);
        c.pair.far = -1;
        // POLLRDHUP waits up to ten seconds until the client's control socket sees the projector's
        // end.
        pollfd look{c.client->GetVaskSocket(), POLLRDHUP, 0};
        ASSERT_EQ(::poll(&look, 1, 10000), 1);
        // After an ordinary end, the reply stays awaited until the client itself reads the end
        // through ReceiveVaskData.
        if (!reset) {
            EXPECT_FALSE(c.client->ReplyOverdue()) << "what the projector sent is not read yet";
            c.client->SetConnectFlag(true, false);
            c.client->ReceiveVaskData(); // reads the end
        } else {
            // After a reset, the test waits until the client marks the control connection as
            // closed by the projector.
            ASSERT_TRUE(WaitUntil([&] { return c.client->IsControlClosedByProjector(); }, std::chrono::seconds(10)));
        }
        // Either way, no engine time passes before the reply is overdue, and it is reported only
        // once.
        EXPECT_TRUE(c.client->ReplyOverdue()) << "at once, with no engine time passed";
        EXPECT_FALSE(c.client->ReplyOverdue()) << "once";
    }
}

// A disconnect command whose send failed is pending as ever, but no reply
// to it can come: the wait ends at the next check. The next one that goes
// out waits for its reply again.
TEST(SessionCommands, NoDisconnectReplyIsAwaitedForACommandThatDidNotGoOut)
{
    lumora::platform::ManualClock clock;
    ScopedEngineClock engine(clock);
    StepPastTheFirstTick(clock);
    SessionOwners owners(RunAddress(53), RunAddress(54));
    auto client = MakeChannelClient(owners); // no control socket yet
    // The send fails with -11, yet command 6 is pending; with nothing sent, the first check
    // already reports it overdue.
    ASSERT_EQ(client->SendVaskDisconnect(), -11);
    EXPECT_EQ(client->GetDisconnectCommand(), 6);
    EXPECT_TRUE(client->ReplyOverdue()) << "at once, with no engine time passed";
    EXPECT_FALSE(client->ReplyOverdue()) << "once";

    // With a real socket the send succeeds, and the wait is timed again: not overdue at once,
    // overdue after kDisconnectTimeoutMs plus 1 ms.
    LoopbackPair pair;
    client->AssignVaskSocket(pair.near); // the client closes it
    ASSERT_EQ(client->SendVaskDisconnect(), 0);
    EXPECT_FALSE(client->ReplyOverdue());
    clock.Advance((CVaskProjectionClientNetwork::kDisconnectTimeoutMs + 1) * 1000);
    EXPECT_TRUE(client->ReplyOverdue());
}

// ---------------------------------------------------------------- datagrams

TEST(SessionCommands, DatagramsAreAnalysedOnlyFromTheProjectorsAddress)
{
    // No peer is made here, so the addresses already used by the disconnect-reply test are taken
    // again.
    const std::string pc = RunAddress(49), pj = RunAddress(50);
    SessionOwners owners(pc, pj);
    auto client = std::make_unique<CommonAnalysisClient>();
    client->Initialize();
    client->SetProjector(&owners.projector, &owners.manager);
    // Block bytes 0x18 and 0x01 at block byte 4 read little-endian as 0x118 = 280, the case
    // table's "16 with 280", which posts one projector-command notice.
    auto bytes = Msg(pj, 16, std::vector<uint8_t>{0x18, 0x01});
    _TRVENGINE_NMCALLBACK_COMMAND record{};
    record.size = kNmCallbackCommandSize;
    record.local.SetAddr(pc.c_str());
    record.sender.SetAddr(pj.c_str());
    record.sender.SetPort(3620, true);
    record.data = bytes.data();
    record.length = static_cast<int32_t>(bytes.size());

    // A datagram from the projector's address is analysed once. One from another address is
    // ignored but still answered 0.
    EXPECT_EQ(client->NotifyMessage(10001, &record, sizeof record), 0);
    EXPECT_EQ(owners.projector.CountNotices(e_ProjectorCommand), 1);
    record.sender.SetAddr(RunAddress(51).c_str());
    EXPECT_EQ(client->NotifyMessage(10001, &record, sizeof record), 0);
    EXPECT_EQ(owners.projector.CountNotices(e_ProjectorCommand), 1);
    // A null record gives -2, and code 10003 with a record gives 0.
    EXPECT_EQ(client->NotifyMessage(10001, nullptr, 0), -2);
    EXPECT_EQ(client->NotifyMessage(10003, &record, sizeof record), 0);
}

// ---------------------------------------------------------------- common analysis

namespace {

// One row of the analysis table: the message and status before, the expected result and status
// after, and what the one notice or projector call must show.
struct AnalysisCase {
    const char* name;
    uint32_t id;
    std::optional<std::vector<uint8_t>> block;
    VaskClientStatus statusBefore;
    int result;
    VaskClientStatus statusAfter;
    int noticeCode;     // 0: none
    int retCode;        // of a connect record
    uint32_t shortValue; // of a short record
    const char* call;   // a projector call that must have happened, or ""
};

std::vector<uint8_t> Block(std::initializer_list<std::pair<int, std::vector<uint8_t>>> fields)
{
    // Offsets are block offsets counted like Msg's, from byte 4, so offset 4 writes index 0 and
    // offset 8 index 4. Bytes not written stay zero.
    std::vector<uint8_t> block(44, 0);
    for (const auto& [offset, bytes] : fields)
        std::copy(bytes.begin(), bytes.end(), block.begin() + (offset - 4));
    return block;
}

} // namespace

TEST(SessionCommands, CommonAnalysisTable)
{
    // The count byte says 200 while only 43 bytes follow in the block, and the expected call names
    // 43.
    const std::vector<uint8_t> list200 = [] {
        std::vector<uint8_t> b(44, 0);
        b[0] = 200;
        for (int i = 1; i < 44; ++i)
            b[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        return b;
    }();
    const VaskClientStatus kSending = VaskClientStatus::Sending;
    const VaskClientStatus kPaused = VaskClientStatus::Pause;
    const VaskClientStatus kConnecting = VaskClientStatus::Connecting;
    // "24 movie state" bytes 1, 2, 0x34, 0x12 give 0x01021234: the first two bytes fill the high
    // half and the next two are read little-endian.
    const AnalysisCase cases[] = {
        {"5 outside status 4", 5, Block({{37, {2}}}), kSending, 0, kSending, 0, 0, 0, ""},
        {"8 with 3,4", 8, Block({{4, U32(3)}, {8, U32(4)}}), kSending, 0, kSending, 2, -405, 0, ""},
        {"8 with 3,5", 8, Block({{4, U32(3)}, {8, U32(5)}}), kSending, 0, kSending, 2, -403, 0, ""},
        {"36 with 3,4", 36, Block({{4, U32(3)}, {8, U32(4)}}), kSending, 0, kSending, 2, -405, 0, ""},
        {"36 with 4,3", 36, Block({{4, U32(4)}, {8, U32(3)}}), kSending, 0, kSending, 2, -403, 0, ""},
        {"9", 9, std::nullopt, kSending, 0, kSending, 2, -404, 0, ""},
        {"13", 13, std::nullopt, kSending, 0, kSending, 2, -402, 0, ""},
        {"16 with 280", 16, Block({{4, U32(280)}}), kSending, 0, kSending, 5, 0, 0, ""},
        {"16 with 281", 16, Block({{4, U32(281)}}), kSending, 0, kSending, 5, 0, 1, ""},
        {"22 resume", 22, Block({{4, U32(0)}}), kPaused, 0, kSending, 5, 0, 2, ""},
        {"22 pause", 22, Block({{4, U32(1)}}), kSending, 0, kPaused, 5, 0, 3, ""},
        {"22 other", 22, Block({{4, U32(2)}}), kSending, 0, kSending, 5, 0, 3, ""},
        {"24 movie state", 24, Block({{4, {1, 2, 0x34, 0x12}}}), kSending, 0, kSending, 10004, 0, 0x01021234, ""},
        {"27 count 200", 27, list200, kSending, 0, kSending, 0, 0, 0, "NotifyClientResolutionList 43 1 2"},
        {"29", 29, Block({{4, {7}}}), kSending, 0, kPaused, 5, 0, 3, "NotifyAcceptClientResolution 7"},
        {"30", 30, Block({{4, U32(2)}, {8, U32(9)}, {12, {5}}}), kSending, 0, kSending, 0, 0, 0, "NotifyRejectClientResolution 5 2 9"},
        {"32", 32, Block({{4, {6}}}), kSending, 0, kSending, 0, 0, 0, "NotifyClientResolution 6"},
        {"35", 35, Block({}), kSending, 0, kSending, 0, 0, 0, ""},
        {"12 ignored", 12, Block({}), kSending, 0, kSending, 0, 0, 0, ""},
        {"300 ignored", 300, Block({}), kSending, 0, kSending, 0, 0, 0, ""},
        {"16 without block", 16, std::nullopt, kSending, -2, kSending, 0, 0, 0, ""},
        {"5 in status 4 without block", 5, std::nullopt, kConnecting, -2, kConnecting, 0, 0, 0, ""},
        {"5 outside status 4 without block", 5, std::nullopt, kSending, 0, kSending, 0, 0, 0, ""},
        {"22 without block", 22, std::nullopt, kPaused, -2, kPaused, 0, 0, 0, ""},
        {"24 without block", 24, std::nullopt, kSending, -2, kSending, 0, 0, 0, ""},
        {"27 without block", 27, std::nullopt, kSending, -2, kSending, 0, 0, 0, ""},
        {"29 without block", 29, std::nullopt, kSending, -2, kSending, 0, 0, 0, ""},
        {"30 without block", 30, std::nullopt, kSending, -2, kSending, 0, 0, 0, ""},
        {"32 without block", 32, std::nullopt, kSending, -2, kSending, 0, 0, 0, ""},
    };
    // Each row gets fresh owners and client, so its notices and calls are its own.
    for (const auto& c : cases) {
        SessionOwners owners(RunAddress(61), RunAddress(62));
        auto client = MakeChannelClient(owners);
        // The status is placed directly before analysis, because several ids act or change status
        // only in a given state, as "5 outside status 4" shows.
        PlaceConnectStatus(*client, c.statusBefore);
        EXPECT_EQ(client->Common(Msg(RunAddress(62), c.id, c.block)), c.result) << c.name;
        EXPECT_EQ(client->GetConnectStatus(), c.statusAfter) << c.name;
        const auto notices = owners.projector.Notices();
        if (c.noticeCode == 0) {
            EXPECT_TRUE(notices.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(notices.size(), 1u) << c.name;
        EXPECT_EQ(notices[0].code, c.noticeCode) << c.name;
        if (c.noticeCode == e_ConnectFailed) {
            EXPECT_EQ(notices[0].ConnectRecord().nRetCode, c.retCode) << c.name;
        } else {
            // A non-failure notice must be exactly one short-notice record, carrying the row's
            // value and projector id 7.
            VASK_SHORT_NOTICE notice{};
            ASSERT_EQ(notices[0].bytes.size(), sizeof notice) << c.name;
            std::memcpy(&notice, notices[0].bytes.data(), sizeof notice);
            EXPECT_EQ(notice.nValue, c.shortValue) << c.name;
            EXPECT_EQ(notice.nProjectorID, 7u) << c.name;
        }
        // A call matches when it starts with the row's text, so arguments past those listed are
        // not checked.
        if (*c.call) {
            const auto calls = owners.projector.Calls();
            EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                                    [&](const std::string& call) { return call.rfind(c.call, 0) == 0; }))
                << c.name;
        }
    }
    // 24 while the projector waits for the end of a movie: the wait ends, nothing is posted.
    SessionOwners owners(RunAddress(61), RunAddress(62));
    // While the projector waits for a movie to end, id 24 clears that wait and posts no notice.
    owners.projector.endMovieWait = true;
    auto client = MakeChannelClient(owners);
    EXPECT_EQ(client->Common(Msg(RunAddress(62), 24, Block({{4, {1, 0, 1, 0}}}))), 0);
    EXPECT_FALSE(owners.projector.endMovieWait.load());
    EXPECT_TRUE(owners.projector.Notices().empty());
    // Not parsable.
    EXPECT_EQ(client->Common({1, 2, 3}), -2);
}

TEST(SessionCommands, OlderConnectReplyOpensTheSession)
{
    const std::string pc = RunAddress(63), pj = RunAddress(64);
    SessionPeer peer({{"PJ", pj, PconExtra(true)}});
    // The PIN block comes from the converter for the digits 1, 9, 0, 5, and a successful open is
    // expected to share those four digits.
    unsigned char pin[16];
    const unsigned char digits[4] = {1, 9, 0, 5};
    CModeratorPasswordConverter converter;
    ASSERT_TRUE(converter.SetModeratorPassword(digits, 4, pin, false, 3, 4));
    // 32 bytes fill block bytes 4–35, so the next field starts at 36.
    std::vector<uint8_t> name(32, 'N'); // fills the field: no terminator
    auto block = Block({{4, name}, {36, {1, 2, 0x08}}});
    std::vector<uint8_t> ext = FcnElement();
    auto pinElement = PinElement(pin);
    ext.insert(ext.end(), pinElement.begin(), pinElement.end());

    // Plain opens with Sending and success. Server control with retry opens paused with reconnect
    // success. A pen projector without the FCN element fails with -401 and stays Connecting.
    struct {
        const char* name;
        bool allowFCN;
        bool withFCN;
        bool serverControl;
        bool retry;
        int result;
        VaskClientStatus status;
        int notice;
    } cases[] = {
        {"plain", false, true, false, false, 0, VaskClientStatus::Sending, e_ConnectSuccess},
        {"server control, reconnect", false, true, true, true, 0, VaskClientStatus::Pause, e_ReconnectSuccess},
        {"pen projector without FCN parameters", true, false, false, false, -401, VaskClientStatus::Connecting,
         e_ConnectFailed},
    };
    for (const auto& c : cases) {
        SessionOwners owners(pc, pj);
        owners.projector.allowFCN = c.allowFCN;
        owners.manager.trvManager = true;
        owners.manager.translater = reinterpret_cast<IFCNTranslater*>(&owners);
        auto client = MakeChannelClient(owners);
        client->SetServerControl(c.serverControl);
        client->SetRetry(c.retry);
        PlaceConnectStatus(*client, VaskClientStatus::Connecting);
        // With FCN the extension holds the FCN element and the PIN element; without it, only the
        // PIN element.
        const auto message = Msg(pj, 5, block, c.withFCN ? ext : pinElement);
        EXPECT_EQ(client->Common(message), c.result) << c.name;
        EXPECT_EQ(client->GetConnectStatus(), c.status) << c.name;
        const auto notices = owners.projector.Notices();
        ASSERT_FALSE(notices.empty()) << c.name;
        EXPECT_EQ(notices.back().code, c.notice) << c.name;
        // On failure no picture channel may have been opened.
        if (c.result != 0) {
            EXPECT_EQ(notices.back().ConnectRecord().nRetCode, -401);
            EXPECT_EQ(client->GetPconPictureSocket(), -1) << c.name;
            continue;
        }
        // On success the identifier is on, keep-alive mode is 2, the picture channel is open, and
        // the manager saw status 4 once.
        EXPECT_TRUE(client->IsPconIdentifier()) << c.name;
        EXPECT_EQ(client->GetKeepAliveMode(), 2) << c.name;
        EXPECT_TRUE(client->IsConnectingPconPicture()) << c.name;
        EXPECT_EQ(owners.manager.Trv10Statuses(), std::vector<int>{4}) << c.name;
        EXPECT_EQ(owners.projector.SharedPin(), (std::vector<uint8_t>{1, 9, 0, 5})) << c.name;
        if (c.notice == e_ConnectSuccess) {
            const auto info = notices.back().ConnectRecord();
            EXPECT_EQ(info.nPinCodeLength, 4u);
            EXPECT_EQ(info.ucPinCode[1], 9);
        }
        // The channel and keep-alive are stopped before the client and its owners go out of scope.
        client->StopPCon();
        client->StopKeepAlive();
    }
    // A PIN block that does not decode leaves the PIN unset; the session still opens.
    SessionOwners owners(pc, pj);
    auto client = MakeChannelClient(owners);
    PlaceConnectStatus(*client, VaskClientStatus::Connecting);
    unsigned char zero[16] = {};
    EXPECT_EQ(client->Common(Msg(pj, 5, block, PinElement(zero))), 0);
    EXPECT_TRUE(owners.projector.SharedPin().empty());
    client->StopPCon();
    client->StopKeepAlive();
}

// ---------------------------------------------------------------- XCM/QR.net

namespace {

struct XcmFixture {
    // pc and pj are declared before peer, so they are set when the peer's entry is built from pj.
    // The sender is given the record holding both addresses.
    explicit XcmFixture(int host, const std::string& scenario)
        : pc(RunAddress(host)), pj(RunAddress(host + 1)),
          peer({{"PJ", pj, "\"udp_port\": null, \"xcm\": \"" + scenario + "\""}})
    {
        record.m_cLocalIPAddr.SetAddr(pc.c_str());
        record.m_cProjectorIPAddr.SetAddr(pj.c_str());
        xcm.SetProjectorInfo(&record);
    }
    // The command text the peer received, "" for none.
    std::string Received()
    {
        // A request line must show " ok" before the next XCM- line is taken. Only an XCM-COMMAND
        // line yields its third field; any other line or none gives "".
        auto request = peer.WaitFor("XCM-REQUEST", std::chrono::seconds(15));
        EXPECT_TRUE(request && request->find(" ok") != std::string::npos) << (request ? *request : "none");
        auto line = peer.WaitFor("XCM-", std::chrono::seconds(15));
        if (!line || line->rfind("XCM-COMMAND", 0) != 0)
            return "";
        return Split(*line)[2];
    }
    std::string pc, pj;
    SessionPeer peer;
    _CProjectorInfo record;
    CXcmQrNet xcm;
};

// Hex of the text followed by 0d, a carriage return: "KEY 3E" becomes its six bytes in hex plus
// 0d.
std::string TextHex(const std::string& text)
{
    return Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()) + "0d";
}

} // namespace

TEST(XcmQrNet, ReplyTable)
{
    // Only "good" and "short15" give 0 and a received command; every other scenario gives -430 and
    // none.
    const struct {
        const char* scenario;
        int result;
    } cases[] = {{"good", 0}, {"short14", -430}, {"short15", 0}, {"header_count", -430}, {"wrong_status", -430},
                 {"silent", -430}};
    // Each fixture takes two addresses, so host moves on by 2 per row.
    int host = 70;
    for (const auto& c : cases) {
        XcmFixture f(host, c.scenario);
        host += 2;
        EXPECT_EQ(f.xcm.SendAVMute(), c.result) << c.scenario;
        EXPECT_EQ(f.Received(), c.result == 0 ? TextHex("KEY 3E") : "") << c.scenario;
    }
}

TEST(XcmQrNet, TextsAndTheirLimits)
{
    XcmFixture f(90, "good");
    const std::string thirty(30, 'A');
    EXPECT_EQ(f.xcm.SendXCMQRCommande(thirty.c_str()), 0);
    EXPECT_EQ(f.Received(), TextHex(thirty));
    const std::string thirtyOne(31, 'A');
    // 30 characters are accepted, while 31 give -430 with no command reaching the peer.
    EXPECT_EQ(f.xcm.SendXCMQRCommande(thirtyOne.c_str()), -430);
    EXPECT_EQ(f.Received(), "");
    // Refused before any connection.
    EXPECT_EQ(f.xcm.SendXCMQRCommande("KEY 3E\rKEY 01"), -5);
    // A null text or one with an embedded carriage return is refused with -5 before connecting,
    // and a sender with no record gives -430. No request reaches the peer within 500 ms.
    EXPECT_EQ(f.xcm.SendXCMQRCommande(nullptr), -5);
    CXcmQrNet orphan;
    EXPECT_EQ(orphan.SendAVMute(), -430);
    EXPECT_FALSE(f.peer.WaitFor("XCM-REQUEST", std::chrono::milliseconds(500)));
}

TEST(XcmQrNet, SourceCommandsByProjectorType)
{
    const struct {
        uint32_t type;
        const char* video;
        const char* pc;
        const char* lan;
    } cases[] = {{0, "KEY 4F", "KEY 67", "KEY 8A"},       {1, "KEY 11", "KEY 10", "KEY 8A"},
                 {2, "KEY 11", "KEY 10", "KEY 8A"},       {3, "SOURCE F2", "SOURCE F1", "KEY 8A"},
                 {8, "SOURCE F2", "SOURCE F1", "KEY 8A"}, {9, "SOURCE F2", "SOURCE F1", "SOURCE 53"},
                 {0xFFFFFFFFu, "SOURCE F2", "SOURCE F1", "SOURCE 53"}};
    // One fixture serves every row, and the record's type is changed in place between sends, so
    // each send is expected to read the current type.
    XcmFixture f(92, "good");
    for (const auto& c : cases) {
        // Types 1 and 2 share texts, and 3 and 8 differ only from 9 upward in the LAN text;
        // 0xFFFFFFFF falls with 9.
        f.record.m_nProjectorType = c.type;
        EXPECT_EQ(f.xcm.SendSourceVideo(), 0);
        EXPECT_EQ(f.Received(), TextHex(c.video)) << c.type;
        EXPECT_EQ(f.xcm.SendSourcePC(), 0);
        EXPECT_EQ(f.Received(), TextHex(c.pc)) << c.type;
        EXPECT_EQ(f.xcm.SendSourceLAN(), 0);
        EXPECT_EQ(f.Received(), TextHex(c.lan)) << c.type;
    }
}

TEST(XcmQrNet, PasswordSettingAndClientEntries)
{
    XcmFixture f(94, "good");
    EXPECT_EQ(CXcmQrNet::GetPassword(), "VESPANORT");
    // Another password: the peer sees a different request.
    ASSERT_TRUE(CXcmQrNet::SetPassword("OTHER"));
    // Under another password the peer reports the request as bad and the send gives -430.
    EXPECT_EQ(f.xcm.SendVolUp(), -430);
    auto request = f.peer.WaitFor("XCM-REQUEST", std::chrono::seconds(15));
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, "XCM-REQUEST PJ bad 18");
    ASSERT_TRUE(CXcmQrNet::SetPassword("VESPANORT"));
    // The password is restored, and a 17-character password is refused.
    EXPECT_FALSE(CXcmQrNet::SetPassword("12345678901234567"));
    // Drains the peer's line for the refused request, so the next Received starts clean.
    f.peer.WaitFor("XCM-NOCOMMAND", std::chrono::seconds(15));

    SessionOwners owners(f.pc, f.pj);
    auto client = MakeChannelClient(owners);
    // Code 7 sends its text, code 8 gives -5, and a projector command of type 1 gives -5.
    EXPECT_EQ(client->SendXCMQRCommand(7), 0);
    EXPECT_EQ(f.Received(), TextHex("QRDISPSWITCH 00"));
    EXPECT_EQ(client->SendXCMQRCommand(8), -5);
    EXPECT_EQ(client->SendProjectorCommand(1, const_cast<char*>("KEY 3E"), 6), -5);
    // Only the given six bytes are sent, so "KEY 57xx" goes out as "KEY 57".
    EXPECT_EQ(client->SendProjectorCommand(0, const_cast<char*>("KEY 57xx"), 6), 0);
    EXPECT_EQ(f.Received(), TextHex("KEY 57"));
    // Each command makes exactly one request: none is left over.
    EXPECT_FALSE(f.peer.WaitFor("XCM-REQUEST", std::chrono::milliseconds(300)));
    // The peer switches its scenario, and the next command gives -430 with nothing received.
    f.peer.Send("xcm PJ wrong_status");
    f.peer.WaitFor("OK xcm");
    EXPECT_EQ(client->SendProjectorCommand(0, const_cast<char*>("KEY 57"), 6), -430);
    EXPECT_EQ(f.Received(), "");
    SessionOwners none(f.pc, f.pj);
    // A client with no projector set refuses both kinds of command with -2.
    auto orphan = std::make_unique<ChannelClient>();
    orphan->Initialize();
    EXPECT_EQ(orphan->SendXCMQRCommand(0), -2);
    EXPECT_EQ(orphan->SendProjectorCommand(0, const_cast<char*>("KEY 57"), 6), -2);
}
