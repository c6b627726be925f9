// Projector status and configuration logs: the query list, the parsing of
// the projector's answers, the two JSON documents, gzip, the agent
// information and the block-wise log exchange up to the controller.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Engine/Mac/CommonMac/CProjectorLogAgentInfoMac.h"
#include "Engine/common/CCompressGzip.h"
#include "Engine/common/CProjectionController.h"
#include "Engine/common/CProjectorLogManager.h"
#include "Engine/common/CProjectorLogTransfer.h"
#include "Platform/Plist/Plist.h"
#include "RecordingLog.h"
#include "RecordingSessionOwners.h"
#include "support/ScopedTestHook.h"

namespace {

using Bytes = std::vector<unsigned char>;
using lumora::test::RecordingLog;
using lumora::test::RecordingSessionProjector;
using lumora::test::ScopedTestHook;

constexpr std::time_t kCreated = 1704164645; // 2024-01-02T03:04:05Z
// Fixed agent identifier written into each document's Agent section; the exchange test checks that
// it never appears in the controller log.
constexpr char kIdentifier[] = "11111111-2222-4333-8444-555555555555";

// Turns a spaced hex string into bytes. Non-hex characters such as spaces are dropped, then digits
// are read in pairs, so "0C00 0000" gives the four bytes 0C, 00, 00, 00; a trailing odd digit is
// ignored.
Bytes Hex(const std::string& text)
{
    Bytes bytes;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Appends the four bytes of value lowest first, as the reply format stores numbers: 6 gives 06 00
// 00 00, and a status of -1 cast to unsigned gives FF FF FF FF.
void PutLE(Bytes& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// One reply entry: a negative status alone, or status, length and answer.
struct Entry {
    int32_t status;
    std::string answer;
};

// Encodes entries in the reply layout that SetProjectorLogCommandReply reads. A negative status
// takes 4 bytes; any other status takes 8 bytes plus the answer, so Entry{0, "AB"} adds 10 bytes.
Bytes Reply(const std::vector<Entry>& entries)
{
    Bytes out;
    for (const Entry& entry : entries) {
        PutLE(out, static_cast<uint32_t>(entry.status));
        if (entry.status < 0)
            continue;
        PutLE(out, static_cast<uint32_t>(entry.answer.size()));
        out.insert(out.end(), entry.answer.begin(), entry.answer.end());
    }
    return out;
}

// All 34 entries: the given answers, -1 for the others.
Bytes FullReply(const std::map<int, std::string>& answers)
{
    // Index i stands for device element i, so the entries line up with the query list; an element
    // without an answer gets status -1 and no length.
    std::vector<Entry> entries;
    for (int i = 0; i < e_DeviceElementCount; ++i) {
        auto found = answers.find(i);
        entries.push_back(found == answers.end() ? Entry{-1, ""} : Entry{0, found->second});
    }
    return Reply(entries);
}

// Uses the given size, not a terminator, so an empty document with its single zero byte reads as
// an empty string, and answers with embedded bytes stay whole.
std::string Text(unsigned char* data, int size)
{
    return std::string(reinterpret_cast<char*>(data), static_cast<size_t>(size));
}

std::string StatusLog(CProjectorLogManager& logs)
{
    return Text(logs.GetProjectorStatusLog(), logs.GetSizeOfProjectorStatusLog());
}

std::string ConfigLog(CProjectorLogManager& logs)
{
    return Text(logs.GetProjectorConfigLog(), logs.GetSizeOfProjectorConfigLog());
}

// The Header and Agent part shared by both documents, up to the point where Devices follows. The
// creation time is kCreated in UTC, and the locale and identifier are those passed to the manager.
const std::string kHead = std::string("{\"Header\":{\"CreateDateTime\":\"2024-01-02T03:04:05Z\"},"
                                      "\"Agent\":{\"AgentCode\":\"Quorv\",\"AgentVersion\":\"330\","
                                      "\"AgentIdentifier\":\"") +
                          kIdentifier + "\",\"AgentLocale\":\"en_US\",\"AgentOS\":\"mac\"}";

// The answers of the golden documents below.
const std::map<int, std::string> kAnswers = {
    {e_DeviceSerial, "SNO=ABC123\r:"}, // followed by a status-0 entry: the end marker goes
    {e_DeviceFirmwareVersion, "VER=1.02"},
    {e_DeviceServiceLog, "A/B"},
    {e_DeviceAfterServiceInfo, "ERR"},
    {e_DeviceLocalTime, "2024\"Q"},
    {e_DeviceColorMode, "CMODE=2"},
    {e_DeviceTotalLamphours, "LAMP=120"},
    {e_DeviceInitialPowerOnDate, "ERR"},
    {e_DeviceLampReplaceDate, "ERR"},
    {e_DeviceVolume, "VOL=10"},
    {e_DeviceConstantRemain, "MENU=0B\r:"}, // the last answer: past the reply counts as 0
};

// The device part common to both documents. Quotes and slashes in the answers come out escaped,
// the end marker is gone, and answers of "ERR" leave no key. UsageInfo holds ServiceLog and
// TotalLamphours; the closing brace is left to the callers.
const std::string kDeviceHead =
    "{\"DeviceSerial\":\"SNO=ABC123\",\"FirmwareVersion\":\"VER=1.02\",\"LocalTime\":\"2024\\\"Q\","
    "\"UsageInfo\":{\"ServiceLog\":\"A\\/B\",\"TotalLamphours\":\"LAMP=120\"}";

// The status document adds nothing to the common device part, since both MaintenanceInfo dates are
// "ERR".
const std::string kGoldenStatus = kHead + ",\"Devices\":[" + kDeviceHead + "}]}";
// The configuration document repeats the device part and adds ConfigInfo with its keys in table
// order.
const std::string kGoldenConfig =
    kHead + ",\"Devices\":[" + kDeviceHead +
    ",\"ConfigInfo\":{\"ColorMode\":\"CMODE=2\",\"ConstantRemain\":\"MENU=0B\",\"Volume\":\"VOL=10\"}}]}";

// Inflates in 64 KiB slices and appends each one, so outputs larger than a slice, such as the
// megabyte of the gzip test, are read whole. The loop stops at the first code other than Z_OK,
// which must be the end of the stream.
Bytes Inflate(const Bytes& gzip)
{
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 31), Z_OK);
    Bytes out(1 << 16);
    Bytes result;
    stream.next_in = const_cast<Bytef*>(gzip.data());
    stream.avail_in = static_cast<uInt>(gzip.size());
    int code;
    do {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        code = inflate(&stream, Z_NO_FLUSH);
        result.insert(result.end(), out.data(), out.data() + (out.size() - stream.avail_out));
    } while (code == Z_OK);
    EXPECT_EQ(code, Z_STREAM_END);
    inflateEnd(&stream);
    return result;
}

// ---------------------------------------------------------------- query list

TEST(ProjectorLogQueries, ListMatchesTheTable)
{
    CProjectorLogManager logs(kCreated, kIdentifier, "en_US");
    const unsigned char* list = logs.GetProjectorLogCommandList();
    const int size = logs.GetSizeOfProjectorLogCommandList();
    ASSERT_EQ(size, 608); // 34 entries of 4 + L + P bytes
    const Bytes bytes(list, list + size);
    // The first entry: a length of 8 followed by the command and its padding, 12 bytes in all.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12), Hex("08000000 534E4F3F 00000000"));
    EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.begin() + 24), Hex("08000000 5645523F 00000000")); // VER?
    // "LOGINFO? 04": 11 bytes, value 12, one zero byte.
    EXPECT_EQ(Bytes(bytes.begin() + 252, bytes.begin() + 268), Hex("0C000000 4C4F47494E464F3F20303400"));
    // The last entry: "MENUINFO? 0B", 12 bytes and four zero bytes.
    EXPECT_EQ(Bytes(bytes.end() - 20, bytes.end()), Hex("10000000 4D454E55494E464F3F203042 00000000"));

    // Walking the list gives every command in element order, NUL-padded.
    size_t position = 0;
    // Entries follow in the order of DeviceElements, each a little-endian length followed by that
    // many bytes.
    for (const auto& [key, element] : logs.DeviceElements()) {
        ASSERT_LE(position + 4, bytes.size());
        const uint32_t length = static_cast<uint32_t>(CProjectorLogManager::CharToIntLE(&bytes[position]));
        // The length is a multiple of 4 and larger than the command, so at least one zero byte
        // always ends it; a 4-byte command, for instance, gets length 8.
        EXPECT_EQ(length % 4, 0u);
        EXPECT_GT(length, element.command.size());
        EXPECT_EQ(std::string(bytes.begin() + position + 4, bytes.begin() + position + 4 + element.command.size()),
                  element.command);
        for (size_t i = element.command.size(); i < length; ++i)
            EXPECT_EQ(bytes[position + 4 + i], 0);
        position += 4 + length;
    }
    // The walk ends exactly at the end of the list, so no bytes are left over.
    EXPECT_EQ(position, bytes.size());
    EXPECT_EQ(logs.DeviceElements().size(), 34u);
}

