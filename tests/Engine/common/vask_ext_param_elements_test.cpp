// Extension elements: sizes against bytes written for every writer, fixtures
// written down from the element tables, and the decoder edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ProtocolTestUsers.h"
#include "Engine/common/VaskExtParam.h"
#include "support/Hex.h"

using lumora::test::FromHex;
using lumora::test::ToHex;
using Bytes = std::vector<uint8_t>;

namespace {

// One const codec serves every test. The lambdas use it without capturing it because it lives at
// namespace scope, and every call made on it is a const member.
const VaskExtParam codec;

using protocol_test::SameUser;
using protocol_test::MakeUser;
// Forwards to MakeUser with both sound flags and the control pad false unless given.
VASK_USER_ID User(const std::wstring& name, uint32_t id, uint32_t color, bool s1 = false, bool s2 = false,
                  bool pad = false)
{
    return MakeUser(name, id, color, s1, s2, pad);
}
// Empty-slot users come from the shared protocol_test helper under this name.
constexpr auto EmptySlot = protocol_test::MakeEmptySlot;

// Runs one writer into a buffer with guard bytes; returns the element bytes.
Bytes Write(const std::function<bool(uint8_t*, uint32_t*)>& writer, uint32_t size)
{
    // The 16 extra bytes of 0xCD after the expected size catch a writer that writes past what it
    // reported.
    Bytes buffer(size + 16, 0xCD);
    // Writers add their size to *count instead of setting it, as CountedListEdgeCases relies on.
    // Starting from 0 makes count the size of this one element.
    uint32_t count = 0;
    EXPECT_TRUE(writer(buffer.data(), &count));
    EXPECT_EQ(count, size);
    // Every guard byte has to keep 0xCD. Index i in the failure message shows where the overrun
    // begins.
    for (size_t i = size; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xCD) << "writer went past its size at " << i;
    // The guard bytes are dropped, so callers get exactly the element.
    buffer.resize(size);
    return buffer;
}

// The value of the element at the start of bytes.
std::pair<const uint8_t*, uint32_t> ValueOf(const Bytes& bytes)
{
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    // GetVaskParam returns the element's id, or VASK_PARAM_INVALID, and points value at the value
    // bytes.
    EXPECT_NE(codec.GetVaskParam(bytes.data(), static_cast<uint32_t>(bytes.size()), &value, &length), VASK_PARAM_INVALID);
    // The 8-byte header plus the value must make up all of bytes, so the buffer holds one whole
    // element and nothing after it.
    EXPECT_EQ(length + 8, bytes.size());
    return {value, length};
}

struct WriterCase {
    // Used as the SCOPED_TRACE label, so a failure names the writer it came from.
    const char* name;
    bool sizeMode;                                     // accepts a null position
    std::function<uint32_t()> size;                    // the size function (for writers without size mode)
    // Writes at the given position and adds the element size to *count. In size mode the position
    // is null and only the count is worked out.
    std::function<bool(uint8_t*, uint32_t*)> write;
    std::function<void(const uint8_t*, uint32_t)> readBack; // checks the value read back; may be empty
};

// kAlice has the first sound flag and a control pad, and kBob has only the second sound flag.
// CountedListEdgeCases depends on exactly one of them having a pad.
const VASK_USER_ID kAlice = User(L"Alice", 0x11, 3, true, false, true);
const VASK_USER_ID kBob = User(L"Bob", 0x22, 5, false, true, false);

// Every field is non-zero, and the key runs 1 to 8, so key[7] == 8 checks that the last key byte
// survived.
VASK_FCN_PARAMS FullFcn()
{
    VASK_FCN_PARAMS fcn;
    fcn.protocol = 1;
    fcn.connType = 2;
    fcn.version = 3;
    fcn.port = 50021;
    fcn.numOfDevice = 2;
    fcn.encParams.encType = 1;
    for (int i = 0; i < 8; ++i)
        fcn.encParams.key[i] = static_cast<uint8_t>(i + 1);
    fcn.dataFormats = {{1, 1}, {2, 3}};
    return fcn;
}

std::vector<WriterCase> WriterCases()
{
    // Every u32 element is 12 bytes: the 8-byte header plus 4 value bytes. 0xA1B2C3D4 has four
    // different bytes, so a byte-order mistake shows in the read-back. The id only labels the
    // failure message.
    auto u32Case = [](const char* name, bool sizeMode, uint32_t id,
                      bool (VaskExtParam::*writer)(uint8_t*, uint32_t*, uint32_t) const,
                      bool (VaskExtParam::*reader)(const uint8_t*, uint32_t, uint32_t*) const) {
        return WriterCase{name, sizeMode, [] { return 12u; },
                          [writer](uint8_t* p, uint32_t* c) { return (codec.*writer)(p, c, 0xA1B2C3D4u); },
                          [reader, id](const uint8_t* v, uint32_t l) {
                              uint32_t out = 0;
                              ASSERT_TRUE((codec.*reader)(v, l, &out));
                              EXPECT_EQ(out, 0xA1B2C3D4u) << id;
                          }};
    };
    // These are static, so the capture-less lambdas can use them, and they outlive the WriterCases
    // call that returns those lambdas.
    static const Bytes kKey = {0x30, 0x82, 0x01, 0x0A, 0x02};
    static const Bytes kOctets = {'o', 'f', 'f', 'e', 'r'};
    static const Bytes kSignature(32, 0x5A);
    // Captured by value in the lambdas below, because they are called after this function's frame
    // is gone.
    VASK_PARAM_DATA_PJ_ID projector;
    std::memcpy(projector.uniqueInfo, "\x00\x11\x22\x33\x44\x55", 6);
    std::memcpy(projector.ipAddress, "\xC0\xA8\x01\x14", 4);
    std::strcpy(projector.name, "Hall A");

    // When size is null, size mode is the only source of the size. When readBack is null, the case
    // checks only size, guard bytes and element framing. SetTransmitterInfo is read back with the
    // generic GetU32.
    return {
        u32Case("SetU32", false, 2, &VaskExtParam::SetU32, &VaskExtParam::GetU32),
        u32Case("SetUserColor", false, 12, &VaskExtParam::SetUserColor, &VaskExtParam::GetUserColor),
        u32Case("SetFCNProtocol", false, 20, &VaskExtParam::SetFCNProtocol, &VaskExtParam::GetFCNProtocol),
        u32Case("SetFCNConnType", false, 21, &VaskExtParam::SetFCNConnType, &VaskExtParam::GetFCNConnType),
        u32Case("SetFCNVersion", false, 22, &VaskExtParam::SetFCNVersion, &VaskExtParam::GetFCNVersion),
        u32Case("SetFCNNumOfDevice", false, 24, &VaskExtParam::SetFCNNumOfDevice, &VaskExtParam::GetNumOfDevice),
        u32Case("SetEncType", false, 26, &VaskExtParam::SetEncType, &VaskExtParam::GetEncType),
        u32Case("SetRWDVersion", true, 13, &VaskExtParam::SetRWDVersion, &VaskExtParam::GetRWDVersion),
        u32Case("SetMaxUserNum", true, 15, &VaskExtParam::SetMaxUserNum, &VaskExtParam::GetMaxUserNum),
        u32Case("SetCurrentUserNum", true, 16, &VaskExtParam::SetCurrentUserNum, &VaskExtParam::GetCurrentUserNum),
        u32Case("SetTransmitterInfo", true, 45, &VaskExtParam::SetTransmitterInfo, &VaskExtParam::GetU32),
        {"SetFCNPort", false, [] { return codec.GetFCNPortTlvLength(); },
         [](uint8_t* p, uint32_t* c) { return codec.SetFCNPort(p, c, 50021); },
         [](const uint8_t* v, uint32_t l) {
             uint16_t port = 0;
             ASSERT_TRUE(codec.GetFCNPort(v, l, &port));
             EXPECT_EQ(port, 50021);
         }},
        {"SetClientResolution", true, nullptr, [](uint8_t* p, uint32_t* c) { return codec.SetClientResolution(p, c, 7); },
         [](const uint8_t* v, uint32_t l) {
             uint8_t out = 0;
             ASSERT_TRUE(codec.GetClientResolution(v, l, &out));
             EXPECT_EQ(out, 7);
         }},
        {"SetResolutionMultiUser", true, nullptr,
         [](uint8_t* p, uint32_t* c) { return codec.SetResolutionMultiUser(p, c, 9); },
         [](const uint8_t* v, uint32_t l) {
             uint8_t out = 0;
             ASSERT_TRUE(codec.GetResolutionForMultiUser(v, l, &out));
             EXPECT_EQ(out, 9);
         }},
        {"SetWebRTCParameter", true, [] { return codec.GetWebRTCParameterTlvLength(); },
         [](uint8_t* p, uint32_t* c) { return codec.SetWebRTCParameter(p, c, 1); }, nullptr},
        {"SetDynamicClientResolution", true, nullptr,
         [](uint8_t* p, uint32_t* c) { return codec.SetDynamicClientResolution(p, c); }, nullptr},
        {"SetHasControlPad", true, [] { return codec.GetHasControlPadTlvLength(); },
         [](uint8_t* p, uint32_t* c) { return codec.SetHasControlPad(p, c); }, nullptr},
        {"SetFirstUser", true, nullptr, [](uint8_t* p, uint32_t* c) { return codec.SetFirstUser(p, c); }, nullptr},
        {"SetEmpty", false, [] { return codec.GetEmptyTlvLength(); },
         [](uint8_t* p, uint32_t* c) { return codec.SetEmpty(p, c, 3); },
         [](const uint8_t* v, uint32_t l) {
             uint32_t slot = 0;
             ASSERT_TRUE(codec.GetEmpty(v, l, &slot));
             EXPECT_EQ(slot, 3u);
         }},
        {"SetSoundParam", false, [] { return codec.GetSoundParamTlvLength(); },
         [](uint8_t* p, uint32_t* c) { return codec.SetSoundParam(p, c, false, true); },
         [](const uint8_t* v, uint32_t l) {
             bool a = true, b = false;
             ASSERT_TRUE(codec.GetSoundParam(v, l, &a, &b));
             EXPECT_FALSE(a);
             EXPECT_TRUE(b);
         }},
        {"SetStringData", false, [] { return codec.GetStringDataTlvLength(L"Gr\u00fc\u00dfe \U0001F600"); },
         [](uint8_t* p, uint32_t* c) { return codec.SetStringData(p, c, L"Gr\u00fc\u00dfe \U0001F600"); },
         [](const uint8_t* v, uint32_t l) {
             std::wstring text;
             ASSERT_TRUE(codec.GetStringData(v, l, &text));
             // The text mixes non-ASCII Latin letters with a character beyond U+FFFF, so the round
             // trip covers characters that take more than one 16-bit unit.
             EXPECT_TRUE(text == L"Gr\u00fc\u00dfe \U0001F600");
         }},
        {"SetPJID", false, [] { return codec.GetPJIDTlvLength(); },
         [projector](uint8_t* p, uint32_t* c) { return codec.SetPJID(p, c, projector); },
         [projector](const uint8_t* v, uint32_t l) {
             VASK_PARAM_DATA_PJ_ID out;
             ASSERT_TRUE(codec.GetPJID(v, l, &out));
             // The whole struct is compared, so uniqueInfo, ipAddress and name all have to come
             // back the same.
             EXPECT_EQ(std::memcmp(&out, &projector, sizeof out), 0);
         }},
        {"SetPJList", true, [projector] { return codec.GetPJListTlvLength({projector, projector}); },
         [projector](uint8_t* p, uint32_t* c) { return codec.SetPJList(p, c, {projector, projector}); },
         [](const uint8_t* v, uint32_t l) {
             VASK_PJ_ID_LIST out;
             ASSERT_TRUE(codec.GetPJList(v, l, &out));
             // Only the number of projectors is checked here.
             EXPECT_EQ(out.size(), 2u);
         }},
        {"SetUserID", true, nullptr, [](uint8_t* p, uint32_t* c) { return codec.SetUserID(p, c, kAlice); },
         [](const uint8_t* v, uint32_t l) {
             VASK_USER_ID out;
             ASSERT_TRUE(codec.GetUserID(v, l, &out));
             EXPECT_TRUE(SameUser(out, kAlice));
         }},
        {"SetFromUserID", true, nullptr, [](uint8_t* p, uint32_t* c) { return codec.SetFromUserID(p, c, kBob); },
         [](const uint8_t* v, uint32_t l) {
             VASK_USER_ID out;
             ASSERT_TRUE(codec.GetFromUserID(v, l, &out));
             EXPECT_TRUE(SameUser(out, kBob));
         }},
        {"SetToUserID", true, nullptr, [](uint8_t* p, uint32_t* c) { return codec.SetToUserID(p, c, kBob); }, nullptr},
        {"SetUserList", true, nullptr,
         [](uint8_t* p, uint32_t* c) { return codec.SetUserList(p, c, 8, {kAlice, EmptySlot(2), kBob}); },
         [](const uint8_t* v, uint32_t l) {
             VASK_USER_ID_LIST out;
             ASSERT_TRUE(codec.GetUserList(v, l, &out));
             ASSERT_EQ(out.size(), 3u);
             EXPECT_TRUE(SameUser(out[0], kAlice));
             EXPECT_TRUE(SameUser(out[1], EmptySlot(2)));
             EXPECT_TRUE(SameUser(out[2], kBob));
         }},
        {"SetFCNParam", true, nullptr, [](uint8_t* p, uint32_t* c) { return codec.SetFCNParam(p, c, FullFcn()); },
         [](const uint8_t* v, uint32_t l) {
             VASK_FCN_PARAMS out;
             // true demands the device count. FullFcn sets numOfDevice to 2, so the read succeeds.
             ASSERT_TRUE(codec.GetFCNParam(v, l, &out, true));
             const VASK_FCN_PARAMS in = FullFcn();
             EXPECT_EQ(out.connType, in.connType);
             EXPECT_EQ(out.version, in.version);
             EXPECT_EQ(out.port, in.port);
             EXPECT_EQ(out.numOfDevice, in.numOfDevice);
             EXPECT_EQ(std::memcmp(out.encParams.key, in.encParams.key, 8), 0);
             ASSERT_EQ(out.dataFormats.size(), 2u);
             EXPECT_EQ(out.dataFormats[1].dataFormat, 3u);
         }},
        {"SetEnc", false, [] { return codec.GetFcnEncTlvLength(); },
         [](uint8_t* p, uint32_t* c) { return codec.SetEnc(p, c, FullFcn().encParams); },
         [](const uint8_t* v, uint32_t l) {
             VASK_FCN_ENC_PARAMS out;
             ASSERT_TRUE(codec.GetEnc(v, l, &out));
             EXPECT_EQ(out.encType, 1u);
             EXPECT_EQ(out.key[7], 8);
         }},
        {"SetFCNDataFormat", true, nullptr,
         [](uint8_t* p, uint32_t* c) { return codec.SetFCNDataFormat(p, c, {2, 3}); },
         [](const uint8_t* v, uint32_t l) {
             VASK_FCN_DATA_FORMAT out;
             ASSERT_TRUE(codec.GetFCNDataFormat(v, l, &out));
             EXPECT_EQ(out.deviceNo, 2u);
             EXPECT_EQ(out.dataFormat, 3u);
         }},
        {"SetOctetString", true, [] { return codec.GetOctetStringTlvLength(static_cast<uint32_t>(kOctets.size())); },
         [](uint8_t* p, uint32_t* c) { return codec.SetOctetString(p, c, kOctets.data(), kOctets.size()); },
         [](const uint8_t* v, uint32_t l) {
             // The destination is sized to the value length, so every value byte is copied.
             Bytes out(l);
             ASSERT_TRUE(codec.GetOctetString(v, l, out.data(), l));
             EXPECT_EQ(out, kOctets);
         }},
        {"SetInvoice", true, nullptr, [](uint8_t* p, uint32_t* c) { return codec.SetInvoice(p, c, &kAlice, {kBob, kBob}); },
         [](const uint8_t* v, uint32_t l) {
             VASK_USER_ID from;
             VASK_USER_ID_LIST to;
             ASSERT_TRUE(codec.GetInvoice(v, l, &from, &to));
             EXPECT_TRUE(SameUser(from, kAlice));
             ASSERT_EQ(to.size(), 2u);
             EXPECT_TRUE(SameUser(to[1], kBob));
         }},
        {"SetRWDControlMode(1)", true, nullptr,
         [](uint8_t* p, uint32_t* c) { return codec.SetRWDControlMode(p, c, 1, kAlice); },
         [](const uint8_t* v, uint32_t l) {
             uint32_t mode = 0;
             VASK_USER_ID user;
             ASSERT_TRUE(codec.GetRWDControlMode(v, l, &mode, &user));
             EXPECT_EQ(mode, 1u);
             // kAlice was passed, yet mode 1 reads back a user with uniqueID 0, so no user travels
             // with mode 1.
             EXPECT_EQ(user.uniqueID, 0u);
         }},
        {"SetRWDControlMode(3)", true, nullptr,
         [](uint8_t* p, uint32_t* c) { return codec.SetRWDControlMode(p, c, 3, kBob); },
         [](const uint8_t* v, uint32_t l) {
             uint32_t mode = 0;
             VASK_USER_ID user;
             ASSERT_TRUE(codec.GetRWDControlMode(v, l, &mode, &user));
             EXPECT_EQ(mode, 3u);
             EXPECT_TRUE(SameUser(user, kBob));
         }},
        {"SetSharedInformationParameter", true, nullptr,
         [](uint8_t* p, uint32_t* c) { return codec.SetSharedInformationParameter(p, c, 1, 0, nullptr); },
         [](const uint8_t* v, uint32_t l) {
             // thumb starts at 9, so reading 0 shows the reader wrote it. With no encryption
             // parameters passed, encType comes back 0.
             uint32_t image = 0, thumb = 9;
             VASK_FCN_ENC_PARAMS enc;
             ASSERT_TRUE(codec.GetSharedInformationParameter(v, l, &image, &thumb, &enc));
             EXPECT_EQ(image, 1u);
             EXPECT_EQ(thumb, 0u);
             EXPECT_EQ(enc.encType, 0u);
         }},
        {"SetSharedInformationParameter+enc", true, nullptr,
         [](uint8_t* p, uint32_t* c) {
             const auto enc = FullFcn().encParams;
             return codec.SetSharedInformationParameter(p, c, 0, 1, &enc);
         },
         [](const uint8_t* v, uint32_t l) {
             uint32_t image = 9, thumb = 0;
             VASK_FCN_ENC_PARAMS enc;
             ASSERT_TRUE(codec.GetSharedInformationParameter(v, l, &image, &thumb, &enc));
             EXPECT_EQ(thumb, 1u);
             EXPECT_EQ(enc.encType, 1u);
         }},
        {"SetPassword", true, nullptr,
         [](uint8_t* p, uint32_t* c) { return codec.SetPassword(p, c, 2, kOctets.data(), kOctets.size()); },
         [](const uint8_t* v, uint32_t l) {
             uint32_t kind = 0, count = 0;
             // The buffer of 8 is larger than the 5 octets; count reports how many of its bytes
             // are valid.
             Bytes out(8);
             ASSERT_TRUE(codec.GetPassword(v, l, &kind, &count, out.data(), out.size()));
             EXPECT_EQ(kind, 2u);
             EXPECT_EQ(count, kOctets.size());
             EXPECT_EQ(Bytes(out.begin(), out.begin() + count), kOctets);
         }},
        {"SetSharedWbPin", true, nullptr,
         [](uint8_t* p, uint32_t* c) { return codec.SetSharedWbPin(p, c, 1, kOctets.data(), 4); }, nullptr},
        {"SetSecureRWDParams", true, nullptr,
         [](uint8_t* p, uint32_t* c) {
             VASK_PARAM_SECURERWD secure;
             secure.publicKey = kKey;
             std::memcpy(secure.signature, kSignature.data(), 32);
             return codec.SetSecureRWDParams(p, c, secure);
         },
         nullptr},
        {"SetSecureRWDPublicKey", true, nullptr,
         [](uint8_t* p, uint32_t* c) { return codec.SetSecureRWDPublicKey(p, c, kKey.data(), kKey.size()); }, nullptr},
        {"SetSecureRWDSignature", true, nullptr,
         [](uint8_t* p, uint32_t* c) { return codec.SetSecureRWDSignature(p, c, kSignature.data(), 32); }, nullptr},
        {"SetServerOS", true, [] { return codec.GetServerOSTlvLength(); },
         [](uint8_t* p, uint32_t* c) {
             VASK_SERVER_OS_INFO os{2, "1.2.3"};
             return codec.SetServerOS(p, c, os);
         },
         nullptr},
        {"SetAttenderID", true, nullptr,
         [](uint8_t* p, uint32_t* c) { return codec.SetAttenderID(p, c, {L"Dan", 0x44, 6}); },
         [](const uint8_t* v, uint32_t l) {
             VASK_ATTENDER_ID out;
             ASSERT_TRUE(codec.GetAttenderID(v, l, &out));
             EXPECT_TRUE(out.name == L"Dan");
             EXPECT_EQ(out.uniqueID, 0x44u);
         }},
        {"SetAttenderList", true, nullptr,
         [](uint8_t* p, uint32_t* c) { return codec.SetAttenderList(p, c, {{L"Dan", 0x44, 6}, {L"Eve", 0x55, 1}}); },
         [](const uint8_t* v, uint32_t l) {
             VASK_ATTENDER_LIST out;
             ASSERT_TRUE(codec.GetAttenderList(v, l, &out));
             EXPECT_EQ(out.size(), 2u);
         }},
    };
}

} // namespace

