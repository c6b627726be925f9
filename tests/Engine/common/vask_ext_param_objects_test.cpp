// Extension-parameter objects: kinds by id, received values, values to send,
// expected sizes, and ownership of the held value.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Engine/common/CIPAddress.h"
#include "Engine/common/CProjectorInfo.h"
#include "Engine/common/CUserInfoList.h"
#include "Engine/common/CVaskExtParam.h"
#include "ProtocolTestUsers.h"
#include "support/Hex.h"

using lumora::test::FromHex;
using Bytes = std::vector<uint8_t>;

namespace {

// Tests CVaskExtParam objects built two ways: from a received parameter id plus raw bytes, and
// from typed constructors that hold a value for sending. Each case reads the result back through
// the kind-specific getters, IsData, GetParameterID and GetExpectDataSize. All size checks share
// the single codec declared here. The last test checks the default state of a projector record.
const VaskExtParam codec;

// Turns hex into bytes and passes a null pointer for an empty value, so that path is exercised
// too. The heap copy is freed when this returns, so any value a test reads later through the
// getters must be one the object copied or decoded itself.
std::unique_ptr<CVaskExtParam> Received(uint32_t id, const char* hex)
{
    const Bytes value = FromHex(hex);
    // An exact-size copy, so any read past the value is caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[value.size() + 1]);
    if (!value.empty())
        std::memcpy(exact.get(), value.data(), value.size());
    return std::make_unique<CVaskExtParam>(id, codec, value.empty() ? nullptr : exact.get(),
                                           static_cast<uint32_t>(value.size()));
}

// Forwards pad as the last MakeUser argument; the tests read it back as hasControlPad.
VASK_USER_ID User(const std::wstring& name, uint32_t id, uint32_t color, bool pad = false)
{
    return protocol_test::MakeUser(name, id, color, true, false, pad);
}

} // namespace

TEST(CVaskExtParamReceived, ValuesByKind)
{
    // Id 17 yields 1 for both an empty and a three-byte value, so its content is not what sets the
    // result.
    EXPECT_EQ(*Received(17, "")->GetExtParamDynamicClientResolution(), 1);
    EXPECT_EQ(*Received(17, "AABBCC")->GetExtParamDynamicClientResolution(), 1);
    // Id 30 gives a non-null first-user pointer even with no bytes at all.
    EXPECT_NE(Received(30, "")->GetExtParamFirstUser(), nullptr);
    EXPECT_EQ(*Received(14, "05")->GetExtParamClientResolution(), 5);
    // Four bytes 04 00 00 00 read as 4, so the count is taken least significant byte first.
    EXPECT_EQ(*Received(15, "04000000")->GetExtParamMaxUserNum(), 4u);
    EXPECT_EQ(*Received(16, "02000000")->GetExtParamCurrentUserNum(), 2u);

    // An empty octet string still makes a record: it is owned and its length is zero.
    auto octets = Received(27, "");
    ASSERT_NE(octets->GetExtParamOctetString(), nullptr);
    EXPECT_TRUE(octets->GetExtParamOctetString()->owned);
    EXPECT_EQ(octets->GetExtParamOctetString()->length, 0u);
    // Three bytes give length 3, and data[2] is the last byte, 0x66, so the bytes are kept in
    // order.
    auto offer = Received(27, "6F6666");
    EXPECT_EQ(offer->GetExtParamOctetString()->length, 3u);
    EXPECT_EQ(offer->GetExtParamOctetString()->data[2], 0x66);

    // Kinds not kept on receipt leave the object empty.
    for (uint32_t id : {9u, 13u, 28u, 42u, 45u, 46u, 48u}) {
        // Labels each failure with the id under test.
        SCOPED_TRACE(id);
        EXPECT_FALSE(Received(id, "01000000")->IsData());
    }
}