// ---------------------------------------------------------------- reply and JSON

TEST(ProjectorLogDocuments, BeforeAnyReplyOneZeroByteOfSizeZero)
{
    // Even with no reply, the getters give a readable buffer holding one zero byte, while the size
    // stays 0.
    CProjectorLogManager logs(kCreated, kIdentifier, "en_US");
    ASSERT_NE(logs.GetProjectorStatusLog(), nullptr);
    EXPECT_EQ(logs.GetProjectorStatusLog()[0], 0);
    EXPECT_EQ(logs.GetSizeOfProjectorStatusLog(), 0);
    ASSERT_NE(logs.GetProjectorConfigLog(), nullptr);
    EXPECT_EQ(logs.GetProjectorConfigLog()[0], 0);
    EXPECT_EQ(logs.GetSizeOfProjectorConfigLog(), 0);
}

TEST(ProjectorLogDocuments, GoldenStatusAndConfigurationLogs)
{
    CProjectorLogManager logs(kCreated, kIdentifier, "en_US");
    // kAnswers covers 11 elements; the other 23 of the 34 get status -1.
    const Bytes reply = FullReply(kAnswers);
    logs.SetProjectorLogCommandReply(reply.data(), static_cast<int>(reply.size()));
    EXPECT_EQ(StatusLog(logs), kGoldenStatus);
    EXPECT_EQ(ConfigLog(logs), kGoldenConfig);
    // The stored value is cleaned as well, not only the text in the document.
    EXPECT_EQ(logs.DeviceElements().at(e_DeviceSerial).value, "SNO=ABC123");

    // A later reply whose entries are all negative keeps every value.
    const Bytes empty = FullReply({});
    logs.SetProjectorLogCommandReply(empty.data(), static_cast<int>(empty.size()));
    EXPECT_EQ(StatusLog(logs), kGoldenStatus);
    EXPECT_EQ(ConfigLog(logs), kGoldenConfig);

    // A value replaced by "ERR" leaves the document without it and no comma.
    const Bytes errors = FullReply({{e_DeviceVolume, "ERR"}, {e_DeviceColorMode, "ERR"}});
    logs.SetProjectorLogCommandReply(errors.data(), static_cast<int>(errors.size()));
    // The ConstantRemain value from the first reply stays, since that entry is -1 in this reply,
    // while the two elements answered with "ERR" leave ConfigInfo.
    EXPECT_THAT(ConfigLog(logs), ::testing::HasSubstr("\"ConfigInfo\":{\"ConstantRemain\":\"MENU=0B\"}}]}"));
}

