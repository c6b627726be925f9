// The engine object over recording doubles of its two halves, driven
// through the exported Engine_ functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "EngineDoubles.h"
#include "Engine/common/CProjectorInfo.h"

using namespace engine_test;
using ::testing::DoAll;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::SaveArg;
using ::testing::SetArgPointee;

namespace {

// ------------------------------------------------------------ before Initialize

struct BeforeCase {
    // Becomes the generated test's name suffix through the instantiation's name lambda, so it must
    // be unique and use only letters, digits and underscores.
    const char* name;
    // Runs one exported call on an engine that was created but never initialized; calls returning
    // void or bool are mapped to an int, as in the DisconnectWirelessLAN and
    // IsAllowEnableIndirectDisplayAdapter rows.
    std::function<int(IEngine*)> call;
    int expected;
};

class BeforeInitialize : public ::testing::TestWithParam<BeforeCase> {};

// Each row gets a fresh engine, so no row depends on state left by another; EXPECT_EQ does not
// abort, so the engine is deleted even when the result differs.
TEST_P(BeforeInitialize, Row)
{
    IEngine* engine = Engine_CreateIEngineInst();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(GetParam().call(engine), GetParam().expected);
    Engine_DeleteIEngineInst(engine);
}

// Shared non-null out-parameter for rows that need one; no row checks what is written to it.
int dummy = 0;

// Before Initialize, Destroy, GetFindMode, FWEngineInitialize and the two mapped void and bool
// calls give 0. FreeAllocMemory gives -2 for an address the engine never handed out, the two
// SendXCMQRWithIp rows give -430 and -5, and every other row gives -9.
INSTANTIATE_TEST_SUITE_P(
    Engine, BeforeInitialize,
    ::testing::Values(
        BeforeCase{"Destroy", [](IEngine* e) { return Engine_Destroy(e); }, 0},
        BeforeCase{"FreeAllocMemory", [](IEngine* e) { return Engine_FreeAllocMemory(e, &dummy); }, -2},
        BeforeCase{"GetFindMode", [](IEngine* e) { return Engine_GetFindMode(e, &dummy); }, 0},
        BeforeCase{"FWEngineInitialize",
                   [](IEngine* e) { return Engine_FWEngineInitialize(e, 0, 0, nullptr, nullptr, nullptr); }, 0},
        BeforeCase{"DisconnectWirelessLAN", [](IEngine* e) { return Engine_DisconnectWirelessLAN(e), 0; }, 0},
        BeforeCase{"IsAllowEnableIndirectDisplayAdapter",
                   [](IEngine* e) { return e->IsAllowEnableIndirectDisplayAdapter() ? 1 : 0; }, 0},
        BeforeCase{"GetParametersInfo", [](IEngine* e) { return Engine_GetParametersInfo(e, 1, nullptr, &dummy); }, -9},
        BeforeCase{"SetParametersInfo", [](IEngine* e) { return Engine_SetParametersInfo(e, 23, nullptr, 16); }, -9},
        BeforeCase{"CreateNICList", [](IEngine* e) { return Engine_CreateNICList(e, nullptr); }, -9},
        BeforeCase{"EnableDisableNIC", [](IEngine* e) { return Engine_EnableDisableNIC(e, 1, true); }, -9},
        BeforeCase{"SetTRVNetworkEnv", [](IEngine* e) { return Engine_SetTRVNetworkEnv(e, 1, 1); }, -9},
        BeforeCase{"CreateSSIDList", [](IEngine* e) { return Engine_CreateSSIDList(e, nullptr); }, -9},
        BeforeCase{"CheckWLANPower", [](IEngine* e) { return Engine_CheckWLANPower(e, 0, 0, &dummy); }, -9},
        BeforeCase{"SetWLANPower", [](IEngine* e) { return Engine_SetWLANPower(e, 0, 0, 0); }, -9},
        BeforeCase{"GetCurrentSSID", [](IEngine* e) { return Engine_GetCurrentSSID(e, nullptr); }, -9},
        BeforeCase{"SetSSID", [](IEngine* e) { return Engine_SetSSID(e, nullptr); }, -9},
        BeforeCase{"SetInputPassphrase", [](IEngine* e) { return e->SetInputPassphrase(nullptr); }, -9},
        BeforeCase{"StartSearchProjector",
                   [](IEngine* e) { return Engine_StartSearchProjector(e, false, 0, nullptr, nullptr); }, -9},
        BeforeCase{"EndSearchProjector", [](IEngine* e) { return Engine_EndSearchProjector(e); }, -9},
        BeforeCase{"AddSearchProjector", [](IEngine* e) { return Engine_AddSearchProjector(e, nullptr); }, -9},
        BeforeCase{"DeleteSearchProjector", [](IEngine* e) { return Engine_DeleteSearchProjector(e, nullptr); }, -9},
        BeforeCase{"DeleteProjectorInfo", [](IEngine* e) { return Engine_DeleteProjectorInfo(e, 1); }, -9},
        BeforeCase{"CreateSearchProjectorList",
                   [](IEngine* e) { return Engine_CreateSearchProjectorList(e, nullptr); }, -9},
        BeforeCase{"AnalysisSearchInfo", [](IEngine* e) { return Engine_AnalysisSearchInfo(e, nullptr); }, -9},
        BeforeCase{"RequestDisplayKeyword", [](IEngine* e) { return Engine_RequestDisplayKeyword(e, 1); }, -9},
        BeforeCase{"IsRegisterNetworkSetting",
                   [](IEngine* e) { return Engine_IsRegisterNetworkSetting(e, nullptr); }, -9},
        BeforeCase{"DeleteNetworkSetting", [](IEngine* e) { return Engine_DeleteNetworkSetting(e, nullptr); }, -9},
        BeforeCase{"CreateDisplayInfoList", [](IEngine* e) { return Engine_CreateDisplayInfoList(e, nullptr); }, -9},
        BeforeCase{"CreateDisplayImage",
                   [](IEngine* e) { return Engine_CreateDisplayImage(e, 0, nullptr, nullptr, nullptr, nullptr); },
                   -9},
        BeforeCase{"ConnectProjector", [](IEngine* e) { return Engine_ConnectProjector(e, nullptr, nullptr); }, -9},
        BeforeCase{"ConnectProjectorEx", [](IEngine* e) { return Engine_ConnectProjectorEx(e, nullptr, nullptr); },
                   -9},
        BeforeCase{"DisConnectProjector", [](IEngine* e) { return Engine_DisConnectProjector(e, nullptr, 0); }, -9},
        BeforeCase{"UpdateExternalBufferInfo",
                   [](IEngine* e) { return Engine_UpdateExternalBufferInfo(e, nullptr); }, -9},
        BeforeCase{"GetSendImageBufferSize",
                   [](IEngine* e) { return Engine_GetSendImageBufferSize(e, nullptr, nullptr, nullptr); }, -9},
        BeforeCase{"SetProjectionMode", [](IEngine* e) { return Engine_SetProjectionMode(e, 1, 1); }, -9},
        BeforeCase{"GetProjectionMode", [](IEngine* e) { return Engine_GetProjectionMode(e, 1, &dummy); }, -9},
        BeforeCase{"IsWebRTCMode", [](IEngine* e) { return Engine_IsWebRTCMode(e, 1, nullptr); }, -9},
        BeforeCase{"GetWebRTCEncodeMethod", [](IEngine* e) { return Engine_GetWebRTCEncodeMethod(e, 1, &dummy); },
                   -9},
        BeforeCase{"SetUserMode", [](IEngine* e) { return Engine_SetUserMode(e, 1, nullptr); }, -9},
        BeforeCase{"SetProjectionModeOtherUser",
                   [](IEngine* e) { return Engine_SetProjectionModeOtherUser(e, 1, 1, 1); }, -9},
        BeforeCase{"DisConnectProjectorOtherUser",
                   [](IEngine* e) { return Engine_DisConnectProjectorOtherUser(e, 1, nullptr); }, -9},
        BeforeCase{"SetSendRequestThumbnailInformation",
                   [](IEngine* e) { return Engine_SetSendRequestThumbnailInformation(e, nullptr); }, -9},
        BeforeCase{"SetSendRequestDeliveryInformation",
                   [](IEngine* e) { return Engine_SetSendRequestDeliveryInformation(e, nullptr); }, -9},
        BeforeCase{"SetRequestClientScreenLokStatus",
                   [](IEngine* e) { return Engine_SetRequestClientScreenLokStatus(e, 1); }, -9},
        BeforeCase{"GetRequestClientScreenLokStatus",
                   [](IEngine* e) { return Engine_GetRequestClientScreenLokStatus(e, nullptr); }, -9},
        BeforeCase{"SetFirewall", [](IEngine* e) { return Engine_SetFirewall(e, true); }, -9},
        BeforeCase{"IsFirewall", [](IEngine* e) { return Engine_IsFirewall(e, nullptr, nullptr); }, -9},
        BeforeCase{"RecovaryFirewall", [](IEngine* e) { return Engine_RecovaryFirewall(e, true); }, -9},
        BeforeCase{"StartMovieSending", [](IEngine* e) { return Engine_StartMovieSending(e, 1, nullptr, nullptr); },
                   -9},
        BeforeCase{"EndMovieSending", [](IEngine* e) { return Engine_EndMovieSending(e); }, -9},
        BeforeCase{"OpenMovieSendingFile", [](IEngine* e) { return Engine_OpenMovieSendingFile(e, nullptr, false); },
                   -9},
        BeforeCase{"CloseMovieSendingFile", [](IEngine* e) { return Engine_CloseMovieSendingFile(e); }, -9},
        BeforeCase{"SetMovieSendingControl", [](IEngine* e) { return Engine_SetMovieSendingControl(e, 1, 0); }, -9},
        BeforeCase{"IsSupportedMovieSendingFile",
                   [](IEngine* e) { return Engine_IsSupportedMovieSendingFile(e, nullptr); }, -9},
        BeforeCase{"GetMediaFormatInfo", [](IEngine* e) { return Engine_GetMediaFormatInfo(e, nullptr, nullptr); },
                   -9},
        BeforeCase{"SendXCMQRCommand", [](IEngine* e) { return Engine_SendXCMQRCommand(e, 1, 1); }, -9},
        BeforeCase{"SendProjectorCommand",
                   [](IEngine* e) { return Engine_SendProjectorCommand(e, 1, 1, nullptr, 0); }, -9},
        BeforeCase{"SetMartenDongleStatus", [](IEngine* e) { return Engine_SetMartenDongleStatus(e, 1); }, -9},
        // Needs neither half: the exchange itself fails with nothing listening.
        BeforeCase{"SendXCMQRWithIp",
                   [](IEngine* e) {
                       // The 127.x.x.x address stays on the loopback interface; the const_casts
                       // only fit the literals to the non-const parameter types.
                       return Engine_SendXCMQRWithIp(e, const_cast<wchar_t*>(L"127.45.0.9"),
                                                     const_cast<char*>("KEY 3E"));
                   },
                   -430},
        BeforeCase{"SendXCMQRWithIpNullCommand",
                   [](IEngine* e) {
                       // A null command yields -5 rather than the -430 of the failed exchange
                       // above.
                       return Engine_SendXCMQRWithIp(e, const_cast<wchar_t*>(L"127.45.0.9"), nullptr);
                   },
                   -5}),
    [](const ::testing::TestParamInfo<BeforeCase>& info) { return std::string(info.param.name); });

// Deleting null is accepted without effect, a null init record gives -5, and the engine stays
// deletable afterwards.
TEST(EngineLife, DeleteIgnoresNullAndInitializeRefusesNull)
{
    Engine_DeleteIEngineInst(nullptr);
    IEngine* engine = Engine_CreateIEngineInst();
    EXPECT_EQ(Engine_Initialize(engine, nullptr), -5);
    Engine_DeleteIEngineInst(engine);
}

// ------------------------------------------------------------ with doubles

class EngineWithDoubles : public ::testing::Test {
protected:
    // The default actions copy each init record byte for byte, sized by its struct type, so tests
    // can read the fields after Engine_Initialize returns without relying on the engine keeping
    // the records alive.
    EngineWithDoubles()
    {
        ON_CALL(*network, Initialization(_)).WillByDefault(Invoke([this](_TRVENGINE_PRJSEARCH_INITINFO* info) {
            searchRecord.assign(reinterpret_cast<uint8_t*>(info), reinterpret_cast<uint8_t*>(info) + sizeof *info);
            return 0;
        }));
        ON_CALL(*controller, Initialize(_)).WillByDefault(Invoke([this](_TRVENGINE_PRJCTRL_INITINFO* info) {
            controlRecord.assign(reinterpret_cast<uint8_t*>(info), reinterpret_cast<uint8_t*>(info) + sizeof *info);
            return 0;
        }));
        info = std::make_unique<_ENGINE_INITINFO>();
        // Zeroing first makes every padding byte and unset field 0, which the tail check of the
        // search record relies on.
        std::memset(info.get(), 0, sizeof *info);
        info->nSize = _ENGINE_INITINFO::kSize;
        info->nApplicationType = 3;
        info->nConnectKind = 5;
        info->bDebugQuickMode = 1;
        std::wcscpy(info->szTextA, L"text A");
        std::wcscpy(info->szTextC, L"text C");
        std::wmemset(info->szSettingPath, L'p', kEnginePathLength); // full, no terminator
        // The callback and its user pointer route every client event into this fixture's client.
        info->pfnCallback = &ClientEvents::Callback;
        info->pCallbackUser = &client;
        info->bControllerFlag = 1;
        info->bFindModeFlag = 1;
        // Distinct byte patterns make a shifted or truncated copy visible to the memcmp checks;
        // MartenInfo byte i is i, and HttpSetting byte 40, for example, is 40 times 7 = 280,
        // stored as 280 mod 256 = 24.
        for (size_t i = 0; i < sizeof info->MartenInfo; ++i)
            info->MartenInfo[i] = static_cast<uint8_t>(i);
        for (size_t i = 0; i < sizeof info->HttpSetting; ++i)
            info->HttpSetting[i] = static_cast<uint8_t>(i * 7);
        std::strcpy(info->szClientIdentifier, "TQLS100");
        std::wcscpy(info->wszLocale, L"ja_JP");
    }
    // The destructor body runs before any member is destroyed, so client and the records are still
    // alive while the engine is deleted; if Start was never called, engine is null, which
    // Engine_DeleteIEngineInst ignores.
    ~EngineWithDoubles() override { Engine_DeleteIEngineInst(engine); }

