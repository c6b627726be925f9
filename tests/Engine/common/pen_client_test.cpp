// The pen receive client without a network: capability choice, Init checks,
// the packet sizes, pen records, and the receive loop over the byte-source
// seam with packets written from the channel's tables.
#include <gtest/gtest.h>

#include "CLogManager.h"
#include "PenTestSupport.h"
#include "RecordingLog.h"

using namespace pen_test;
using lumora::test::FromHex;

namespace {

// One row of the capability table: the flags and version bounds handed to SetPrjSupportInfo, the
// code it must return, and a log line that must appear when the call is refused (nullptr skips the
// log check).
struct SupportCase {
    const char* name;
    bool support, tcp, rfbPlus, aes;
    int maxVersion, minVersion;
    int result;
    const char* log;
};

TEST(PenClient, SelectUseFCNVersionTable)
{
    // Refusals return -704 when a needed capability is missing and -705 when the version bounds
    // rule the client out. A maximum of 2 with a minimum of 1 is refused, while a maximum of 3
    // with a minimum of 0 is served.
    const SupportCase cases[] = {
        {"served", true, true, true, true, 0, 0, 0, nullptr},
        {"higher maximum", true, true, true, true, 3, 0, 0, nullptr},
        {"no forwarding", false, true, true, true, 0, 0, -704, "Not Support FCN!!"},
        {"minimum version 1", true, true, true, true, 2, 1, -705, "Not Support Version!!"},
        {"maximum below 0", true, true, true, true, -1, -1, -705, "Not Support UnknownVersion!!"},
        {"no TCP", true, false, true, true, 0, 0, -704, "Not Support TCP!!"},
        {"no RFB+", true, true, false, true, 0, 0, -704, "Not Support RFBPlus!!"},
        {"no AES", true, true, true, false, 0, 0, -704, "Not Support AES!!"},
    };
    for (const SupportCase& c : cases) {
        // The recorder is made for each row, so Contains only sees the lines written for that row.
        lumora::test::RecordingLog log(&g_pPrjControllerLog);
        CFCNClient client;
        // UDP, DES, counter mode and command-protocol forwarding play no part.
        EXPECT_EQ(client.SetPrjSupportInfo(c.support, c.tcp, false, c.rfbPlus, false, c.aes, false, false,
                                           c.maxVersion, c.minVersion, 1280, 800, false, 0),
                  c.result)
            << c.name;
        if (c.log) {
            EXPECT_TRUE(log.Contains(c.log)) << c.name;
        }
        // Each output starts at -9, so a getter that leaves one unwritten fails the checks below.
        int protocol = -9, type = -9, zero = -9, fourth = -9;
        client.GetUseFCNInfo(&protocol, &type, &zero, &fourth);
        // Every row, served or refused, must read back 1, 1, 0, 0: the values in use do not depend
        // on the outcome of the support check.
        EXPECT_EQ(protocol, 1) << c.name;
        EXPECT_EQ(type, 1) << c.name;
        EXPECT_EQ(zero, 0) << c.name;
        EXPECT_EQ(fourth, 0) << c.name;
    }
}

TEST(PenClient, UseValueStoredWhileVersionZero)
{
    CFCNClient client;
    client.SetPrjSupportInfo(true, true, false, true, false, true, false, false, 0, 0, 1280, 800, false, 0);
    // Only the fifth argument is read back. GetUseValue returns it while the version chosen above
    // stays 0.
    client.SetUseFCNInfo(9, 9, 9, 9, 4);
    EXPECT_EQ(client.GetUseValue(), 4);
    EXPECT_EQ(client.GetFCNVersion(), 0);
    // LaunchModule's second argument becomes the application type, and SetApplicationType can
    // overwrite it afterwards.
    client.LaunchModule(0, 5, false);
    EXPECT_EQ(client.GetApplicationType(), 5);
    client.SetApplicationType(3);
    EXPECT_EQ(client.GetApplicationType(), 3);
    // No receive thread has been started, so the module calls return 0 and StillRunning reports
    // false.
    EXPECT_EQ(client.EndModule(), 0);
    EXPECT_EQ(client.CheckLaunchModule(true), 0);
    EXPECT_EQ(client.SetInitAppDataNPWI(nullptr), 0);
    EXPECT_FALSE(client.StillRunning());
}

TEST(PenClient, InitChecksInOrder)
{
    RecordingTranslater translater;
    // A default-built CIPAddress is the invalid address that drives the -2 and -3 rows.
    CIPAddress good("127.0.0.1", 0);
    CIPAddress bad;
    unsigned char key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // In each failing row every later field is bad too, so the expected code shows which check
    // comes first: id -1, computer -2, projector -3, port -4, key -5, translater -6, maxima -7.
    // Type 0 with a null key passes, but type 3 with a null key gives -5.
    struct Case {
        const char* name;
        int id;
        CIPAddress* computer;
        CIPAddress* projector;
        int port, type;
        unsigned char* key;
        IFCNTranslater* translater;
        int maxX, maxY;
        int result;
    } cases[] = {
        {"all good", 0, &good, &good, 3621, 1, key, &translater, 1280, 800, 0},
        {"no encryption, no key", 0, &good, &good, 3621, 0, nullptr, &translater, 1280, 800, 0},
        {"negative id first", -1, &bad, &bad, -1, 1, nullptr, nullptr, 0, 0, -1},
        {"computer address", 0, &bad, &bad, -1, 1, nullptr, nullptr, 0, 0, -2},
        {"projector address", 0, &good, &bad, -1, 1, nullptr, nullptr, 0, 0, -3},
        {"port", 0, &good, &good, -1, 1, nullptr, nullptr, 0, 0, -4},
        {"key", 0, &good, &good, 3621, 3, nullptr, nullptr, 0, 0, -5},
        {"translater", 0, &good, &good, 3621, 1, key, nullptr, 0, 0, -6},
        {"maximum X 0", 0, &good, &good, 3621, 1, key, &translater, 0, 800, -7},
        {"maximum Y 0", 0, &good, &good, 3621, 1, key, &translater, 1280, 0, -7},
    };
    for (const Case& c : cases) {
        CFCNClient client;
        // The qualified call reaches the Init form that takes the maxima as arguments.
        EXPECT_EQ(client.IFCNClient::Init(c.id, *c.computer, *c.projector, c.port, c.type, c.key, c.translater,
                                          c.maxX, c.maxY, false, 0, false, 0, 0, 0, 0, 0, 0, nullptr),
                  c.result)
            << c.name;
        // IsInitialized becomes true only when Init returns 0.
        EXPECT_EQ(client.IsInitialized(), c.result == 0) << c.name;
    }
    // The short form takes the maxima stored before.
    CFCNClient client;
    // No maxima have been stored yet, so the short form fails the maxima check with -7.
    EXPECT_EQ(client.Init(0, good, good, 3621, 0, nullptr, &translater, false, 0, false, 0, 0, 0, 0, 0, 0, nullptr),
              -7);
    client.SetFCNProjectorMaxPos(1280, 800);
    EXPECT_EQ(client.Init(0, good, good, 3621, 0, nullptr, &translater, false, 0, false, 0, 0, 0, 0, 0, 0, nullptr),
              0);
}

TEST(PenClient, PacketSizeTable)
{
    // For type 0 the first part is 24 bytes and a pen packet 44, so the pen block is 20 bytes.
    // Types 1 and 3 add 16 between the first part and the pen packet (52 to 68, 36 to 52).
    struct Case {
        int type, first, pen, touch;
    } cases[] = {{0, 24, 44, 62}, {1, 52, 68, 84}, {3, 36, 52, 68}};
    for (const Case& c : cases) {
        const CFCNClient::PacketSizes sizes = CFCNClient::SizesForEncryption(c.type);
        EXPECT_EQ(sizes.first, c.first) << c.type;
        EXPECT_EQ(sizes.pen, c.pen) << c.type;
        EXPECT_EQ(sizes.touch, c.touch) << c.type;
    }
}

TEST(PenClient, ReadBufToPenInfoTable)
{
    // The scale is 65535 / maximum in integer division. 65535 / 1280 = 51, so X 1280 gives 65280,
    // and Y 800 with scale 81 gives 64800. 1300 * 51 = 66300 clamps to 65535. The key is projector
    // * 65536 + pen id, so 2 * 65536 + 5 = 131077.
    struct Case {
        const char* name;
        int projector, maxX, maxY;
        uint16_t penId, x, y;
        int64_t key;
        uint16_t outX, outY;
    } cases[] = {
        {"maximum 1280 scale 51", 0, 1280, 800, 0, 1280, 800, 0, 65280, 64800},
        {"past the maximum stops at 65535", 0, 1280, 800, 0, 1300, 900, 0, 65535, 65535},
        {"projector 2 pen 5", 2, 1280, 800, 5, 640, 400, 131077, 32640, 32400},
        {"maximum above 65535 keeps scale 1", 1, 70000, 70000, 1, 65535, 3, 65537, 65535, 3},
    };
    for (const Case& c : cases) {
        // The block carries buttons 3, the carried value 0xDEADBEEF and event code 0x8001, and
        // every row expects these back unchanged.
        const Bytes block = PenBlock(206, c.penId, 3, c.x, c.y, 0xDEADBEEF, 0x8001);
        tag_PEN_INFO info;
        // ReadBufToPenInfo is static: it decodes the raw block from the projector id and the
        // maxima alone, with no client.
        CFCNClient::ReadBufToPenInfo(block.data(), c.projector, c.maxX, c.maxY, info);
        EXPECT_EQ(info.nProjectorID, c.projector) << c.name;
        EXPECT_EQ(info.llPenKey, c.key) << c.name;
        EXPECT_EQ(info.x, c.outX) << c.name;
        EXPECT_EQ(info.y, c.outY) << c.name;
        EXPECT_EQ(info.ullButtons, 3u) << c.name;
        EXPECT_EQ(info.ullCarried, 0xDEADBEEFu) << c.name;
        EXPECT_EQ(info.ullEventCode, 0x8001u) << c.name;
    }
}

// ---------------------------------------------------------------- receive loop over the seam

// A pen packet written down from the tables: header (size 24), kind 206,
// pen id 5, carried 0x12345678, buttons 1, X 640, Y 360.
const char kPenPacketHex[] = "545a4d42 30363030 00000000 00000000 18000000"
                             "ce000000 0500 0000 78563412 00000000 01000000 8002 6801";

class ClientOverSeam : public ::testing::Test {
protected:
    void SetUp() override
    {
        CIPAddress address("127.0.0.1", 0);
        // The maxima go in first because this Init form reads the stored maxima and returns -7
        // without them.
        m_client.SetFCNProjectorMaxPos(1280, 720);
        ASSERT_EQ(m_client.Init(2, address, address, 3621, 0, nullptr, &m_translater, false, 0, false, 0, 0, 0, 0,
                                0, 0, nullptr),
                  0);
    }
    // resetAtEnd is passed to the source as is. The reset row further down shows that either
    // ending of the stream yields -406.
    int Run(std::vector<Bytes> chunks, bool resetAtEnd = false)
    {
        // The lambda copies the shared_ptr, so every copy of it reads through one ChunkSource, and
        // m_source keeps that source reachable from the test after the run.
        m_source = std::make_shared<ChunkSource>(std::move(chunks), resetAtEnd);
        auto source = m_source;
        return m_client.RunOverSourceForTesting(
            [source](char* buffer, int length, int* error) { return (*source)(buffer, length, error); });
    }