TEST(ProjectorLogDocuments, EveryEmptySectionGoesWithItsKey)
{
    CProjectorLogManager logs(kCreated, kIdentifier, "en_US");
    // Only the serial gives a value. Both dates are "ERR", so MaintenanceInfo is left out, and
    // both documents reduce to the same device holding only its serial.
    const Bytes reply = FullReply({{e_DeviceSerial, "SNO=X1"},
                                   {e_DeviceInitialPowerOnDate, "ERR"},
                                   {e_DeviceLampReplaceDate, "ERR"}});
    logs.SetProjectorLogCommandReply(reply.data(), static_cast<int>(reply.size()));
    EXPECT_EQ(StatusLog(logs), kHead + ",\"Devices\":[{\"DeviceSerial\":\"SNO=X1\"}]}");
    EXPECT_EQ(ConfigLog(logs), kHead + ",\"Devices\":[{\"DeviceSerial\":\"SNO=X1\"}]}");

    // A serial of "ERR" writes the device without its serial; a first section
    // then opens without a comma.
    const Bytes noSerial = FullReply({{e_DeviceSerial, "ERR"}, {e_DeviceLampReplaceDate, "2020"}});
    // A new manager, so no value from the first reply carries over.
    CProjectorLogManager second(kCreated, kIdentifier, "en_US");
    second.SetProjectorLogCommandReply(noSerial.data(), static_cast<int>(noSerial.size()));
    EXPECT_EQ(StatusLog(second),
              kHead + ",\"Devices\":[{\"MaintenanceInfo\":{\"LampReplaceDate\":\"2020\"}}]}");
    // Only checked for being well-formed JSON.
    EXPECT_TRUE(nlohmann::json::accept(ConfigLog(second)));
}

TEST(ProjectorLogDocuments, DevicesEmptyWithoutASerialNumber)
{
    // A missing serial, an empty one, "SNO=" alone, a run of zero digits, and "SNO=" followed only
    // by the end marker: each leaves Devices empty even though the firmware version was answered.
    for (const Bytes& reply : {FullReply({{e_DeviceFirmwareVersion, "VER=1"}}),
                               FullReply({{e_DeviceSerial, ""}, {e_DeviceFirmwareVersion, "VER=1"}}),
                               FullReply({{e_DeviceSerial, "SNO="}, {e_DeviceFirmwareVersion, "VER=1"}}),
                               FullReply({{e_DeviceSerial, "SNO=00000000000"}, {e_DeviceFirmwareVersion, "VER=1"}}),
                               FullReply({{e_DeviceSerial, "SNO=\r:"}, {e_DeviceFirmwareVersion, "VER=1"}})}) {
        CProjectorLogManager logs(kCreated, kIdentifier, "en_US");
        logs.SetProjectorLogCommandReply(reply.data(), static_cast<int>(reply.size()));
        EXPECT_EQ(StatusLog(logs), kHead + ",\"Devices\":[]}");
        EXPECT_EQ(ConfigLog(logs), kHead + ",\"Devices\":[]}");
    }
}

// EscapeAnswer receives the whole reply and its size besides the answer's start and length, so it
// can look at the bytes after the answer to decide whether a trailing marker is dropped.
TEST(ProjectorLogDocuments, EscapingTable)
{
    struct Case {
        std::string answer;
        std::string following; // bytes of the reply after the answer
        std::string expected;
    };
    const Case cases[] = {
        {"a\"b", "", "a\\\"b"},
        {"a\\b", "", "a\\\\b"},
        {"a/b", "", "a\\/b"},
        {"\b\f\n\t", "", "\\u0008\\u000c\\u000a\\u0009"},
        {"a\rb", "", "a\\u000db"},
        {"a\r:b", "", "a\\u000d:b"},
        {"a\r:", std::string(1, '\0'), "a"},
        {"a\r:", "\xFF", "a\\u000d:"},      // the end marker before a negative status stays
        {"a\r", ":x", "a"},                 // the answer's last byte: only the colon after it counts
        {"a:b", "", "a:b"},
        {"a:", "", "a"},
        {std::string("a:\0b", 4), "", "ab"},
        {std::string("a\0b", 3), "", "ab"},
        {"\x01\x07\x0B\x0E\x1F", "", "\\u0001\\u0007\\u000b\\u000e\\u001f"},
        {"\x7F\x80\xC3\xA9\xFF", "", "\x7F\x80\xC3\xA9\xFF"},
    };
    for (const Case& c : cases) {
        std::string reply = c.answer + c.following;
        const Bytes bytes(reply.begin(), reply.end());
        // The answer starts at offset 0, and the reply's size includes the bytes that follow it.
        EXPECT_EQ(CProjectorLogManager::EscapeAnswer(bytes.data(), 0, c.answer.size(), bytes.size()), c.expected)
            << "answer " << ::testing::PrintToString(c.answer);
    }
}

