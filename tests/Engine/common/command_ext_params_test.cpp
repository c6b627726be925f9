// Adding extension parameters to a message and reading them back from
// received bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Engine/common/CUserInfoList.h"
#include "CommandTestSupport.h"
#include "ProtocolTestUsers.h"

using command_test::Bytes;
using command_test::Parse;
using command_test::Serialise;
using lumora::test::FromHex;
using lumora::test::ToHex;
using protocol_test::MakeUser;
using protocol_test::SameUser;

namespace {

// kCarol relies on MakeUser's defaults for its last two arguments.
const VASK_USER_ID kAlice = MakeUser(L"Alice", 0x11, 3, true, false);
const VASK_USER_ID kBob = MakeUser(L"Bob", 0x22, 5, false, true);
const VASK_USER_ID kCarol = MakeUser(L"Carol", 0x33, 7);

} // namespace

TEST(CommandExtParams, SecondInvoiceGrowsTheFirst)
{
    CIPAddress sender("10.0.0.2", 0);
    // With code 2 the user-to-user block holds only flags and code, so the invoice is the only
    // extension element.
    CEasyCommand command(278, sender);
    U2U_COMMAND_PARAM u2u;
    u2u.commandCode = 2;
    command.AddCommand(&u2u);
    const CUserInfo alice(kAlice), bob(kBob), carol(kCarol);
    // The first call fixes Alice as the invoice's sender and puts Bob on its recipient list.
    ASSERT_TRUE(command.AddExtParamInvoice(alice, &bob));
    ASSERT_TRUE(command.AddExtParamInvoice(bob, &carol)); // the inviting user of a later call is not used
    // A null recipient still returns true but appends nothing, so the list stays at Bob and Carol.
    ASSERT_TRUE(command.AddExtParamInvoice(alice, nullptr));
    // All three calls fed one element; later calls add recipients to it rather than making new
    // elements.
    EXPECT_EQ(command.GetExtParamNum(), 1);

    // Round trip through the byte form, so the values below are what a receiver reads.
    auto parsed = Parse(Serialise(command));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->GetExtParamNum(), 1);
    const VASK_INVOICE* invoice = parsed->GetExtParamInvoice();
    ASSERT_NE(invoice, nullptr);
    EXPECT_EQ(invoice->from.uniqueID, kAlice.uniqueID);
    ASSERT_EQ(invoice->toList.size(), 2u);
    EXPECT_EQ(invoice->toList[0].uniqueID, kBob.uniqueID);
    EXPECT_EQ(invoice->toList[1].uniqueID, kCarol.uniqueID);
}

TEST(CommandExtParams, OctetStringGivesACommandWithoutBuilderABody)
{
    static const uint8_t kBytes[] = {0xAB, 0xCD};
    CIPAddress sender("192.168.1.10", 0);
    // Id 289 has no builder, so AddCommand(nullptr) leaves a bare 20-byte header.
    CEasyCommand command(289, sender);
    command.AddCommand(nullptr);
    ASSERT_TRUE(command.IsHeaderOnly());
    // Null data is refused and the message stays header-only.
    EXPECT_FALSE(command.AddExtParamOctetString(nullptr, 2));
    EXPECT_TRUE(command.IsHeaderOnly());
    ASSERT_TRUE(command.AddExtParamOctetString(kBytes, 2));
    // Adding the element brings in the 48-byte block with its extension flag set to 1, then a
    // length word 10 counting the bytes after it, element id 0x1B, data length 2 and the data: 48
    // + 4 + 4 + 4 + 2 = 62 = 0x3E body bytes.
    EXPECT_EQ(ToHex(Serialise(command)),
              ToHex(FromHex("54 51 4C 53 30 31 30 30 C0 A8 01 0A 21 01 00 00 3E 00 00 00" // 289, 62 body bytes
                            "00 01 00 00"                                                   // no record, extension
                            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                            "0A 00 00 00 1B 00 00 00 02 00 00 00 AB CD")));
}