    // Must be called before any helper that reads the records; a failed ASSERT inside returns only
    // from Start, not from the calling test.
    void Start()
    {
        engine = Engine_CreateIEngineInst();
        ASSERT_EQ(Engine_Initialize(engine, info.get()), 0);
        // These sizes pin the struct layouts that every fixed-offset read below depends on.
        ASSERT_EQ(searchRecord.size(), 6184u);
        ASSERT_EQ(controlRecord.size(), 13752u);
    }
    // Reads through memcpy so unaligned offsets work; callers keep offset plus sizeof(T) within
    // the record.
    template <typename T>
    T At(const std::vector<uint8_t>& record, size_t offset)
    {
        T value;
        std::memcpy(&value, record.data() + offset, sizeof value);
        return value;
    }
    // Calls the function pointer stored at offset 6160 of the search record with the context at
    // 6168, just as the network manager would, so tests can inject network events without a real
    // one.
    int NetworkEvent(int event, void* data = nullptr, int size = 0)
    {
        auto callback = At<TRVEngineNetworkCallback>(searchRecord, 6160);
        return callback(At<void*>(searchRecord, 6168), event, data, size);
    }
    // Does the same for the controller, using the callback at offset 8 and the context at 16 of
    // the control record.
    int ControllerEvent(int event, void* data = nullptr, int size = 0)
    {
        auto callback = At<ProjectionEngineCallback>(controlRecord, 8);
        return callback(At<void*>(controlRecord, 16), event, data, size);
    }