// 64 error statuses, then empty answers: their counter runs past the
// last device element.
Bytes ManyErrorsThenEmptyAnswers()
{
    // 64 statuses of -1, 4 bytes each, then three entries with status 0 and length 0. After the
    // serial at element 0, the counter is at 65 when the empty answers come, past the 34 elements.
    Bytes tail(64 * 4, 0xFF);
    for (int i = 0; i < 3; ++i) {
        PutLE(tail, 0);
        PutLE(tail, 0);
    }
    return tail;
}

TEST(ProjectorLogDocuments, HostileRepliesKeepWhatWasRead)
{
    // A valid first entry of 14 bytes (status 0, length 6 and the serial), which every case below
    // must keep.
    Bytes serialOnly;
    PutLE(serialOnly, 0);
    PutLE(serialOnly, 6);
    for (char c : std::string("SNO=S1"))
        serialOnly.push_back(static_cast<unsigned char>(c));
    auto withTail = [&](const Bytes& tail) {
        Bytes reply = serialOnly;
        reply.insert(reply.end(), tail.begin(), tail.end());
        return reply;
    };
    const Bytes cases[] = {
        withTail(Hex("00000000 20000000 41424344")),   // length across the end
        withTail(Hex("00000000 FFFFFFFF 41424344")),   // negative length
        withTail(Hex("00000000 00000080 41424344")),   // 2^31
        withTail(Hex("00000000")),                     // a status with nothing after it
        withTail(Hex("00000000 0100")),                // half a length
        withTail(Hex("FFFFFFFF 0000")),                // half a status
        withTail(Hex("00000000 FFFFFF7F")),            // 2^31 - 1
        withTail(ManyErrorsThenEmptyAnswers()),        // answers past the last element
    };
    // Each broken tail must keep the serial read so far, add nothing for the firmware version, and
    // still give a complete status document and a well-formed configuration document.
    for (const Bytes& reply : cases) {
        CProjectorLogManager logs(kCreated, kIdentifier, "en_US");
        logs.SetProjectorLogCommandReply(reply.data(), static_cast<int>(reply.size()));
        EXPECT_EQ(logs.DeviceElements().at(e_DeviceSerial).value, "SNO=S1");
        EXPECT_EQ(logs.DeviceElements().at(e_DeviceFirmwareVersion).value, "");
        EXPECT_EQ(StatusLog(logs), kHead + ",\"Devices\":[{\"DeviceSerial\":\"SNO=S1\"}]}");
        EXPECT_TRUE(nlohmann::json::accept(ConfigLog(logs)));
    }
    // No reply at all still gives both documents.
    CProjectorLogManager logs(kCreated, kIdentifier, "en_US");
    // A null pointer with a non-zero size is taken as no reply.
    logs.SetProjectorLogCommandReply(nullptr, 5);
    EXPECT_EQ(StatusLog(logs), kHead + ",\"Devices\":[]}");
}

// Every key of `object` appears in `order`, in that order.
void ExpectKeyOrder(const nlohmann::ordered_json& object, const std::vector<std::string>& order)
{
    // Walks the expected order forward only. A key may be missing, but a key earlier than one
    // already seen, a repeated key or a key not in the list runs next off the end and fails; with
    // order A, B, C, the keys B then A fail at A.
    size_t next = 0;
    for (const auto& item : object.items()) {
        while (next < order.size() && order[next] != item.key())
            ++next;
        ASSERT_LT(next, order.size()) << "key out of order: " << item.key();
        ++next;
    }
}

TEST(ProjectorLogDocuments, RandomAsciiAnswersGiveValidJsonInOrder)
{
    // A fixed seed, so every run draws the same 300 replies.
    std::mt19937 random(39);
    const std::vector<std::string> top = {"Header", "Agent", "Devices"};
    const std::vector<std::string> statusDevice = {"DeviceSerial", "FirmwareVersion", "LocalTime", "MaintenanceInfo",
                                                   "UsageInfo"};
    const std::vector<std::string> configDevice = {"DeviceSerial", "FirmwareVersion", "LocalTime", "UsageInfo",
                                                   "ConfigInfo", "DeviceServiceInfo", "StatusInfo"};
    const std::vector<std::string> statusUsage = {
        "ServiceLog",   "TempLog",      "ACLog",        "TempHistory",    "TempWarningLog", "IMAppErrorLog",
        "WarningCounter", "WarningLog", "ErrorCounter", "ErrorLog",       "ErrorDetailLog", "PB1Log",
        "PB2Log",       "LD1ErrorLog",  "LD1WarningLog", "TotalLamphours"};
    const std::vector<std::string> configInfo = {"ProjectorName",  "ColorMode",     "LuminanceSetting",
                                                 "LuminanceLevel", "LuminanceConst", "ConstantRemain",
                                                 "AirTemperatureLimit", "Volume"};
    for (int round = 0; round < 300; ++round) {
        std::vector<Entry> entries;
        for (int i = 0; i < e_DeviceElementCount; ++i) {
            // One entry in five is a negative status from -1 to -3, and one in five a status-0
            // "ERR" or empty answer. The rest are random 7-bit text of up to 23 bytes, sometimes
            // ending in the marker, with a status from 0 to 3.
            const int kind = static_cast<int>(random() % 5);
            if (kind == 0) {
                entries.push_back({-static_cast<int32_t>(random() % 3 + 1), ""});
            } else if (kind == 1) {
                entries.push_back({0, random() % 2 ? "ERR" : ""});
            } else {
                // The serial gets the "SNO=" prefix so that most rounds produce a device.
                std::string answer = i == 0 ? "SNO=" : "";
                const size_t length = random() % 24;
                for (size_t k = 0; k < length; ++k)
                    answer += static_cast<char>(random() % 128);
                if (random() % 2)
                    answer += "\r:";
                entries.push_back({static_cast<int32_t>(random() % 4), answer});
            }
        }
        CProjectorLogManager logs(kCreated, kIdentifier, "en_US");
        const Bytes reply = Reply(entries);
        logs.SetProjectorLogCommandReply(reply.data(), static_cast<int>(reply.size()));
        for (bool status : {true, false}) {
            const std::string text = status ? StatusLog(logs) : ConfigLog(logs);
            // The non-throwing parse returns a discarded value for invalid text, which the
            // assertion reports together with the text.
            const auto document = nlohmann::ordered_json::parse(text, nullptr, false);
            ASSERT_FALSE(document.is_discarded()) << text;
            ExpectKeyOrder(document, top);
            ASSERT_TRUE(document["Devices"].is_array());
            // Without a serial, Devices is empty and there is no device to check.
            if (document["Devices"].empty())
                continue;
            const auto& device = document["Devices"][0];
            ExpectKeyOrder(device, status ? statusDevice : configDevice);
            if (status && device.contains("UsageInfo"))
                ExpectKeyOrder(device["UsageInfo"], statusUsage);
            if (!status && device.contains("ConfigInfo"))
                ExpectKeyOrder(device["ConfigInfo"], configInfo);
            // A section with no values must be left out, never written as an empty object.
            for (const auto& item : device.items()) {
                if (item.value().is_object()) {
                    EXPECT_FALSE(item.value().empty()) << item.key();
                }
            }
        }
    }
}

