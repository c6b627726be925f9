// Connect requests built here, read field by field by the independent codec
// of tests/peers/command_codec.py, which checks them against the request
// layout and the element layouts and names every field it read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Engine/common/CProjectorInfo.h"
#include "Engine/common/CUserInfoList.h"
#include "CommandTestSupport.h"
#include "ProtocolTestUsers.h"
#include "support/PeerProcess.h"

using command_test::Bytes;
using command_test::CompactHex;
using command_test::Network;
using command_test::Serialise;
using lumora::test::PeerProcess;

namespace {

// The same six bytes open the record= field of every expected answer, written as 001122334455.
const uint8_t kUnique[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

// The full multi-PC request: every element a session may add.
Bytes BuildFull()
{
    // FullConnect supplies the request block whose values make up the header of the full case's
    // expected answer: enc=3, mode=2, keepalive=15s, size 1280x800 and the rest.
    _REQCONNECT_PARAM p = command_test::FullConnect();
    CIPAddress sender("10.0.0.2", 0);
    CEasyCommand command(e_cmd_start_session, sender);
    command.AddCommand(&p);
    // The projector address goes into the record and comes back as its third field, /192.168.1.20.
    CIPAddress projector("192.168.1.20", 0);
    // A 16-byte keyword fills the name field without terminator.
    EXPECT_TRUE(command.AddRecord(kUnique, "0123456789ABCDEF", projector));

    CUserInfoList users;
    users.SetUserInfoMySelf(CUserInfo(protocol_test::MakeUser(L"Alice", 0x11, 3, true, false)));
    _CProjectorInfo hall;
    std::wcscpy(hall.m_szProjectorName, L"Hall A");
    std::memcpy(hall.m_ucUniqueInfo, kUnique, 6);
    hall.m_cProjectorIPAddr.SetAddr("192.168.1.20");
    const uint8_t key[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    const VASK_FCN_DATA_FORMAT formats[] = {{1, 1}, {2, 3}};
    VASK_PARAM_SECURERWD secure;
    secure.publicKey = {0x30, 0x82};
    for (int i = 0; i < 32; ++i)
        secure.signature[i] = static_cast<uint8_t>(i);
    // The add order sets the element order of the expected answer: 5, 4, 17, 18, 15, 13, 37, 19,
    // 42, 45, 48; element 17 carries no value there.
    EXPECT_TRUE(command.AddExtParamUserID(users));
    EXPECT_TRUE(command.AddExtParamMirrorProjList(PROJECTOR_INFO_LIST{&hall}));
    EXPECT_TRUE(command.AddExtParamDynamicClientResolution());
    EXPECT_TRUE(command.AddExtParamResolutionMultiUser(1));
    EXPECT_TRUE(command.AddExtParamMaxUserNum(4));
    EXPECT_TRUE(command.AddExtParamRWDVersion(2));
    EXPECT_TRUE(command.AddExtParamRWDControlMode());
    // The key comes back as 0807060504030201, its bytes in the order given, and the two formats as
    // 1/1+2/3.
    EXPECT_TRUE(command.AddExtParamFCNParameters(1, 2, 3, 50021, 1, key, formats, 2));
    EXPECT_TRUE(command.AddExtParamSecureRWDParams(secure));
    EXPECT_TRUE(command.AddExtParamTransmitterInfo(1));
    EXPECT_TRUE(command.AddExtParamServerOS(VASK_SERVER_OS_INFO{2, "1.2.3"}));
    return Serialise(command);
}

// A request over an unencrypted session type 1 with a 16-bit picture, no
// audio, a client resolution instead of the dynamic one.
Bytes BuildHighColour()
{
    _REQCONNECT_PARAM p;
    p.encryption = true;
    p.encryptionType1 = true;
    p.subnetMask = Network("255.255.0.0");
    p.routerAddress = Network("172.16.0.1");
    // Only the low byte of mode reaches the answer: 1000 is 3 times 256 plus 232, so the peer
    // reports mode=232.
    p.mode = 1000;
    // 1000 ms is reported as keepalive=1s.
    p.keepAliveMs = 1000;
    p.width = 1024;
    p.height = 768;
    p.bitsPerPixel = 16;
    p.audioFormat = VaskAudioFormat(11025, false, false);
    CIPAddress sender("172.16.0.9", 0);
    CEasyCommand command(e_cmd_start_session, sender);
    command.AddCommand(&p);
    CIPAddress projector("172.16.0.20", 0);
    EXPECT_TRUE(command.AddRecord(kUnique, "KEY", projector));
    EXPECT_TRUE(command.AddExtParamClientResolution(2));
    // No key and no formats, with null pointers and a count of 0: the answer shows enc:0 and an
    // empty fmt: list.
    EXPECT_TRUE(command.AddExtParamFCNParameters(1, 1, 0, 0, 0, nullptr, nullptr, 0));
    return Serialise(command);
}

// No elements at all, a depth without a pixel format.
Bytes BuildBare()
{
    _REQCONNECT_PARAM p;
    p.encryption = true;
    p.bitsPerPixel = 8;
    p.width = 800;
    p.height = 600;
    p.audioOn = 1;
    p.audioFormat = VaskAudioFormat(48000, true, false);
    CIPAddress sender("10.0.0.2", 0);
    CEasyCommand command(e_cmd_start_session, sender);
    command.AddCommand(&p);
    CIPAddress projector("10.0.0.20", 0);
    // An empty keyword leaves nothing between the slashes of the record field.
    EXPECT_TRUE(command.AddRecord(kUnique, "", projector));
    return Serialise(command);
}

// Lower-case hex of the bytes 0 to 31, 64 characters in all, matching the signature BuildFull puts
// in the secure element.
std::string Signature()
{
    std::string out;
    for (int i = 0; i < 32; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", i);
        out += two;
    }
    return out;
}

} // namespace

TEST(ConnectRequestPeer, EveryFieldReadsBackAsSet)
{
    PeerProcess peer("command_codec.py", {});
    peer.waitReady();
    auto ask = [&](const std::string& line) {
        peer.writeLine(line);
        const auto answer = peer.readLine(std::chrono::seconds(10));
        EXPECT_TRUE(answer.has_value());
        return answer.value_or("");
    };
    const struct {
        const char* name;
        std::function<Bytes()> build;
        // The whole answer after OK and a space, compared as one string, so any extra, missing or
        // reordered field fails the case.
        std::string fields;
    } cases[] = {
        {"full", BuildFull,
         "id=257 from=10.0.0.2 enc=3 value8=0102030405060708 mask=255.255.255.0 router=192.168.1.1 mode=2 "
         "keepalive=15s options=0x0b size=1280x800 pixel=32 audio=on sound=44100Hz/16bit/2ch "
         "record=001122334455/0123456789ABCDEF/192.168.1.20 5=Alice/17/3/1/0/0 "
         "4=001122334455@192.168.1.20:Hall A 17 18=1 15=4 13=2 37=2 "
         "19=1,2,3,50021,0,enc:1:0807060504030201,fmt:1/1+2/3 42=3082/" +
             Signature() + " 45=1 48=2/1.2.3"},
        {"high colour", BuildHighColour,
         "id=257 from=172.16.0.9 enc=2 value8=0000000000000000 mask=255.255.0.0 router=172.16.0.1 mode=232 "
         "keepalive=1s options=0x00 size=1024x768 pixel=16 audio=off sound=11025Hz/8bit/1ch "
         "record=001122334455/KEY/172.16.0.20 14=2 19=1,1,0,0,0,enc:0,fmt:"},
        {"bare", BuildBare,
         "id=257 from=10.0.0.2 enc=1 value8=0000000000000000 mask=0.0.0.0 router=0.0.0.0 mode=0 keepalive=0s "
         "options=0x00 size=800x600 pixel=none audio=on sound=48000Hz/16bit/1ch record=001122334455//10.0.0.20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes message = c.build();
        // The peer answers OK followed by every field it read, in the order it read them.
        EXPECT_EQ(ask("CONNECT " + CompactHex(message)), "OK " + c.fields);
    }

    // The checker refuses what the layout does not allow.
    Bytes damaged = BuildFull();
    damaged[20 + 28 + 4] = 0xFE; // red maximum of the pixel format
    // Only the prefix is checked: ERR and the layout rule the peer found broken.
    EXPECT_EQ(ask("CONNECT " + CompactHex(damaged)).rfind("ERR pixel format", 0), 0u);
    // Rebuilt from scratch so the second check sees only its own damaged byte.
    damaged = BuildFull();
    damaged[20 + 46] = 1; // the block's last two bytes are zero
    EXPECT_EQ(ask("CONNECT " + CompactHex(damaged)).rfind("ERR block tail", 0), 0u);
    peer.writeLine("QUIT");
}