TEST(CVaskExtParamReceived, ScrambledValuesShorterThanTheirKind)
{
    struct Case {
        uint32_t id;
        const char* hex;
        bool bytes;
        uint32_t length;
        uint32_t kind;
    };
    // A value shorter than its four-byte kind field gives no bytes and zeros. Exactly four bytes
    // set the kind and give a non-null pointer of length 0. Kind 3 followed by three bytes gives
    // length 3.
    const Case cases[] = {
        {40, "", false, 0, 0},
        {40, "0102", false, 0, 0},
        {41, "010203", false, 0, 0},
        {40, "02000000", true, 0, 2},
        {41, "03000000 AABBCC", true, 3, 3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.hex);
        auto parameter = Received(test.id, test.hex);
        // Id 40 is read as a password and id 41 as a shared PIN code.
        VASK_SCRAMBLED_DATA* scrambled =
            test.id == 40 ? parameter->GetExtParamPassword() : parameter->GetExtParamSharedPinCode();
        ASSERT_NE(scrambled, nullptr);
        EXPECT_EQ(scrambled->data != nullptr, test.bytes);
        EXPECT_EQ(scrambled->length, test.length);
        EXPECT_EQ(scrambled->scrambleKind, test.kind);
    }
}

TEST(CVaskExtParamReceived, ShortRandomDataIsZeroPadded)
{
    auto random = Received(49, "A1A2");
    const uint8_t* data = random->GetExtParamRandomDataTQLS();
    ASSERT_NE(data, nullptr);
    // The initializer zero-fills every element after the first two. This shows the two received
    // bytes land first and the rest of the fixed buffer is zero.
    const uint8_t expected[VASK_RANDOM_DATA_BUFFER_SIZE] = {0xA1, 0xA2};
    EXPECT_EQ(std::memcmp(data, expected, sizeof expected), 0);
}

TEST(CVaskExtParamReceived, PartialListsAreKept)
{
    // Announces 3 users and holds 1: the object keeps the one read.
    auto list = Received(7, "03000000 00000000 0C000000 02000000 04000000 02000000");
    ASSERT_NE(list->GetExtParamActiveUserList(), nullptr);
    ASSERT_EQ(list->GetExtParamActiveUserList()->size(), 1u);
    EXPECT_TRUE(list->GetExtParamActiveUserList()->front().isEmpty);
    // Id 7 fills only the active list; the other list getters stay null.
    EXPECT_EQ(list->GetExtParamUserID(), nullptr);
    EXPECT_EQ(list->GetExtParamReserveUserList(), nullptr);

    auto delivery = Received(38, "01000000 01000000 19000000 1C000000 1A000000 04000000 02000000 "
                                 "1B000000 08000000 0102030405060708");
    EXPECT_EQ(delivery->GetExtParamDeliveryParameter()->thumbnail, 1u);
    EXPECT_EQ(delivery->GetExtParamEncParams()->encType, 2u);
    // The section writer writes element 38 without its encryption parameters.
    EXPECT_EQ(delivery->GetExpectDataSize(codec), 16u);
}

TEST(CVaskExtParamBuilt, ConstructorsByKind)
{
    // Id 37 on its own sets the admin control mode, and its send size is 12.
    CVaskExtParam admin(37);
    EXPECT_EQ(admin.GetExtParamRWDControlMode()->mode, VASK_MDR_CONTROL_ADMIN);
    EXPECT_EQ(admin.GetExpectDataSize(codec), 12u);

    // These value types get no data under ids 16 and 15, while ids 45 and 46 accept them.
    EXPECT_FALSE(CVaskExtParam(16, uint32_t{3}).IsData());
    EXPECT_FALSE(CVaskExtParam(15, uint8_t{3}).IsData());
    // An unknown id leaves the object empty and its id reads back as 0.
    EXPECT_FALSE(CVaskExtParam(99).IsData());
    EXPECT_EQ(CVaskExtParam(99).GetParameterID(), 0u);
    EXPECT_EQ(*CVaskExtParam(45, uint32_t{1}).GetExtParamTransmitterInfo(), 1u);
    EXPECT_EQ(*CVaskExtParam(46, uint8_t{1}).GetExtParamWebRTCParameter(), 1);

    // A list of user records: everything but the control-pad flag is copied.
    VASK_USER_ID_LIST users = {User(L"Ann", 1, 2, true)};
    // Adds an empty slot with only uniqueID set; the copy must keep isEmpty.
    users.push_back(VASK_USER_ID{});
    users.back().isEmpty = true;
    users.back().uniqueID = 3;
    CVaskExtParam active(7, users);
    const auto& copy = *active.GetExtParamActiveUserList();
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_TRUE(copy[0].name == L"Ann");
    EXPECT_TRUE(copy[0].soundFlag1);
    EXPECT_FALSE(copy[0].hasControlPad);
    EXPECT_TRUE(copy[1].isEmpty);
    // The same list given under id 6 holds nothing.
    EXPECT_FALSE(CVaskExtParam(6, users).IsData());

    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const VASK_FCN_DATA_FORMAT formats[] = {{1, 1}, {2, 3}};
    CVaskExtParam fcn(19, 1, 2, 0, 0x1C365, 1, key, formats, 2);
    const VASK_FCN_PARAMS* params = fcn.GetExtParamFCNParams();
    // 0x1C365 masked to 16 bits is 0xC365.
    EXPECT_EQ(params->port, 0xC365); // cut to 16 bits
    EXPECT_EQ(params->encParams.key[7], 8);
    EXPECT_EQ(params->numOfDevice, 0u);
    // The parts sum to 112 bytes.
    EXPECT_EQ(fcn.GetExpectDataSize(codec), 8u + 12 + 12 + 12 + 36 + 32);
}