TEST(ProjectorLogDocuments, CreationTimeIsUtcWithZeroFilledFields)
{
    CProjectorLogManager logs(kCreated, kIdentifier, "en_US");
    // Fields are zero-filled to two digits and the zone is written as Z.
    EXPECT_EQ(logs.CommonElements().at(e_CommonCreateDateTime).value, "2024-01-02T03:04:05Z");
    CProjectorLogManager later(1735689599, kIdentifier, "en_US"); // 2024-12-31T23:59:59Z
    EXPECT_EQ(later.CommonElements().at(e_CommonCreateDateTime).value, "2024-12-31T23:59:59Z");
    const std::vector<std::pair<std::string, std::string>> agent = {
        {"AgentCode", "Quorv"}, {"AgentVersion", "330"}, {"AgentIdentifier", kIdentifier},
        {"AgentLocale", "en_US"}, {"AgentOS", "mac"}};
    // The five agent elements are taken as consecutive enum values starting at e_CommonAgentCode,
    // in the order listed.
    int index = e_CommonAgentCode;
    for (const auto& [key, value] : agent) {
        EXPECT_EQ(logs.CommonElements().at(static_cast<EnumCommonElements>(index)).name, key);
        EXPECT_EQ(logs.CommonElements().at(static_cast<EnumCommonElements>(index)).value, value);
        ++index;
    }
}

// ---------------------------------------------------------------- gzip

TEST(ProjectorLogGzip, InflatesToTheInput)
{
    // Random bytes barely compress, so the megabyte also yields a gzip stream larger than one
    // inflate slice.
    std::mt19937 random(7);
    Bytes megabyte(1 << 20);
    for (auto& byte : megabyte)
        byte = static_cast<unsigned char>(random());
    // Even the empty input must give a complete gzip stream.
    for (const Bytes& input : {Bytes{}, Bytes{'x'}, Bytes(4096, 'a'), megabyte}) {
        Bytes output;
        ASSERT_EQ(CCompressGzip().Compress(input, output), 0) << input.size();
        // A gzip stream has at least a 10-byte header and an 8-byte trailer, and it starts with
        // the bytes 1F 8B.
        ASSERT_GE(output.size(), 18u);
        EXPECT_EQ(output[0], 0x1F);
        EXPECT_EQ(output[1], 0x8B);
        EXPECT_EQ(Inflate(output), input) << input.size();
    }
}

// ---------------------------------------------------------------- agent information

class AgentInfo : public ::testing::Test {
protected:
    // Points HOME at a fresh temporary folder so the preference file is written there, and saves
    // the variables the tests change so TearDown can restore them; mkdtemp writes the folder's
    // name into pattern.
    void SetUp() override
    {
        char pattern[] = "/tmp/lumora-agent-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_home = pattern;
        Save("HOME");
        Save("LC_ALL");
        Save("LC_MESSAGES");
        Save("LANG");
        setenv("HOME", m_home.c_str(), 1);
    }
    // Restores each saved variable, unsetting those that were not set before, then deletes the
    // temporary folder with everything written to it.
    void TearDown() override
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::filesystem::remove_all(m_home);
    }
    void Save(const std::string& name)
    {
        const char* value = std::getenv(name.c_str());
        m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    static std::string Identifier()
    {
        // The buffer is filled with 'z' first, so an identifier written without its terminating
        // zero would show up as a longer string.
        char buffer[CProjectorLogAgentInfoMac::kBufferSize];
        std::memset(buffer, 'z', sizeof buffer);
        CProjectorLogAgentInfoMac().getUUID(buffer);
        return buffer;
    }
    std::string m_home;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(AgentInfo, IdentifierIsMadeOnceAndKept)
{
    const std::string path = m_home + "/Library/Preferences/com.corvane.projector.Apps.plist";
    EXPECT_EQ(CProjectorLogAgentInfoPlatform::PreferenceFilePath(), path);
    // The file does not exist yet, so the first call must create it.
    ASSERT_FALSE(std::filesystem::exists(path));
    const std::string first = Identifier();
    ASSERT_EQ(first.size(), 36u);
    // Uppercase hex in the random version-4 layout: the third group starts with 4 and the fourth
    // with one of 8, 9, A or B.
    EXPECT_THAT(first, ::testing::MatchesRegex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"));
    const auto stored = lumora::platform::ReadPlistFile(path);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->dictionary.at("ClientIdentifier").text, first);
    // A second call reads the stored value instead of making a new one.
    EXPECT_EQ(Identifier(), first);

    // Another process reads the same file.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // The child reads the identifier in a separate process and passes it back through the pipe;
    // _exit ends the child without running the test framework's exit handlers.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string value = Identifier();
        const ssize_t written = write(pipeEnds[1], value.data(), value.size());
        _exit(written == static_cast<ssize_t>(value.size()) ? 0 : 1);
    }
    // Closing the parent's write end lets read see end of file if the child writes nothing.
    close(pipeEnds[1]);
    char buffer[64] = {};
    // At most 63 bytes are read, enough for the 36 of an identifier, and the buffer stays
    // zero-terminated.
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer - 1);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0), first);
}