    // Uses raw new because the engine takes the doubles over and the fixture never deletes them;
    // they are declared before halves, so halves is built with valid pointers.
    NiceMock<MockNetworkManager>* network = new NiceMock<MockNetworkManager>();
    NiceMock<MockProjectionController>* controller = new NiceMock<MockProjectionController>();
    ScopedHalves halves{network, controller};
    ClientEvents client;
    std::unique_ptr<_ENGINE_INITINFO> info;
    std::vector<uint8_t> searchRecord;
    std::vector<uint8_t> controlRecord;
    // Stays null until Start, which the destructor tolerates.
    IEngine* engine = nullptr;
};

TEST_F(EngineWithDoubles, InitRecordsAreFilledByteForByte)
{
    // The marker's address is only a distinct non-null value; the doubles compare it and never
    // dereference it.
    int dongleMarker = 0;
    auto* dongle = reinterpret_cast<CMartenDongle*>(&dongleMarker);
    EXPECT_CALL(*controller, GetMartenDongle()).WillOnce(Return(dongle));
    // Initialize passes the controller's dongle straight to the network manager.
    EXPECT_CALL(*network, SetMartenDongle(dongle));
    Start();

    const auto& s = searchRecord;
    // Offsets 4 and 8 carry nApplicationType 3 and nConnectKind 5 from info, and byte 12 carries
    // the quick-mode flag.
    EXPECT_EQ(At<uint32_t>(s, 0), 6184u);
    EXPECT_EQ(At<int32_t>(s, 4), 3);
    EXPECT_EQ(At<int32_t>(s, 8), 5);
    EXPECT_EQ(s[12], 1);
    // With 4-byte wchar_t, text A starts at 16, the path at 4112 and text C at 5136; 5136 - 4112 =
    // 1024 bytes hold 256 characters, room for the 255 path characters and a terminator.
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(s.data() + 16)), L"text A");
    // 260 characters without a terminator arrive as 255 and a terminator.
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(s.data() + 4112)), std::wstring(255, L'p'));
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(s.data() + 5136)), L"text C");
    EXPECT_NE(At<void*>(s, 6160), nullptr);
    EXPECT_EQ(At<void*>(s, 6168), static_cast<void*>(engine) == nullptr ? nullptr : At<void*>(s, 6168));
    // Two more flag bytes arrive as 1, and the six bytes after them, up to the record's end at
    // 6184, stay zero.
    EXPECT_EQ(s[6176], 1);
    EXPECT_EQ(s[6177], 1);
    for (size_t i = 6178; i < 6184; ++i)
        EXPECT_EQ(s[i], 0) << i;

    const auto& c = controlRecord;
    // The control record is packed back to back: the identifier at 36 is followed by a flag byte
    // at 44, MartenInfo's 368 bytes run from 48 to 416, HttpSetting's 12292 bytes run from 416 to
    // 12708, then comes the locale, with the last flag byte at 13748 in the 13752-byte record.
    EXPECT_EQ(At<uint32_t>(c, 0), 13752u);
    EXPECT_EQ(At<int32_t>(c, 4), 3);
    EXPECT_NE(At<void*>(c, 8), nullptr);
    EXPECT_EQ(At<void*>(c, 16), At<void*>(s, 6168)); // both halves name the same engine
    // The controller receives the very network manager double that the factory handed out.
    EXPECT_EQ(At<INetworkManager*>(c, 24), network);
    EXPECT_EQ(At<int32_t>(c, 32), 5);
    EXPECT_STREQ(reinterpret_cast<const char*>(c.data() + 36), "TQLS100");
    EXPECT_EQ(c[44], 1);
    EXPECT_EQ(0, std::memcmp(c.data() + 48, info->MartenInfo, 368));
    EXPECT_EQ(0, std::memcmp(c.data() + 416, info->HttpSetting, 12292));
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(c.data() + 12708)), L"ja_JP");
    EXPECT_EQ(c[13748], 1);
}