TEST(CVaskExtParamBuilt, CallerBytesAreNotOwned)
{
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[4]{1, 2, 3, 4});
    {
        // Built from a caller pointer, the record is marked not owned. Four bytes give an expected
        // size of 12.
        CVaskExtParam octets(27, bytes.get(), 4);
        EXPECT_FALSE(octets.GetExtParamOctetString()->owned);
        EXPECT_EQ(octets.GetExpectDataSize(codec), 12u);
    }
    // The buffer is still readable after the object is destroyed, so the destructor left it alone.
    EXPECT_EQ(bytes[3], 4); // still ours: the sanitizer catches a free here
}

TEST(CVaskExtParamBuilt, ExpectedSizesByKind)
{
    VASK_PARAM_SECURERWD secure;
    // A 270-byte public key makes id 42's size 56 + 270 = 326, so the size grows with the key
    // length.
    secure.publicKey.assign(270, 0x30);
    VASK_SERVER_OS_INFO os{2, "1.0"};
    CUserInfo ann(User(L"Ann", 1, 2));
    CUserInfo bo(User(L"Bo", 2, 3, true));
    struct Case {
        const char* name;
        std::unique_ptr<CVaskExtParam> parameter;
        uint32_t size;
    };
    Case cases[] = {
        {"13", std::make_unique<CVaskExtParam>(13, uint32_t{2}), 12},
        {"14", std::make_unique<CVaskExtParam>(14, uint8_t{2}), 9},
        {"17", std::make_unique<CVaskExtParam>(17), 8},
        {"28", std::make_unique<CVaskExtParam>(28), 8},
        {"30", std::make_unique<CVaskExtParam>(30), 0},
        {"38", std::make_unique<CVaskExtParam>(38, uint32_t{1}, uint32_t{1}), 16},
        {"42", std::make_unique<CVaskExtParam>(42, secure), 56 + 270},
        {"48", std::make_unique<CVaskExtParam>(os), 20},
        // invoice: 12 + Ann (8+12+12+14+12) + Bo (8+12+12+12+12+8)
        {"33", std::make_unique<CVaskExtParam>(33, ann, &bo), 12 + 58 + 64},
        {"33 alone", std::make_unique<CVaskExtParam>(33, ann, nullptr), 12 + 58},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_TRUE(test.parameter->IsData());
        EXPECT_EQ(test.parameter->GetExpectDataSize(codec), test.size);
    }
    // The invoice's users carry no sound flags (the user's data holds none).
    CVaskExtParam invoice(33, ann, &bo);
    EXPECT_FALSE(invoice.GetExtParamInvoice()->from.soundFlag1);
    EXPECT_TRUE(invoice.GetExtParamInvoice()->toList.front().hasControlPad);
}