TEST_F(AgentInfo, UnreadableOrIncompleteFileGivesTheZeroIdentifier)
{
    const std::string folder = m_home + "/Library/Preferences";
    const std::string path = folder + "/com.corvane.projector.Apps.plist";
    std::filesystem::create_directories(folder);
    const std::string zero = "00000000-0000-0000-0000-000000000000";

    // None of these files holds a usable identifier: no ClientIdentifier key, a value not in
    // identifier form, text that is not a property list, and a folder in place of the file. Each
    // gives the same fixed fallback.
    lumora::platform::WritePlistFile(path, lumora::platform::PlistValue::Dictionary(
                                               {{"Other", lumora::platform::PlistValue::String("x")}}));
    EXPECT_EQ(Identifier(), zero);
    lumora::platform::WritePlistFile(path, lumora::platform::PlistValue::Dictionary(
                                               {{"ClientIdentifier", lumora::platform::PlistValue::String("a\"b")}}));
    EXPECT_EQ(Identifier(), zero);
    std::ofstream(path, std::ios::trunc) << "not a property list";
    EXPECT_EQ(Identifier(), zero);
    std::filesystem::remove(path);
    std::filesystem::create_directory(path); // a folder cannot be read as the file
    EXPECT_EQ(Identifier(), zero);
    EXPECT_TRUE(std::filesystem::is_directory(path)); // and is not replaced
}

TEST_F(AgentInfo, LocaleFromTheEnvironment)
{
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        const char* expected;
    };
    // LC_ALL wins over LC_MESSAGES, which wins over LANG, and any codeset or modifier after '.' or
    // '@' is cut. No variable at all, C, POSIX or a value with a quote gives en_US. An empty
    // LC_ALL is passed over, so "pt_BR" comes from LANG.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "en_US"},     {nullptr, nullptr, "de_DE.UTF-8", "de_DE"},
        {nullptr, "fr_FR@euro", "de_DE", "fr_FR"}, {"ja_JP.eucJP", "fr_FR", "de_DE", "ja_JP"},
        {"C", nullptr, nullptr, "en_US"},         {"POSIX", nullptr, nullptr, "en_US"},
        {"", nullptr, "pt_BR", "pt_BR"},          {nullptr, nullptr, "x\"y", "en_US"},
    };
    for (const Case& c : cases) {
        // Unsets a variable given a null value, so each case starts from exactly the three values
        // listed.
        auto set = [](const char* name, const char* value) {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        };
        set("LC_ALL", c.all);
        set("LC_MESSAGES", c.messages);
        set("LANG", c.lang);
        char buffer[CProjectorLogAgentInfoMac::kBufferSize];
        CProjectorLogAgentInfoMac().getLocale(buffer);
        EXPECT_STREQ(buffer, c.expected);
    }
}

// ---------------------------------------------------------------- log exchange

class RecordingController : public CProjectionController {
public:
    // One hand-over: its kind and a copy of the bytes.
    struct Call {
        std::string kind;
        Bytes bytes;
    };
    // Returns the configurable result so that tests can make either upload fail.
    int SendProjectorStatusLog(unsigned char* data, int length) override
    {
        calls.push_back({"status", Bytes(data, data + length)});
        return statusResult;
    }
    int SendProjectorConfigLog(unsigned char* data, int length) override
    {
        calls.push_back({"config", Bytes(data, data + length)});
        return configResult;
    }
    std::vector<Call> calls;
    int statusResult = 0;
    int configResult = 0;
};

class LogExchange : public ::testing::Test {
protected:
    // The transfer takes the log manager and this controller, both declared and built before it.
    LogExchange() : transfer(logs, &controller) {}