TEST(VaskExtParamWriters, SizeEqualsBytesWrittenAndValuesReadBack)
{
    // Size mode means calling the writer with a null position to get the size, which must match
    // the size function when there is one. Writers without size mode must have a size function and
    // must refuse a null position. Every case is then written with guard bytes, parsed as one
    // element and read back when it can be.
    for (const WriterCase& test : WriterCases()) {
        SCOPED_TRACE(test.name);
        uint32_t counted = 0;
        if (test.sizeMode) {
            ASSERT_TRUE(test.write(nullptr, &counted)) << "size mode";
            if (test.size) {
                EXPECT_EQ(counted, test.size()) << "size function and size mode differ";
            }
        } else {
            ASSERT_TRUE(test.size);
            counted = test.size();
            // A separate counter, so a writer that refuses the null position cannot disturb
            // counted.
            uint32_t untouched = 0;
            EXPECT_FALSE(test.write(nullptr, &untouched)) << "a writer without size mode accepts no null position";
        }
        const Bytes element = Write(test.write, counted);
        const auto [value, length] = ValueOf(element);
        if (test.readBack)
            test.readBack(value, length);
    }
}

// Element bytes written down from the element tables.
TEST(VaskExtParamWriters, MatchFixtures)
{
    // Each fixture pairs a writer with the element bytes it is expected to write.
    struct Fixture {
        const char* name;
        std::function<bool(uint8_t*, uint32_t*)> write;
        const char* hex;
    };
    // The fields not set here stay at their defaults.
    VASK_FCN_PARAMS fcn;
    fcn.connType = 2;
    fcn.port = 50021;
    fcn.encParams.encType = 1;
    for (int i = 0; i < 8; ++i)
        fcn.encParams.key[i] = static_cast<uint8_t>(i + 1);
    fcn.dataFormats = {{1, 3}};
    const Fixture fixtures[] = {
        {"user with control pad", [](uint8_t* p, uint32_t* c) { return codec.SetUserID(p, c, User(L"Al", 0x11, 3, true, false, true)); },
         "05000000 38000000 02000000 04000000 11000000 0C000000 04000000 03000000"
         "01000000 04000000 41006C00 0B000000 04000000 01000000 1C000000 00000000"},
        {"user list with an empty slot", [](uint8_t* p, uint32_t* c) { return codec.SetUserList(p, c, 8, {EmptySlot(3)}); },
         "08000000 18000000 01000000 00000000 0C000000 02000000 04000000 03000000"},
        {"FCN parameters", [fcn](uint8_t* p, uint32_t* c) { return codec.SetFCNParam(p, c, fcn); },
         "13000000 58000000 14000000 04000000 01000000 15000000 04000000 02000000"
         "17000000 04000000 65C30000 19000000 1C000000 1A000000 04000000 01000000"
         "1B000000 08000000 0102030405060708 27000000 08000000 01000000 03000000"},
        {"control mode 2", [](uint8_t* p, uint32_t* c) { return codec.SetRWDControlMode(p, c, 2, VASK_USER_ID{}); },
         "25000000 04000000 02000000"},
        {"password", [](uint8_t* p, uint32_t* c) { const uint8_t b[] = {0xAA, 0xBB}; return codec.SetPassword(p, c, 7, b, 2); },
         "28000000 06000000 07000000 AABB"},
        {"server OS", [](uint8_t* p, uint32_t* c) { VASK_SERVER_OS_INFO os{4, "1.0"}; return codec.SetServerOS(p, c, os); },
         "30000000 0C000000 04000000 312E300000000000"},
        {"client resolution", [](uint8_t* p, uint32_t* c) { return codec.SetClientResolution(p, c, 5); },
         "0E000000 01000000 05"},
    };
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        const Bytes expected = FromHex(fixture.hex);
        uint32_t size = 0;
        // A writer without size mode refuses the null position, and then the fixture's own length
        // is used. Write still checks that the writer reports exactly that many bytes.
        if (!fixture.write(nullptr, &size))
            size = static_cast<uint32_t>(expected.size());
        // Comparing hex text makes a mismatch print as readable bytes.
        EXPECT_EQ(ToHex(Write(fixture.write, size)), ToHex(expected));
    }
}