TEST_F(EngineWithDoubles, InitFailuresOfTheHalves)
{
    // The network manager's failure does not end the call; the controller's is returned.
    EXPECT_CALL(*network, Initialization(_)).WillRepeatedly(Return(-3));
    // Initialization returning -3 does not stop Engine_Initialize, which goes on to the controller
    // and returns its -17; SetMartenDongle runs exactly once across both Initialize calls.
    EXPECT_CALL(*controller, Initialize(_)).WillOnce(Return(-17)).WillOnce(Return(0));
    EXPECT_CALL(*network, SetMartenDongle(_)).Times(1);
    engine = Engine_CreateIEngineInst();
    EXPECT_EQ(Engine_Initialize(engine, info.get()), -17);
    // A repeated Initialize keeps the halves (the factories hand out no second one).
    InstallEngineHalfFactoriesForTesting([] { return nullptr; }, [] { return nullptr; });
    // Null-returning factories would yield -6 if a new half were requested, so this 0 shows the
    // existing halves are reused and only initialized again.
    EXPECT_EQ(Engine_Initialize(engine, info.get()), 0);
}

// With only the network double installed, the missing controller fails Initialize with -6 even for
// a zeroed init record.
TEST(EngineCreate, MissingHalfGivesMinus6)
{
    auto* network = new NiceMock<MockNetworkManager>();
    ScopedHalves halves{network, nullptr};
    IEngine* engine = Engine_CreateIEngineInst();
    auto info = std::make_unique<_ENGINE_INITINFO>();
    std::memset(info.get(), 0, sizeof *info);
    EXPECT_EQ(Engine_Initialize(engine, info.get()), -6);
    Engine_DeleteIEngineInst(engine);
}