    // The signed result is stored in the record's unsigned word, so -1 arrives as 0xFFFFFFFF,
    // which the transfer treats as a failure.
    int Reply290(int32_t result)
    {
        vask_records::e_command_reply_projector_logs record;
        record.word1 = static_cast<uint32_t>(result);
        return transfer.AnalysisReplyProjectorLogs(&projector, &record);
    }
    // The words carry the total size, the number of blocks and the 1-based block number. The octet
    // string points into bytes, which must live until the call returns.
    int Block(uint32_t total, uint32_t count, uint32_t number, const Bytes& bytes)
    {
        vask_records::e_command_send_projector_logs record;
        record.word1 = total;
        record.word2 = count;
        record.word3 = number;
        VASK_OCTET_STRING octets;
        octets.data = bytes.data();
        octets.length = static_cast<uint32_t>(bytes.size());
        return transfer.AnalysisProjectorLogs(&projector, &record, &octets);
    }
    // The golden reply in three blocks.
    std::vector<Bytes> Blocks() const
    {
        // Cut into thirds with the remainder in the last block: a 100-byte reply gives 33, 33 and
        // 34 bytes.
        const size_t third = reply.size() / 3;
        return {Bytes(reply.begin(), reply.begin() + third), Bytes(reply.begin() + third, reply.begin() + 2 * third),
                Bytes(reply.begin() + 2 * third, reply.end())};
    }
    uint32_t Total() const { return static_cast<uint32_t>(reply.size()); }
    // The first two blocks only store data; the third completes the reply, so its result carries
    // the outcome of compression and upload.
    int SendAll()
    {
        const auto blocks = Blocks();
        EXPECT_EQ(Block(Total(), 3, 1, blocks[0]), 0);
        EXPECT_EQ(Block(Total(), 3, 2, blocks[1]), 0);
        return Block(Total(), 3, 3, blocks[2]);
    }

    // Declared in the order the transfer's constructor needs: logs and controller come first.
    CProjectorLogManager logs{kCreated, kIdentifier, "en_US"};
    RecordingController controller;
    CProjectorLogTransfer transfer;
    RecordingSessionProjector projector;
    const Bytes reply = FullReply(kAnswers);
};

TEST_F(LogExchange, ThreeBlocksAreAssembledCompressedAndHandedOverStatusFirst)
{
    // Captures the controller log for the duration of the test.
    RecordingLog recorded(&g_pPrjControllerLog);
    EXPECT_EQ(Reply290(0), 0);
    // A 290 beforehand is not needed; other tests send blocks without one.
    EXPECT_EQ(SendAll(), 0);
    ASSERT_EQ(controller.calls.size(), 2u);
    EXPECT_EQ(controller.calls[0].kind, "status");
    EXPECT_EQ(controller.calls[1].kind, "config");
    const Bytes status = Inflate(controller.calls[0].bytes);
    const Bytes config = Inflate(controller.calls[1].bytes);
    EXPECT_EQ(std::string(status.begin(), status.end()), kGoldenStatus);
    EXPECT_EQ(std::string(config.begin(), config.end()), kGoldenConfig);
    // After a complete transfer, the assembled reply stays ready with its full size, while the
    // receive state is reset to empty.
    EXPECT_TRUE(transfer.IsReplyReady());
    EXPECT_EQ(transfer.GetReplySize(), static_cast<int>(reply.size()));
    EXPECT_FALSE(transfer.IsReceiving());
    EXPECT_EQ(transfer.GetRecvSize(), 0u);
    // Sizes and results only: nothing of the contents reaches the log file.
    EXPECT_TRUE(recorded.Contains("RecvEnd!!"));
    EXPECT_FALSE(recorded.Contains("ABC123"));
    EXPECT_FALSE(recorded.Contains(kIdentifier));

    // A second transfer in the same session works the same way.
    controller.calls.clear();
    // A second transfer needs no new 290.
    EXPECT_EQ(SendAll(), 0);
    EXPECT_EQ(controller.calls.size(), 2u);
}

TEST_F(LogExchange, BlocksOutOfOrderRepeatedOrSkipped)
{
    const auto blocks = Blocks();
    // Block 2 first: refused, nothing starts.
    EXPECT_EQ(Block(Total(), 3, 2, blocks[1]), -1002);
    EXPECT_FALSE(transfer.IsReceiving());
    EXPECT_EQ(transfer.GetTotalSize(), 0u);

    // A repeated block is refused and the transfer goes on.
    EXPECT_EQ(Block(Total(), 3, 1, blocks[0]), 0);
    EXPECT_EQ(Block(Total(), 3, 1, blocks[0]), -1002);
    EXPECT_TRUE(transfer.IsReceiving());
    EXPECT_EQ(Block(Total(), 3, 2, blocks[1]), 0);
    EXPECT_EQ(Block(Total(), 3, 2, blocks[1]), -1002);
    EXPECT_EQ(Block(Total(), 3, 3, blocks[2]), 0);
    EXPECT_EQ(controller.calls.size(), 2u);

    // A skipped block fails the transfer; the next block 1 starts a new one.
    controller.calls.clear();
    EXPECT_EQ(Block(Total(), 3, 1, blocks[0]), 0);
    // Jumping from block 1 to block 3 returns -2 and discards what was received.
    EXPECT_EQ(Block(Total(), 3, 3, blocks[2]), -2);
    EXPECT_FALSE(transfer.IsReceiving());
    EXPECT_EQ(transfer.GetRecvSize(), 0u);
    // A complete sequence after the failure gets through.
    EXPECT_EQ(SendAll(), 0);
    EXPECT_EQ(controller.calls.size(), 2u);
}