TEST(VaskExtParamReader, ElementReaderBounds)
{
    struct Case {
        const char* hex;
        uint32_t available;
        uint32_t id;
        uint32_t length;
    };
    // In every case available equals the length of the hex, so only the bytes themselves decide
    // the result.
    const Case cases[] = {
        {"05000000 63000000", 8, 5, 0},                       // exactly 8 bytes: no value, whatever the length says
        {"05000000 02000000 AABB", 10, 5, 2},
        {"05000000 03000000 AABB", 10, VASK_PARAM_INVALID, 0}, // length beyond the bytes
        {"050000", 3, VASK_PARAM_INVALID, 0},
        {"05000000 FFFFFFFF 00", 9, VASK_PARAM_INVALID, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.hex);
        const Bytes bytes = FromHex(test.hex);
        const uint8_t* value = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(codec.GetVaskParam(bytes.data(), test.available, &value, &length), test.id);
        // length is only checked when an element was found.
        if (test.id != VASK_PARAM_INVALID) {
            EXPECT_EQ(length, test.length);
        }
    }
    // Null data is refused even when 100 bytes are claimed, with both outputs null as well.
    EXPECT_EQ(codec.GetVaskParam(nullptr, 100, nullptr, nullptr), VASK_PARAM_INVALID);
}