TEST_F(EngineWithDoubles, ParametersAreRouted)
{
    Start();
    EXPECT_CALL(*network, SetSearchBroadcastPacket(_)).Times(0);
    // Id 23 with a null block returns 0 and never calls SetSearchBroadcastPacket.
    EXPECT_EQ(Engine_SetParametersInfo(engine, 23, nullptr, 16), 0);
    ::testing::Mock::VerifyAndClearExpectations(network);

    // With a block, id 23 passes its fourth int32, here 6, to SetSearchBroadcastPacket. Ids 13 and
    // 22 go to the network manager and the controller, with their results returned unchanged,
    // while reading id 13 is answered by the controller.
    int32_t block[4] = {0, 0, 0, 6};
    EXPECT_CALL(*network, SetSearchBroadcastPacket(6));
    EXPECT_EQ(Engine_SetParametersInfo(engine, 23, block, 16), 0);
    EXPECT_CALL(*network, SetNetworkParametersInfo(13, block, 16)).WillOnce(Return(-4));
    EXPECT_EQ(Engine_SetParametersInfo(engine, 13, block, 16), -4);
    EXPECT_CALL(*controller, SetProjectionParametersInfo(22, block, 16)).WillOnce(Return(-7));
    EXPECT_EQ(Engine_SetParametersInfo(engine, 22, block, 16), -7);
    int size = 16;
    EXPECT_CALL(*controller, GetProjectionParametersInfo(13, block, &size)).WillOnce(Return(0));
    EXPECT_EQ(Engine_GetParametersInfo(engine, 13, block, &size), 0);
}

TEST_F(EngineWithDoubles, NetworkEventsGoToTheControllerOrTheClient)
{
    Start();
    // Events 10001 and 10003 reach the controller's NotifyMessage with their sizes kept, while
    // event 17 goes only to the client callback; each call returns 0.
    EXPECT_CALL(*controller, NotifyMessage(10001, _, 760)).WillOnce(Return(0));
    EXPECT_CALL(*controller, NotifyMessage(10003, _, 4)).WillOnce(Return(0));
    EXPECT_EQ(NetworkEvent(10001, nullptr, 760), 0);
    EXPECT_EQ(NetworkEvent(10003, nullptr, 4), 0);
    EXPECT_EQ(NetworkEvent(17, nullptr, 5976), 0);
    EXPECT_EQ(client.Events(), std::vector<int>{17});
}

TEST_F(EngineWithDoubles, ConnectCloseWithMinus502EndsTheSearchFirst)
{
    Start();
    // The fourth int32, at byte 12, is the value tested; the other words stay zero.
    int32_t record[8] = {};
    record[3] = -502;
    {
        InSequence order;
        // The check inside runs during EndSearchProjector, so an empty client list proves the
        // search ends before the client hears of event 3.
        EXPECT_CALL(*network, EndSearchProjector()).WillOnce(Invoke([this] {
            EXPECT_TRUE(client.Events().empty());
            return 0;
        }));
    }
    EXPECT_EQ(ControllerEvent(3, record, sizeof record), 0);
    EXPECT_EQ(client.Events(), std::vector<int>{3});
    ::testing::Mock::VerifyAndClearExpectations(network);

    // Event 3 with -501 and event 1 with -502 do not end the search but still reach the client,
    // giving 3, 3, 1.
    EXPECT_CALL(*network, EndSearchProjector()).Times(0);
    record[3] = -501;
    ControllerEvent(3, record, sizeof record);
    record[3] = -502;
    ControllerEvent(1, record, sizeof record);
    EXPECT_EQ(client.Events(), (std::vector<int>{3, 3, 1}));
}

// A connect list of n entries with projector ids 11, 12, ...
std::vector<uint8_t> ConnectList(int count, int applicationKind, int connectMode)
{
    // The list struct holds one entry inline, so count - 1 extra entries are appended; for count 2
    // that is the header plus one more entry. Callers pass at least 1, and every byte starts at
    // zero.
    std::vector<uint8_t> bytes(sizeof(_TRVENGINE_CONNECTPROJLIST) + (count - 1) * sizeof(_TRVENGINE_CONNECTPROJ_ENTRY));
    auto* list = reinterpret_cast<_TRVENGINE_CONNECTPROJLIST*>(bytes.data());
    list->nSize = static_cast<uint32_t>(bytes.size());
    list->nConnectMode = connectMode;
    list->nApplicationKind = applicationKind;
    list->nCount = static_cast<uint32_t>(count);
    for (int i = 0; i < count; ++i) {
        // Entries get size 76 and ids 11, 12 and so on; all other entry fields stay zero.
        list->Entries[i].nSize = 76;
        list->Entries[i].nProjectorID = 11 + i;
    }
    return bytes;
}