TEST_F(LogExchange, FailedReplyStopsTheTransferUntilTheNextReply)
{
    const auto blocks = Blocks();
    EXPECT_EQ(Block(Total(), 3, 1, blocks[0]), 0);
    // A failing 290 arriving mid-transfer discards what was received and returns -1001; from then
    // on every block, even a first one, is refused with -1001.
    EXPECT_EQ(Reply290(-1), -1001);
    EXPECT_FALSE(transfer.IsReceiving());
    EXPECT_EQ(transfer.GetRecvSize(), 0u);
    EXPECT_EQ(Block(Total(), 3, 2, blocks[1]), -1001);
    EXPECT_EQ(Block(Total(), 3, 1, blocks[0]), -1001);
    EXPECT_TRUE(controller.calls.empty());
    // Another negative result is stored too and refuses blocks, without -1001
    // for the reply itself.
    EXPECT_EQ(Reply290(-3), 0);
    EXPECT_EQ(Block(Total(), 3, 1, blocks[0]), -1001);
    // A good reply lets the next transfer through.
    EXPECT_EQ(Reply290(0), 0);
    EXPECT_EQ(SendAll(), 0);
    EXPECT_EQ(controller.calls.size(), 2u);
}

TEST_F(LogExchange, MalformedBlockRecords)
{
    const Bytes some(8, 'x');
    struct Case {
        uint32_t total, count, number;
        Bytes bytes;
        int expected;
    };
    // -5 marks a record whose numbers cannot describe the block, and -6 a total above the size
    // cap, checked before any buffer is made.
    const Case cases[] = {
        {4, 1, 1, some, -5},                                  // a block longer than the whole log
        {0, 1, 1, some, -5},                                  // total size 0
        {8, 0, 1, some, -5},                                  // no blocks
        {8, 9, 1, some, -5},                                  // more blocks than bytes
        {kDefaultMaxShareInformationSize + 1, 2, 1, some, -6}, // above the cap, before any allocation
        {0xFFFFFFFFu, 2, 1, some, -6},
        {8, 1, 1, Bytes{}, -5},                               // no block bytes
    };
    // None of these starts a transfer.
    for (const Case& c : cases) {
        EXPECT_EQ(Block(c.total, c.count, c.number, c.bytes), c.expected) << c.total << "/" << c.count;
        EXPECT_FALSE(transfer.IsReceiving());
    }
    // Each call below passes one null argument and is refused with -5.
    vask_records::e_command_send_projector_logs record;
    VASK_OCTET_STRING octets;
    octets.data = some.data();
    octets.length = 8;
    EXPECT_EQ(transfer.AnalysisProjectorLogs(nullptr, &record, &octets), -5);
    EXPECT_EQ(transfer.AnalysisProjectorLogs(&projector, nullptr, &octets), -5);
    EXPECT_EQ(transfer.AnalysisProjectorLogs(&projector, &record, nullptr), -5);

    // A block running past the announced total ends the transfer.
    EXPECT_EQ(Block(12, 2, 1, some), 0);
    EXPECT_EQ(Block(12, 2, 2, some), -2);
    EXPECT_FALSE(transfer.IsReceiving());
    EXPECT_EQ(Block(12, 2, 1, some), 0); // a new transfer may start
    EXPECT_TRUE(controller.calls.empty());

    // Lowers the cap, so a total of 17 is now refused with -6 although it is far below the
    // default.
    transfer.SetMaxLogSize(16);
    EXPECT_EQ(Block(17, 2, 1, some), -6);
}

TEST_F(LogExchange, CompressionFailureSkipsTheConfigurationLog)
{
    int compressions = 0;
    // Replaces the compressor for this scope with one that counts its calls and fails with
    // Z_MEM_ERROR.
    ScopedTestHook failing(CCompressGzip::InstallCompressForTesting,
                           [&](const Bytes&, Bytes&) {
                               ++compressions;
                               return Z_MEM_ERROR;
                           });
    // The status document is compressed first. Its failure gives -2, the configuration document is
    // never compressed (as the single call shows), and nothing is handed over.
    EXPECT_EQ(SendAll(), -2);
    EXPECT_EQ(compressions, 1);
    EXPECT_TRUE(controller.calls.empty());
}

TEST_F(LogExchange, UploadResultsArePassedBack)
{
    // A refused status upload is returned as it stands, and the configuration upload is not
    // attempted.
    controller.statusResult = -1002;
    EXPECT_EQ(SendAll(), -1002);
    ASSERT_EQ(controller.calls.size(), 1u);
    EXPECT_EQ(controller.calls[0].kind, "status");

    controller.calls.clear();
    controller.statusResult = 0;
    // A refused configuration upload is returned too, after the status upload has been made.
    controller.configResult = -1002;
    EXPECT_EQ(SendAll(), -1002);
    EXPECT_EQ(controller.calls.size(), 2u);
}

TEST_F(LogExchange, ClearKeepsOrDropsTheReply)
{
    EXPECT_EQ(SendAll(), 0);
    // false resets only the transfer state and keeps the assembled reply; true drops the reply and
    // its size.
    transfer.ClearProjectorLogInfo(false);
    EXPECT_TRUE(transfer.IsReplyReady());
    transfer.ClearProjectorLogInfo(true);
    EXPECT_FALSE(transfer.IsReplyReady());
    EXPECT_EQ(transfer.GetReplySize(), 0);
}

// ---------------------------------------------------------------- controller forward

TEST(ProjectorLogUpload, ControllerQueuesForTheUploader)
{
    // The real controller queues the bytes and returns 0; a negative length is refused with -1002.
    CProjectionController controller;
    unsigned char bytes[] = {0x1F, 0x8B, 0x08};
    EXPECT_EQ(controller.SendProjectorStatusLog(bytes, 3), 0);
    EXPECT_EQ(controller.SendProjectorConfigLog(bytes, 3), 0);
    // The uploader refuses an item it cannot copy.
    EXPECT_EQ(controller.SendProjectorStatusLog(bytes, -1), -1002);
    EXPECT_EQ(controller.SendProjectorConfigLog(bytes, -1), -1002);
}

} // namespace