TEST(VaskExtParamReader, UserIdEdgeCases)
{
    // uid (12) + color (12) + name "A" (10) + sound of n bytes (8 + n)
    auto value = [](int soundBytes, const char* tail) {
        // The value is four sub-elements in a row. The name value 4100 is "A" in two bytes.
        std::string hex = "02000000 04000000 11000000 0C000000 04000000 03000000 01000000 02000000 4100";
        // The length is written as a single hex digit, so soundBytes must stay from 0 to 9.
        hex += " 0B000000 0" + std::to_string(soundBytes) + "000000 ";
        // The first sound byte is 01 and the rest are zero, which is why a successful read expects
        // soundFlag1 to be true.
        hex += std::string(soundBytes * 2, '0').replace(0, 2, "01");
        hex += tail;
        return FromHex(hex);
    };
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
        bool pad;
    };
    // With n sound bytes the value is 12 + 12 + 10 + 8 + n bytes. n = 2 gives 44, which fails, and
    // n = 3 gives 45, which passes. With a control pad, trailing bytes after it are accepted;
    // without one they fail.
    const Case cases[] = {
        {"44 bytes", value(2, ""), false, false},
        {"45 bytes", value(3, ""), true, false},
        {"control pad ends the walk", value(4, "1C000000 00000000 FFFFFF"), true, true},
        {"bytes left over without the pad", value(4, "FFFFFF"), false, false},
        {"sub-element overruns", value(4, "1C000000 09000000 AA"), false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        VASK_USER_ID user;
        EXPECT_EQ(codec.GetUserID(test.bytes.data(), test.bytes.size(), &user), test.ok);
        if (test.ok) {
            EXPECT_EQ(user.hasControlPad, test.pad);
            EXPECT_TRUE(user.name == L"A");
            EXPECT_TRUE(user.soundFlag1);
        }
    }
    // A wrong-length uid fails the whole value.
    Bytes bad = value(4, "");
    // Byte 4 lies in the uid's length word, so the uid no longer has the length the reader
    // requires.
    bad[4] = 3;
    VASK_USER_ID user;
    EXPECT_FALSE(codec.GetUserID(bad.data(), bad.size(), &user));
}