    // m_log is declared before m_client, so it is built first and records the client's lines.
    // Members are destroyed in reverse order.
    lumora::test::RecordingLog m_log{&g_pPrjControllerLog};
    RecordingTranslater m_translater;
    CFCNClient m_client;
    std::shared_ptr<ChunkSource> m_source;
};

TEST_F(ClientOverSeam, HexFixturePenPacketIsDelivered)
{
    const Bytes packet = FromHex(kPenPacketHex);
    ASSERT_EQ(packet.size(), 44u);
    EXPECT_EQ(Run({packet}), -406); // the stream then closes
    const auto events = m_translater.Events();
    ASSERT_EQ(events.size(), 1u);
    // Projector 2 and pen 5 give the key 2 * 65536 + 5. The maxima 1280 and 720 give scales of
    // 65535 / 1280 = 51 and 65535 / 720 = 91.
    EXPECT_EQ(events[0].llPenKey, 2 * 65536 + 5);
    EXPECT_EQ(events[0].x, 640 * 51);
    EXPECT_EQ(events[0].y, 360 * 91);
    EXPECT_EQ(events[0].ullButtons, 1u);
    EXPECT_EQ(events[0].ullCarried, 0x12345678u);
    // For encryption type 0 the client logs the pen and touch sizes from the size table.
    EXPECT_TRUE(m_log.Contains("PenDataSize(44)"));
    EXPECT_TRUE(m_log.Contains("nTouchDataSize(62)"));
}

TEST_F(ClientOverSeam, CutsAreJoinedAndDeliveredOnce)
{
    const Bytes packet = FromHex(kPenPacketHex);
    // Two packets back to back make 88 bytes, and each row lists the offsets where the stream is
    // split into separate reads. For example, {1, 43} gives reads of 1, 42 and 45 bytes.
    const std::vector<std::vector<size_t>> cutsTable = {
        {30},         // two segments, cut in the data
        {5, 13, 22},  // the first part in pieces
        {24},         // at the first-part boundary
        {1, 43},      // a lone first byte and a lone last byte
    };
    for (const auto& cuts : cutsTable) {
        RecordingTranslater translater;
        // Each row gets a fresh client and translater, so each row must produce its own count of
        // two events.
        CFCNClient client;
        CIPAddress address("127.0.0.1", 0);
        client.SetFCNProjectorMaxPos(1280, 720);
        client.Init(2, address, address, 3621, 0, nullptr, &translater, false, 0, false, 0, 0, 0, 0, 0, 0, nullptr);
        ChunkSource source(Cut(Concat({packet, packet}), cuts));
        // std::ref passes the source by reference, so the loop reads this local ChunkSource
        // itself.
        EXPECT_EQ(client.RunOverSourceForTesting(std::ref(source)), -406);
        EXPECT_EQ(translater.Events().size(), 2u) << cuts.size();
    }
}

TEST_F(ClientOverSeam, KindsTable)
{
    // Kind 206 is delivered. Kind 205 is read and dropped.
    const Bytes pen = Concat({Header(), PenBlock(206, 1, 0, 10, 10)});
    const Bytes dropped = Concat({Header(), PenBlock(205, 1, 0, 10, 10)});
    // A type-0 touch packet is 62 bytes: 20 header bytes plus 42 filler bytes, with the kind
    // written at offset 20.
    Bytes touch = Concat({Header(), Bytes(42, 0x11)});
    touch[20] = 207;
    // A shutdown is a first part alone: the header followed by a 4-byte kind field. The unknown
    // kind below is built the same way.
    Bytes shutdown = Header();
    for (uint8_t b : FromHex("d1000000"))
        shutdown.push_back(b);
    Bytes unknown = Header();
    for (uint8_t b : FromHex("7f000000"))
        unknown.push_back(b);
    struct Case {
        const char* name;
        std::vector<Bytes> stream;
        int code;
        size_t delivered;
    } cases[] = {
        {"205 and 207 consumed, next pen read", {Concat({dropped, touch, pen})}, -406, 1},
        {"209 ends with 0 and reads no more", {Concat({pen, shutdown, pen})}, 0, 1},
        {"size field 1024 accepted", {Concat({Header(1024), PenBlock(206, 1, 0, 1, 1)})}, -406, 1},
        {"size field 1025 ends", {Concat({Header(1025), PenBlock(206, 1, 0, 1, 1)})}, -406, 0},
        {"unknown first part only, next pen delivered", {Concat({unknown, pen})}, -406, 1},
        {"unknown then bytes that are not a header", {Concat({unknown, Bytes(40, 0x55), pen})}, -406, 0},
        {"bad magic", {Concat({Bytes{'T', 'Z', 'M', 'A'}, Bytes(pen.begin() + 4, pen.end())})}, -406, 0},
        {"reset", {pen}, -406, 1},
    };
    for (const Case& c : cases) {
        RecordingTranslater translater;
        CFCNClient client;
        CIPAddress address("127.0.0.1", 0);
        client.SetFCNProjectorMaxPos(1280, 720);
        client.Init(2, address, address, 3621, 0, nullptr, &translater, false, 0, false, 0, 0, 0, 0, 0, 0, nullptr);
        // Only the row named "reset" makes the source end with a reset, and its result matches a
        // plain close.
        ChunkSource source(c.stream, std::string(c.name) == "reset");
        EXPECT_EQ(client.RunOverSourceForTesting(std::ref(source)), c.code) << c.name;
        EXPECT_EQ(translater.Events().size(), c.delivered) << c.name;
        // The source must have been called exactly three times, up to the read that yields the
        // shutdown's first part. A fourth call would mean the pen after the shutdown was read.
        if (std::string(c.name).rfind("209", 0) == 0) {
            EXPECT_EQ(source.calls, 3) << "no read after the shutdown's first part";
        }
    }
}

TEST_F(ClientOverSeam, RunStatusFalseDeliversNothing)
{
    // With run status false, the packets are read through to the close but none reaches the
    // translater. The same client is then run again over a new source.
    m_client.SetFCNRunStatus(false);
    EXPECT_EQ(Run({Concat({FromHex(kPenPacketHex), FromHex(kPenPacketHex)})}), -406);
    EXPECT_TRUE(m_translater.Events().empty());
    m_client.SetFCNRunStatus(true);
    EXPECT_EQ(Run({FromHex(kPenPacketHex)}), -406);
    EXPECT_EQ(m_translater.Events().size(), 1u);
}

TEST_F(ClientOverSeam, HeaderErrorsAreLogged)
{
    Bytes packet = FromHex(kPenPacketHex);
    // Offset 5 lies in the version field that follows the 4 magic bytes, so the header check fails
    // and logs a version error. The run still ends at the close with -406.
    packet[5] = '7';
    EXPECT_EQ(Run({packet}), -406);
    EXPECT_TRUE(m_log.Contains("version error!!"));
    packet = FromHex(kPenPacketHex);
    // Changing the first byte breaks the magic. The log prints all four magic bytes as read, with
    // the first now 0x1.
    packet[0] = 0x01;
    EXPECT_EQ(Run({packet}), -406);
    EXPECT_TRUE(m_log.Contains("magicnum error!!(0x1 0x5a 0x4d 0x42)"));
}

TEST(PenClient, UnknownEncryptionTypeEndsWithMinusSix)
{
    lumora::test::RecordingLog log(&g_pPrjControllerLog);
    RecordingTranslater translater;
    CFCNClient client;
    CIPAddress address("127.0.0.1", 0);
    // Type 2 has no entry in the size table. Init's result is not checked here; the failure shows
    // up when the loop runs, as -6.
    unsigned char key[8] = {};
    client.SetFCNProjectorMaxPos(1280, 720);
    client.Init(0, address, address, 3621, 2, key, &translater, false, 0, false, 0, 0, 0, 0, 0, 0, nullptr);
    ChunkSource source({});
    EXPECT_EQ(client.RunOverSourceForTesting(std::ref(source)), -6);
    EXPECT_TRUE(log.Contains("Encrypt Object Error"));
}

} // namespace