TEST(CommandExtParams, AddersWriteTheirElementsAndReadersFindThem)
{
    CIPAddress sender("10.0.0.2", 0);
    CEasyCommand command(257, sender);
    _REQCONNECT_PARAM connect;
    command.AddCommand(&connect);
    const uint8_t unique[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(command.AddRecord(unique, "KEY", 0));
    CUserInfoList users;
    users.SetUserInfoMySelf(CUserInfo(kAlice));
    const uint8_t key[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    const VASK_FCN_DATA_FORMAT formats[] = {{1, 1}};
    VASK_PARAM_SECURERWD secure;
    secure.publicKey = {0x30, 0x82};
    VASK_SERVER_OS_INFO os{2, "9.8"};
    // The user id element comes from the list's own user, so it reads back as Alice.
    EXPECT_TRUE(command.AddExtParamUserID(users));
    EXPECT_TRUE(command.AddExtParamClientResolution(7));
    EXPECT_TRUE(command.AddExtParamMaxUserNum(4));
    EXPECT_TRUE(command.AddExtParamCurrentUserNum(3));
    EXPECT_TRUE(command.AddExtParamDynamicClientResolution());
    EXPECT_TRUE(command.AddExtParamResolutionMultiUser(1));
    EXPECT_TRUE(command.AddExtParamFCNParameters(1, 2, 3, 50021, 1, key, formats, 1));
    EXPECT_TRUE(command.AddExtParamRWDVersion(2));
    EXPECT_TRUE(command.AddExtParamHasControlPad());
    EXPECT_TRUE(command.AddExtParamRWDControlMode());
    EXPECT_TRUE(command.AddExtParamDeliveryParameter(1, 0));
    EXPECT_TRUE(command.AddExtParamActiveUserList(VASK_USER_ID_LIST{kAlice, kBob}));
    EXPECT_TRUE(command.AddExtParamReserveUserList(users));
    EXPECT_TRUE(command.AddExtParamSecureRWDParams(secure));
    EXPECT_TRUE(command.AddExtParamTransmitterInfo(1));
    EXPECT_TRUE(command.AddExtParamWebRTCParameter(1));
    EXPECT_TRUE(command.AddExtParamServerOS(os));
    // After the adders, the block's extension flag reads 1.
    EXPECT_EQ(command.GetVaskCommand()->extensionFlag, 1);

    // Readers on the message as built: these elements are not kept on receipt.
    ASSERT_NE(command.GetExtParamSecureRWDParams(), nullptr);
    EXPECT_EQ(command.GetExtParamSecureRWDParams()->publicKey.size(), 2u);
    ASSERT_NE(command.GetExtParamTransmitterInfo(), nullptr);
    EXPECT_EQ(*command.GetExtParamTransmitterInfo(), 1u);
    ASSERT_NE(command.GetExtParamWebRTCParameter(), nullptr);
    EXPECT_EQ(*command.GetExtParamWebRTCParameter(), 1);

    auto parsed = Parse(Serialise(command));
    ASSERT_TRUE(parsed);
    ASSERT_NE(parsed->GetExtParamUserID(), nullptr);
    EXPECT_TRUE(SameUser(*parsed->GetExtParamUserID(), kAlice));
    uint8_t byte = 0;
    uint32_t word = 0;
    EXPECT_TRUE(parsed->GetExtParamClientResolution(&byte));
    EXPECT_EQ(byte, 7);
    EXPECT_TRUE(parsed->GetExtParamMaxUserNum(&word));
    EXPECT_EQ(word, 4u);
    EXPECT_TRUE(parsed->GetExtParamCurrentUserNum(&word));
    EXPECT_EQ(word, 3u);
    EXPECT_TRUE(parsed->GetExtParamDynamicClientResolution());
    // The no-argument form only reports presence; the pointer form also yields the stored byte, 1
    // here though the adder took no value.
    EXPECT_TRUE(parsed->GetExtParamDynamicClientResolution(&byte));
    EXPECT_EQ(byte, 1);
    EXPECT_TRUE(parsed->GetExtParamResolutionMultiUser(&byte));
    EXPECT_EQ(byte, 1);
    const VASK_FCN_PARAMS* fcn = parsed->GetExtParamFCNParams();
    ASSERT_NE(fcn, nullptr);
    EXPECT_EQ(fcn->connType, 2u);
    EXPECT_EQ(fcn->port, 50021);
    EXPECT_EQ(fcn->encParams.key[0], 8);
    ASSERT_NE(parsed->GetExtParamRWDControlMode(), nullptr);
    // The adder was called without arguments and reads back as the admin mode.
    EXPECT_EQ(parsed->GetExtParamRWDControlMode()->mode, VASK_MDR_CONTROL_ADMIN);
    VASK_FCN_ENC_PARAMS* enc = nullptr;
    // Besides the delivery record, the call hands out the nested encryption parameters through its
    // argument; the next call shows a null argument is accepted.
    ASSERT_NE(parsed->GetExtParamDeliveryParameter(&enc), nullptr);
    EXPECT_EQ(parsed->GetExtParamDeliveryParameter(nullptr)->imageDelivery, 1u);
    ASSERT_NE(enc, nullptr);
    // AddExtParamDeliveryParameter(1, 0) gave imageDelivery 1 and encryption type 0.
    EXPECT_EQ(enc->encType, 0u);
    ASSERT_NE(parsed->GetExtParamActiveUserList(), nullptr);
    EXPECT_EQ(parsed->GetExtParamActiveUserList()->size(), 2u);
    ASSERT_NE(parsed->GetExtParamReserveUserList(), nullptr);
    // Secure RWD, transmitter and WebRTC elements read as absent after parsing, though the built
    // message held them.
    EXPECT_EQ(parsed->GetExtParamSecureRWDParams(), nullptr);
    EXPECT_EQ(parsed->GetExtParamTransmitterInfo(), nullptr);
    EXPECT_EQ(parsed->GetExtParamWebRTCParameter(), nullptr);
}

TEST(CommandExtParams, ReadersOfReceivedOnlyElements)
{
    // A projector's message 258 with no record and the elements 30 (first
    // user), 40 (password: kind 2, bytes 11 22 33), 41 (PIN: kind 1, 44),
    // 49 (random data of 8 bytes), 38 (delivery 1/1 with encryption 3 and
    // a key), 6 (all users: one empty slot 2) and 9 (not kept).
    const Bytes message = FromHex(
        "54 51 4C 53 30 31 30 30 0A 00 00 01 02 01 00 00 C4 00 00 00"
        "00 01 00 00 00000000 0000000000000000 0000000000000000 0000000000000000 0000000000000000 0000000000000000"
        "90 00 00 00"
        "1E 00 00 00 00 00 00 00"
        "28 00 00 00 07 00 00 00 02 00 00 00 11 22 33"
        "29 00 00 00 05 00 00 00 01 00 00 00 44"
        "31 00 00 00 08 00 00 00 A1 A2 A3 A4 A5 A6 A7 A8"
        "26 00 00 00 2C 00 00 00 01 00 00 00 01 00 00 00"
        "   19 00 00 00 1C 00 00 00 1A 00 00 00 04 00 00 00 03 00 00 00"
        "   1B 00 00 00 08 00 00 00 F1 F2 F3 F4 F5 F6 F7 F8"
        "06 00 00 00 18 00 00 00 01 00 00 00 00 00 00 00 0C 00 00 00 02 00 00 00 04 00 00 00 02 00 00 00"
        "09 00 00 00 00 00 00 00");
    auto parsed = Parse(message);
    ASSERT_TRUE(parsed);
    EXPECT_NE(parsed->GetExtParamFirstUser(), nullptr);
    const VASK_PASSWORD* password = parsed->GetExtParamPassword();
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->scrambleKind, 2u);
    ASSERT_EQ(password->length, 3u);
    EXPECT_EQ(ToHex(password->data, password->length), "11 22 33");
    const VASK_SHARED_PIN_CODE* pin = parsed->GetExtParamSharedPinCode();
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->scrambleKind, 1u);
    EXPECT_EQ(ToHex(pin->data, pin->length), "44");
    uint8_t random[6] = {};
    // The message carries eight random bytes; the six-byte buffer here matches the first six.
    EXPECT_TRUE(parsed->GetExtParamRandomDataTQLS(random));
    EXPECT_EQ(ToHex(random, 6), "A1 A2 A3 A4 A5 A6");
    VASK_FCN_ENC_PARAMS* enc = nullptr;
    // The encryption details come from elements 26 and 27 nested inside element 38.
    const VASK_DELIVERY_PARAMETER* delivery = parsed->GetExtParamDeliveryParameter(&enc);
    ASSERT_NE(delivery, nullptr);
    EXPECT_EQ(delivery->thumbnail, 1u);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(enc->encType, 3u);
    EXPECT_EQ(ToHex(enc->key, 8), "F1 F2 F3 F4 F5 F6 F7 F8");
    ASSERT_NE(parsed->GetExtParamAllUserList(), nullptr);
    ASSERT_EQ(parsed->GetExtParamAllUserList()->size(), 1u);
    // The single all-users entry is an empty slot with id 2.
    EXPECT_TRUE(parsed->GetExtParamAllUserList()->front().isEmpty);
    EXPECT_EQ(parsed->GetExtParamAllUserList()->front().uniqueID, 2u);
    // Seven elements were sent, but element 9 is not kept, which leaves six.
    EXPECT_EQ(parsed->GetExtParamNum(), 6);

    // Elements the message does not hold read as absent.
    EXPECT_EQ(parsed->GetExtParamPjList(), nullptr);
    EXPECT_EQ(parsed->GetExtParamUserID(), nullptr);
    EXPECT_EQ(parsed->GetExtParamInvoice(), nullptr);
    EXPECT_EQ(parsed->GetExtParamOctetString(), nullptr);
    EXPECT_FALSE(parsed->GetExtParamDynamicClientResolution());
    uint32_t word = 77;
    // A missing element returns false and leaves the output word at 77.
    EXPECT_FALSE(parsed->GetExtParamMaxUserNum(&word));
    EXPECT_EQ(word, 77u);
}