TEST(VaskExtParamReader, CountedListEdgeCases)
{
    // The first 4 bytes hold the count, and written starts at 4 so the elements follow it. Each
    // writer adds its size to written, which moves the next position on. The 200 bytes are only
    // room, and the resize trims them to what was written.
    Bytes twoUsers(4 + 200);
    uint32_t written = 4;
    codec.SetUserID(twoUsers.data() + written, &written, kAlice);
    codec.SetUserID(twoUsers.data() + written, &written, kBob);
    codec.SetEmpty(twoUsers.data() + written, &written, 4);
    twoUsers.resize(written);
    auto withCount = [&](uint8_t count) {
        Bytes b = twoUsers;
        // Only the low byte of the count is changed.
        b[0] = count;
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
        size_t entries;
    };
    // Even a failing read keeps the entries it parsed: announcing 4 when only 3 are present fails
    // yet leaves 3. Announcing 1 succeeds with 1 entry and ignores the elements after it.
    const Case cases[] = {
        {"announces 4, holds 3", withCount(4), false, 3},
        {"announces 1, more follow", withCount(1), true, 1},
        {"announces 3", withCount(3), true, 3},
        {"only the count", Bytes{1, 0, 0, 0}, false, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        VASK_USER_ID_LIST list;
        EXPECT_EQ(codec.GetUserList(test.bytes.data(), test.bytes.size(), &list), test.ok);
        ASSERT_EQ(list.size(), test.entries);
        if (test.entries >= 2) {
            EXPECT_TRUE(list[0].hasControlPad);
            EXPECT_FALSE(list[1].hasControlPad); // the second user has no element 28
        }
        if (test.entries >= 3) {
            // The third entry is the empty slot written with 4.
            EXPECT_TRUE(list[2].isEmpty);
            EXPECT_EQ(list[2].uniqueID, 4u);
        }
    }
    // An invoice announcing no invited user succeeds without reading the inviting one.
    const Bytes invoice = FromHex("00000000 22000000 00000000");
    VASK_USER_ID from;
    VASK_USER_ID_LIST to;
    EXPECT_TRUE(codec.GetInvoice(invoice.data(), invoice.size(), &from, &to));
    EXPECT_TRUE(to.empty());
}

TEST(VaskExtParamReader, TextLimits)
{
    // An empty name is written as an empty element 1, and the user does not read back.
    VASK_USER_ID nameless = User(L"", 9, 1);
    uint32_t size = 0;
    codec.SetUserID(nullptr, &size, nameless);
    const Bytes written = Write([&](uint8_t* p, uint32_t* c) { return codec.SetUserID(p, c, nameless); }, size);
    // Bytes 32 to 39 form one 8-byte header with nothing after it.
    EXPECT_EQ(ToHex(Bytes(written.begin() + 32, written.begin() + 40)), "01 00 00 00 00 00 00 00");
    VASK_USER_ID back;
    const auto [value, length] = ValueOf(written);
    EXPECT_FALSE(codec.GetUserID(value, length, &back));

    // 600 characters are written as 1020 bytes.
    const std::wstring longName(600, L'x');
    // 600 characters give a value of 1020 bytes, so the element is 1028.
    EXPECT_EQ(codec.GetStringDataTlvLength(longName), 8u + 1020u);
    const Bytes text = Write([&](uint8_t* p, uint32_t* c) { return codec.SetStringData(p, c, longName); }, 1028);
    // The length word starts at byte 4, low byte first: 0xFC then 0x03 is 0x03FC, which is 1020.
    EXPECT_EQ(text[4], 0xFC);
    EXPECT_EQ(text[5], 0x03);

    // A received name longer than 255 characters is cut to 255.
    Bytes utf16(300 * 2);
    for (size_t i = 0; i < utf16.size(); i += 2)
        utf16[i] = 'y';
    std::wstring read;
    EXPECT_TRUE(codec.GetStringData(utf16.data(), utf16.size(), &read));
    EXPECT_EQ(read.size(), 255u);
    // A value of zero length is refused.
    EXPECT_FALSE(codec.GetStringData(utf16.data(), 0, &read));
}

TEST(VaskExtParamReader, FcnValidity)
{
    struct Case {
        const char* name;
        uint32_t connType;
        uint16_t port;
        uint32_t devices;
        bool requireDevices;
        bool ok;
    };
    // Connection type 2 needs a port and type 1 does not. A required device count must be
    // non-zero.
    const Case cases[] = {
        {"type 2 without port", 2, 0, 1, false, false},
        {"type 2 with port", 2, 1000, 1, false, true},
        {"type 1 without port", 1, 0, 0, false, true},
        {"device count required but absent", 1, 0, 0, true, false},
        {"device count required and present", 1, 0, 2, true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        VASK_FCN_PARAMS in;
        in.connType = test.connType;
        in.port = test.port;
        in.numOfDevice = test.devices;
        uint32_t size = 0;
        codec.SetFCNParam(nullptr, &size, in);
        const Bytes element = Write([&](uint8_t* p, uint32_t* c) { return codec.SetFCNParam(p, c, in); }, size);
        const auto [value, length] = ValueOf(element);
        VASK_FCN_PARAMS out;
        // version starts at 77, so reading 0 shows the reader sets fields that are absent.
        out.version = 77;
        EXPECT_EQ(codec.GetFCNParam(value, length, &out, test.requireDevices), test.ok);
        EXPECT_EQ(out.version, 0u); // left out when 0, read back as 0
        // The port is checked even in the failing cases, so out.port is filled before the check
        // fails.
        EXPECT_EQ(out.port, test.port);
    }
    // 1 to 7 bytes left over fail.
    const Bytes leftover = FromHex("14000000 04000000 01000000 15000000 04000000 01000000 AABB");
    VASK_FCN_PARAMS out;
    EXPECT_FALSE(codec.GetFCNParam(leftover.data(), leftover.size(), &out, false));
}

TEST(VaskExtParamReader, ControlModeDeliveryAndProjector)
{
    struct Case {
        const char* name;
        const char* hex;
        bool ok;
    };
    // Mode 2 accepts trailing bytes, while mode 3 needs a complete user element after the mode.
    const Case modes[] = {
        {"mode 1 carries no user", "01000000", true},
        {"mode 2 carries no user", "02000000 FFFF", true},
        {"mode 3 without user", "03000000", false},
        {"mode 3 with a user element cut short", "03000000 05000000 40000000 02000000", false},
        {"too short", "0300", false},
    };
    for (const Case& test : modes) {
        SCOPED_TRACE(test.name);
        const Bytes bytes = FromHex(test.hex);
        uint32_t mode = 0;
        VASK_USER_ID user;
        EXPECT_EQ(codec.GetRWDControlMode(bytes.data(), bytes.size(), &mode, &user), test.ok);
    }
    // A value needs at least 8 bytes. Encryption parameters, when present, must include the key.
    const Case deliveries[] = {
        {"exactly 8 bytes", "01000000 01000000", true},
        {"with encryption parameters",
         "01000000 01000000 19000000 1C000000 1A000000 04000000 02000000 1B000000 08000000 0102030405060708", true},
        {"encryption parameters without key", "01000000 01000000 19000000 0C000000 1A000000 04000000 02000000", false},
        {"7 bytes", "01000000 010000", false},
    };
    for (const Case& test : deliveries) {
        SCOPED_TRACE(test.name);
        const Bytes bytes = FromHex(test.hex);
        uint32_t image = 0, thumb = 0;
        VASK_FCN_ENC_PARAMS enc;
        EXPECT_EQ(codec.GetSharedInformationParameter(bytes.data(), bytes.size(), &image, &thumb, &enc), test.ok);
    }
    // A 32-byte name without NUL is read with its last byte replaced by 0.
    Bytes pj(42, 'N');
    VASK_PARAM_DATA_PJ_ID out;
    ASSERT_TRUE(codec.GetPJID(pj.data(), pj.size(), &out));
    // The name keeps its first 31 bytes and ends with 0.
    EXPECT_EQ(out.name[31], 0);
    EXPECT_EQ(std::string(out.name), std::string(31, 'N'));
    EXPECT_FALSE(codec.GetPJID(pj.data(), 41, &out));
}

TEST(VaskExtParamReader, FixedDestinationsBoundTheirCopies)
{
    // A key longer than 8 bytes fills the 8 key bytes and no more.
    const Bytes enc = FromHex("1A000000 04000000 01000000 1B000000 0A000000 0102030405060708 0909");
    VASK_FCN_ENC_PARAMS out;
    ASSERT_TRUE(codec.GetEnc(enc.data(), enc.size(), &out));
    EXPECT_EQ(out.key[7], 8);
    // Random data fills at most the 12-byte buffer.
    Bytes random(20, 0x77);
    // Zeroed and 4 bytes larger than VASK_RANDOM_DATA_BUFFER_SIZE, so buffer[12] staying 0 shows
    // the copy stopped at 12 bytes.
    uint8_t buffer[VASK_RANDOM_DATA_BUFFER_SIZE + 4] = {};
    EXPECT_TRUE(codec.GetRandomData(random.data(), random.size(), buffer));
    EXPECT_EQ(buffer[11], 0x77);
    EXPECT_EQ(buffer[12], 0);
    // Scrambled bytes need a destination that holds them.
    const Bytes password = FromHex("01000000 AABBCCDD");
    uint8_t small[2];
    uint32_t kind = 0, count = 0;
    // A 2-byte destination cannot take the 4 bytes and fails. With only 3 bytes available even the
    // kind word is incomplete.
    EXPECT_FALSE(codec.GetPassword(password.data(), password.size(), &kind, &count, small, sizeof small));
    EXPECT_FALSE(codec.GetPassword(password.data(), 3, &kind, &count, nullptr, 0));
}

// isEmpty is a local marker: a flagged user writes the same bytes as an unflagged one and reads
// back without the flag.
TEST(VaskExtParamWriters, EmptySlotFlagIsNotWrittenIntoAUser)
{
    const VASK_USER_ID plain = User(L"Al", 0x11, 3, true);
    VASK_USER_ID flagged = plain;
    flagged.isEmpty = true;
    uint32_t size = 0;
    codec.SetUserID(nullptr, &size, flagged);
    const Bytes written = Write([&](uint8_t* p, uint32_t* c) { return codec.SetUserID(p, c, flagged); }, size);
    const Bytes reference = Write([&](uint8_t* p, uint32_t* c) { return codec.SetUserID(p, c, plain); }, size);
    EXPECT_EQ(ToHex(written), ToHex(reference));
    VASK_USER_ID back;
    const auto [value, length] = ValueOf(written);
    ASSERT_TRUE(codec.GetUserID(value, length, &back));
    EXPECT_FALSE(back.isEmpty);
}

TEST(VaskExtParamWriters, TextThatIsNotUnicodeKeepsItsSize)
{
    // A lone 0xD800 is a high surrogate with nothing after it.
    const std::wstring broken = {L'a', static_cast<wchar_t>(0xD800), L'b'};
    const uint32_t size = codec.GetStringDataTlvLength(broken);
    // 3 characters at 2 bytes each, plus the 8-byte header.
    EXPECT_EQ(size, 8u + 6);
    const Bytes written = Write([&](uint8_t* p, uint32_t* c) { return codec.SetStringData(p, c, broken); }, size);
    const auto [value, length] = ValueOf(written);
    // back starts as "x", so the check shows that GetStringData succeeds on these bytes yet adds
    // nothing.
    std::wstring back = L"x";
    EXPECT_TRUE(codec.GetStringData(value, length, &back));
    EXPECT_TRUE(back == L"x"); // nothing appended
}