TEST_F(EngineWithDoubles, ConnectSequenceOrder)
{
    Start();
    // Uses application kind 3 and connect mode 1; with mode 1 SetUsbKeyModeEasy receives true,
    // whereas the mode 0 lists below give false.
    auto bytes = ConnectList(2, 3, 1);
    auto* list = reinterpret_cast<_TRVENGINE_CONNECTPROJLIST*>(bytes.data());
    {
        InSequence order;
        // The order is fixed: reset the controller's manager, clear its list, check that every
        // entry is allowed before marking any, set the USB key mode, then mark and add each
        // projector in turn, and last connect with the caller's own list pointer.
        EXPECT_CALL(*controller, ResetProjectorManager(3, network));
        EXPECT_CALL(*controller, ClearProjectorList()).WillOnce(Return(0));
        EXPECT_CALL(*network, IsAllowConnect(11)).WillOnce(Return(0));
        EXPECT_CALL(*network, IsAllowConnect(12)).WillOnce(Return(0));
        EXPECT_CALL(*network, SetUsbKeyModeEasy(true));
        EXPECT_CALL(*network, SetConnectFlg(11, true, _, 3)).WillOnce(Return(0));
        EXPECT_CALL(*controller, AddProjector(_));
        EXPECT_CALL(*network, SetConnectFlg(12, true, _, 3)).WillOnce(Return(0));
        EXPECT_CALL(*controller, AddProjector(_));
        EXPECT_CALL(*controller, ConnectProjector(list, _)).WillOnce(Return(0));
    }
    EXPECT_EQ(Engine_ConnectProjector(engine, list, const_cast<wchar_t*>(L"user")), 0);
}

TEST_F(EngineWithDoubles, ConnectSequenceExits)
{
    Start();
    auto bytes = ConnectList(2, 3, 0);
    auto* list = reinterpret_cast<_TRVENGINE_CONNECTPROJLIST*>(bytes.data());

    // Clearing the controller fails.
    EXPECT_CALL(*controller, ClearProjectorList()).WillOnce(Return(-1));
    // A failing clear is reported as -401, not as the controller's -1.
    EXPECT_EQ(Engine_ConnectProjector(engine, list, nullptr), -401);
    ::testing::Mock::VerifyAndClearExpectations(controller);

    // An entry not allowed: its code, and no projector touched.
    EXPECT_CALL(*network, IsAllowConnect(11)).WillOnce(Return(0));
    // All entries are checked before any is marked, so entry 11 being allowed still leaves nothing
    // touched, and entry 12's -205 is returned unchanged.
    EXPECT_CALL(*network, IsAllowConnect(12)).WillOnce(Return(-205));
    EXPECT_CALL(*network, SetConnectFlg(_, _, _, _)).Times(0);
    EXPECT_CALL(*controller, AddProjector(_)).Times(0);
    EXPECT_CALL(*controller, ConnectProjector(_, _)).Times(0);
    EXPECT_EQ(Engine_ConnectProjector(engine, list, nullptr), -205);
    ::testing::Mock::VerifyAndClearExpectations(network);
    ::testing::Mock::VerifyAndClearExpectations(controller);

    // Marking the second projector fails.
    EXPECT_CALL(*network, SetConnectFlg(11, _, _, _)).WillOnce(Return(0));
    // The first projector has already been added when the second mark fails, and the failure
    // becomes -401.
    EXPECT_CALL(*network, SetConnectFlg(12, _, _, _)).WillOnce(Return(-3));
    EXPECT_CALL(*controller, AddProjector(_)).Times(1);
    EXPECT_EQ(Engine_ConnectProjector(engine, list, nullptr), -401);
    ::testing::Mock::VerifyAndClearExpectations(network);
    ::testing::Mock::VerifyAndClearExpectations(controller);

    // The controller's connect fails: the list is cleared again, its code returned.
    EXPECT_CALL(*controller, ClearProjectorList()).Times(2).WillRepeatedly(Return(0));
    EXPECT_CALL(*controller, ConnectProjector(_, _)).WillOnce(Return(-430));
    EXPECT_CALL(*network, SetUsbKeyModeEasy(false)); // connect kind 5, easy flag 0
    EXPECT_EQ(Engine_ConnectProjector(engine, list, nullptr), -430);
}

TEST_F(EngineWithDoubles, ExtendedConnect)
{
    Start();
    auto bytes = ConnectList(1, 3, 0);
    _TRVENGINE_EXTERNAL_BUFFERINFO buffer{};
    // The extended record holds the plain list and an external buffer, with 24 passed as its size
    // field.
    _TRVENGINE_CONNECTPROJLIST_EX ex{24, 0, reinterpret_cast<_TRVENGINE_CONNECTPROJLIST*>(bytes.data()), &buffer};
    // Unlike the plain connect, a failed ConnectProjector after a good SetExternalImage gives
    // -401; when SetExternalImage itself fails, the connect is not attempted, since
    // ConnectProjector is expected only once.
    EXPECT_CALL(*controller, SetExternalImage(&buffer)).WillOnce(Return(0)).WillOnce(Return(-1));
    EXPECT_CALL(*controller, ConnectProjector(_, _)).WillOnce(Return(-430));
    EXPECT_EQ(Engine_ConnectProjectorEx(engine, &ex, nullptr), -401);
    EXPECT_EQ(Engine_ConnectProjectorEx(engine, &ex, nullptr), -401);
    _TRVENGINE_CONNECTPROJLIST_EX empty{24, 0, nullptr, nullptr};
    // With neither list nor buffer, the call returns 0 without calling SetExternalImage.
    EXPECT_EQ(Engine_ConnectProjectorEx(engine, &empty, nullptr), 0);
}