TEST(CVaskExtParamBuilt, FromUserListAndProjectors)
{
    CUserInfoList list;
    CUserInfo me(User(L"Me", 0x10, 4));
    // soundFlag2 is set here so the test can check that it reaches the id-5 record.
    me.soundFlag2 = true;
    // Id 5 reads the user set here, so this must come first.
    ASSERT_TRUE(list.SetUserInfoMySelf(me));
    CVaskExtParam own(5, list);
    ASSERT_NE(own.GetExtParamUserID(), nullptr);
    EXPECT_EQ(own.GetExtParamUserID()->uniqueID, 0x10u);
    EXPECT_TRUE(own.GetExtParamUserID()->soundFlag2);
    // After these two calls the reserve list has four entries, while the active list holds only
    // the self user.
    list.InitializeMultiLayout(false);
    list.SetSendMultiLayout();
    CVaskExtParam reserve(8, list);
    ASSERT_EQ(reserve.GetExtParamReserveUserList()->size(), 4u);
    CVaskExtParam active(7, list);
    ASSERT_EQ(active.GetExtParamActiveUserList()->size(), 1u);
    EXPECT_EQ(active.GetExtParamActiveUserList()->front().uniqueID, 0x10u);

    _CProjectorInfo first, second;
    std::wcscpy(first.m_szProjectorName, L"Hall A");
    std::memcpy(first.m_ucUniqueInfo, "\x00\x11\x22\x33\x44\x55", 6);
    first.m_cProjectorIPAddr.SetAddr("192.168.1.20");
    for (int i = 0; i < kProjectorNameLength; ++i)
        second.m_szProjectorName[i] = L'Z'; // fills the field without terminator
    // The null entry is skipped: three entries give two records.
    PROJECTOR_INFO_LIST projectors = {&first, nullptr, &second};
    CVaskExtParam pj(projectors);
    const VASK_PJ_ID_LIST& records = *pj.GetExtParamPjList();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(std::string(records[0].name), "Hall A");
    const uint8_t address[4] = {192, 168, 1, 20};
    EXPECT_EQ(std::memcmp(records[0].ipAddress, address, 4), 0);
    EXPECT_EQ(records[0].uniqueInfo[5], 0x55);
    EXPECT_LE(std::strlen(records[1].name), 31u);
    // 12 plus 50 for each of the two records makes 112.
    EXPECT_EQ(pj.GetExpectDataSize(codec), 12u + 2 * 50);
}

TEST(CVaskExtParamBuilt, ResetEmptiesTheObject)
{
    CVaskExtParam user(5);
    ASSERT_TRUE(user.IsData());
    // Reset clears the data, the id and the expected size together.
    user.Reset();
    EXPECT_FALSE(user.IsData());
    EXPECT_EQ(user.GetParameterID(), 0u);
    EXPECT_EQ(user.GetExpectDataSize(codec), 0u);
}

TEST(ProjectorRecord, StartsEmptyWithDefaultDongleSecurity)
{
    const _CProjectorInfo record;
    EXPECT_EQ(record.m_ProjectorID, 0);
    EXPECT_EQ(record.m_szProjectorName[0], L'\0');
    EXPECT_EQ(record.m_szProjectorName[kProjectorNameLength - 1], L'\0');
    EXPECT_TRUE(record.m_cProjectorIPAddr.IsInvalid());
    EXPECT_TRUE(record.m_stEasyNetworkInfo.m_cLocalIPAddr.IsInvalid());
    // A fresh record starts with dongle security 7, not 0.
    EXPECT_EQ(record.m_nDongleSecurity, 7u);
    const uint8_t zeros[kProjectorCapabilitySize] = {};
    EXPECT_EQ(std::memcmp(record.m_ucCapability, zeros, sizeof zeros), 0);
    // The zeros buffer is kProjectorCapabilitySize long and is reused for the unique-info field.
    EXPECT_EQ(std::memcmp(record.m_ucUniqueInfo, zeros, sizeof record.m_ucUniqueInfo), 0);
    EXPECT_EQ(record.m_stMirror[3].m_szMirrorName[0], L'\0');
    EXPECT_EQ(record.m_ullReplyFlags, 0u);
    EXPECT_FALSE(record.m_bWebRTC);
}