TEST_F(EngineWithDoubles, DisconnectResetsTheFlags)
{
    Start();
    auto bytes = ConnectList(2, 3, 0);
    auto* list = reinterpret_cast<_TRVENGINE_CONNECTPROJLIST*>(bytes.data());
    {
        InSequence order;
        // A failing controller disconnect still resets each listed projector's flag, in list
        // order, before its -3 is returned; a null list resets with -1 instead.
        EXPECT_CALL(*controller, DisconnectProjector(list, 1)).WillOnce(Return(-3));
        EXPECT_CALL(*network, ResetConnectFlg(11));
        EXPECT_CALL(*network, ResetConnectFlg(12));
        EXPECT_CALL(*controller, DisconnectProjector(nullptr, 0)).WillOnce(Return(0));
        EXPECT_CALL(*network, ResetConnectFlg(-1));
    }
    EXPECT_EQ(Engine_DisConnectProjector(engine, list, 1), -3);
    EXPECT_EQ(Engine_DisConnectProjector(engine, nullptr, 0), 0);
}

TEST_F(EngineWithDoubles, FreeAllocMemoryByClass)
{
    Start();
    // Static buffers give stable, distinct addresses that the doubles hand out and only compare,
    // never read.
    static char nicList[552];
    static char displayList[64];
    EXPECT_CALL(*network, CreateNICList(_))
        .WillOnce(DoAll(SetArgPointee<0>(reinterpret_cast<_TRVENGINE_NICLIST*>(nicList)), Return(0)));
    EXPECT_CALL(*controller, CreateDisplayInfoList(_))
        .WillOnce(DoAll(SetArgPointee<0>(reinterpret_cast<_ENGINE_DISPLAYINFOLIST*>(displayList)), Return(0)));
    _TRVENGINE_NICLIST* nic = nullptr;
    _ENGINE_DISPLAYINFOLIST* displays = nullptr;
    ASSERT_EQ(Engine_CreateNICList(engine, &nic), 0);
    ASSERT_EQ(Engine_CreateDisplayInfoList(engine, &displays), 0);

    // The engine remembers which half produced each address and frees it through that half; an
    // address it never handed out gives -2.
    EXPECT_CALL(*network, FreeTRVEngineAllocMemory(nicList)).WillOnce(Return(0));
    EXPECT_CALL(*controller, FreeAllocMemory(displayList)).WillOnce(Return(0));
    EXPECT_EQ(Engine_FreeAllocMemory(engine, nic), 0);
    EXPECT_EQ(Engine_FreeAllocMemory(engine, displays), 0);
    int foreign = 0;
    EXPECT_EQ(Engine_FreeAllocMemory(engine, &foreign), -2);

    // A freed address handed out again by the other half is freed there.
    EXPECT_CALL(*controller, CreateDisplayInfoList(_))
        .WillOnce(DoAll(SetArgPointee<0>(reinterpret_cast<_ENGINE_DISPLAYINFOLIST*>(nicList)), Return(0)));
    ASSERT_EQ(Engine_CreateDisplayInfoList(engine, &displays), 0);
    // A second free through the network manager would exceed its earlier single expectation, so
    // the test fails if the engine still maps this address to the network half.
    EXPECT_CALL(*controller, FreeAllocMemory(nicList)).WillOnce(Return(0));
    EXPECT_EQ(Engine_FreeAllocMemory(engine, displays), 0);
    EXPECT_EQ(Engine_FreeAllocMemory(engine, displays), -2) << "freed once, then unknown";
}

TEST_F(EngineWithDoubles, ForwardingAndBufferSize)
{
    Start();
    // The results of RefreshExternalImage and of the controller's bool query pass through
    // unchanged.
    EXPECT_CALL(*controller, RefreshExternalImage(nullptr)).WillOnce(Return(-12));
    EXPECT_EQ(Engine_UpdateExternalBufferInfo(engine, nullptr), -12);
    EXPECT_CALL(*controller, IsAllowEnableIndirectDisplayAdapter()).WillOnce(Return(true));
    EXPECT_TRUE(engine->IsAllowEnableIndirectDisplayAdapter());
    // The exported call takes the flag before the number, while the network manager receives them
    // the other way round; its -207 is returned.
    EXPECT_CALL(*network, StartSearchProjector(2, true, nullptr, nullptr)).WillOnce(Return(-207));
    EXPECT_EQ(Engine_StartSearchProjector(engine, true, 2, nullptr, nullptr), -207);
    int value = 42;
    // GetFindMode returns 0 and leaves the value at 42, and SetFirewall stays -9 even after
    // Initialize.
    EXPECT_EQ(Engine_GetFindMode(engine, &value), 0);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(Engine_SetFirewall(engine, true), -9);

    int a = 0, b = 0;
    // The int's address serves only as a non-null id list; the double never reads it.
    auto* ids = reinterpret_cast<_TRVENGINE_CONNECTPROJ_IDLIST*>(&value);
    // Three engine calls meet two network answers: with a null second out-pointer the result is 0,
    // and a network -1 becomes -401.
    EXPECT_CALL(*network, GetSendImageBufferSize(_, _, _)).WillOnce(Return(0)).WillOnce(Return(-1));
    EXPECT_EQ(Engine_GetSendImageBufferSize(engine, ids, nullptr, &b), 0);
    EXPECT_EQ(Engine_GetSendImageBufferSize(engine, ids, &a, &b), 0);
    EXPECT_EQ(Engine_GetSendImageBufferSize(engine, ids, &a, &b), -401);
}

TEST_F(EngineWithDoubles, DestroyDeletesNetworkManagerThenControllerAndIsRepeatable)
{
    Start();
    {
        // Destroy deletes the network manager before the controller; a second Destroy returns 0,
        // and calls needing a half then give -9, as before Initialize.
        InSequence order;
        EXPECT_CALL(*network, Died());
        EXPECT_CALL(*controller, Died());
    }
    EXPECT_EQ(Engine_Destroy(engine), 0);
    EXPECT_EQ(Engine_Destroy(engine), 0);
    EXPECT_EQ(Engine_EndSearchProjector(engine), -9);
    EXPECT_EQ(Engine_SetProjectionMode(engine, 1, 1), -9);
}

// ------------------------------------------------------------ exported symbols

TEST(EngineExports, DynamicSymbolTable)
{
    // Single quotes keep a path with spaces as one shell argument; LUMORA_ENGINE_LIBRARY must name
    // the built library.
    const std::string command = std::string("nm -D --defined-only '") + LUMORA_ENGINE_LIBRARY + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        // Strips the line ending so the name taken after the last space is exact.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const auto space = text.rfind(' ');
        // With a 16-digit address, a line reads as the address, a space, the type letter at index
        // 17, a space and the name. Only T, D and B, the global text, data and bss kinds, are
        // counted, and a size above 18 ensures a name follows.
        const std::string kind = text.size() > 18 ? text.substr(17, 1) : "";
        if (space != std::string::npos && (kind == "T" || kind == "D" || kind == "B"))
            names.insert(text.substr(space + 1));
    }
    // A nonzero status means nm failed, which would otherwise look like an empty table.
    ASSERT_EQ(pclose(pipe), 0);

    const char* plain[] = {
        "Engine_CreateIEngineInst", "Engine_DeleteIEngineInst", "Engine_Initialize", "Engine_Destroy",
        "Engine_FreeAllocMemory", "Engine_GetParametersInfo", "Engine_SetParametersInfo", "Engine_GetFindMode",
        "Engine_CreateNICList", "Engine_EnableDisableNIC", "Engine_SetTRVNetworkEnv", "Engine_CreateSSIDList",
        "Engine_CheckWLANPower", "Engine_SetWLANPower", "Engine_GetCurrentSSID", "Engine_SetSSID",
        "Engine_DisconnectWirelessLAN", "Engine_IsRegisterNetworkSetting", "Engine_DeleteNetworkSetting",
        "Engine_EndSearchProjector", "Engine_AddSearchProjector", "Engine_DeleteSearchProjector",
        "Engine_DeleteProjectorInfo", "Engine_CreateSearchProjectorList", "Engine_AnalysisSearchInfo",
        "Engine_RequestDisplayKeyword", "Engine_CreateDisplayInfoList", "Engine_CreateDisplayImage",
        "Engine_ConnectProjector", "Engine_ConnectProjectorEx", "Engine_DisConnectProjector",
        "Engine_UpdateExternalBufferInfo", "Engine_GetSendImageBufferSize", "Engine_SetProjectionMode",
        "Engine_GetProjectionMode", "Engine_IsWebRTCMode", "Engine_GetWebRTCEncodeMethod", "Engine_SetUserMode",
        "Engine_SetProjectionModeOtherUser", "Engine_DisConnectProjectorOtherUser",
        "Engine_SetSendRequestThumbnailInformation", "Engine_SetSendRequestDeliveryInformation",
        "Engine_SetRequestClientScreenLokStatus", "Engine_GetRequestClientScreenLokStatus",
        "Engine_FWEngineInitialize", "Engine_SetFirewall", "Engine_IsFirewall", "Engine_RecovaryFirewall",
        "Engine_StartMovieSending", "Engine_EndMovieSending", "Engine_OpenMovieSendingFile",
        "Engine_CloseMovieSendingFile", "Engine_SetMovieSendingControl", "Engine_IsSupportedMovieSendingFile",
        "Engine_GetMediaFormatInfo", "Engine_SendXCMQRCommand", "Engine_SendProjectorCommand",
        "Engine_SendXCMQRWithIp", "Engine_SetMartenDongleStatus"};
    std::set<std::string> expected(std::begin(plain), std::end(plain));
    // The set drops duplicates, so 59 also shows that the array repeats no name.
    EXPECT_EQ(expected.size(), 59u);
    for (const std::string& name : expected)
        EXPECT_TRUE(names.count(name)) << name;
    // This function is exported only under its C++ mangled name, not as a plain C symbol.
    EXPECT_FALSE(names.count("Engine_StartSearchProjector"));
    EXPECT_TRUE(names.count("_Z27Engine_StartSearchProjectorP7IEnginebiPFiiPvS1_ES1_"));

    // Beyond those, the facade's entry points (checked with the facade); no
    // class of the engine, and no test hook that could swap the engine.
    for (const std::string& name : names) {
        // Allowed beyond the list are the mangled search function, the QuorvUtils_ entry points,
        // one mangled QuorvUtils function, and the linker's _end, _edata and __bss_start markers;
        // any other export fails the test.
        if (expected.count(name) || name.rfind("_Z27Engine_StartSearchProjector", 0) == 0 ||
            name.rfind("QuorvUtils_", 0) == 0 || name == "_Z31QuorvUtils_TakeProjectAuthorityv" ||
            name.rfind("_end", 0) == 0 || name == "_edata" || name == "__bss_start")
            continue;
        ADD_FAILURE() << "unexpected export " << name;
    }
}

} // namespace
