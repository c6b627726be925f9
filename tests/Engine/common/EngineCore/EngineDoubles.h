/*
 * Supplies gMock doubles of the engine's network manager and projection controller, a guard that
 * points the engine library's test-only half factories at chosen doubles, and a recorder for the
 * client callback's events. A test creates both doubles with new, wraps them in ScopedHalves
 * before the engine is initialized, and then sets expectations on them. The test code never
 * deletes the doubles itself; each one reports its own deletion through Died, so tests can expect
 * when, and in what order, the engine deletes them. ClientEvents is handed to the engine as the
 * callback's user pointer and collects event codes from whichever thread calls back.
 */
#pragma once
// Recording doubles of the engine's two halves, made through the engine
// library's test-only factory hook.
#include <gmock/gmock.h>

#include <atomic>
#include <mutex>
#include <string>

#include "Engine/common/EngineExports.h"
#include "Engine/common/EngineTestHooks.h"

namespace engine_test {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

// Every interface method is mocked, so under NiceMock a call nobody configured returns the type's
// default value (0, false or null) without a warning; tests override that with ON_CALL or
// EXPECT_CALL.
class MockNetworkManager : public INetworkManager {
public:
    // Calling Died from the destructor turns deletion into a mockable call, so an expectation on
    // Died fails the test if the engine never deletes this double, and InSequence can order it
    // against the controller's deletion.
    ~MockNetworkManager() override { Died(); }
    // Has no override, so it belongs only to the double and exists to be called by the destructor.
    MOCK_METHOD(void, Died, ());
    MOCK_METHOD(int, Destroy, (), (override));
    MOCK_METHOD(int, Initialization, (_TRVENGINE_PRJSEARCH_INITINFO*), (override));
    MOCK_METHOD(int, GetFindMode, (int*), (override));
    MOCK_METHOD(int, FreeTRVEngineAllocMemory, (void*), (override));
    MOCK_METHOD(int, CreateNICList, (_TRVENGINE_NICLIST**), (override));
    MOCK_METHOD(int, EnableDisableNIC, (int, bool), (override));
    MOCK_METHOD(int, CheckWLANPower, (int, int, int*), (override));
    MOCK_METHOD(int, SetWLANPower, (int, int, int), (override));
    MOCK_METHOD(int, SetTRVNetworkEnv, (int, int), (override));
    MOCK_METHOD(int, CreateSSIDList, (_TRVENGINE_SSIDLIST**), (override));
    MOCK_METHOD(int, GetCurrentSSID, (wchar_t*), (override));
    MOCK_METHOD(int, SetSSID, (wchar_t*), (override));
    MOCK_METHOD(void, DisconnectWirelessLAN, (), (override));
    MOCK_METHOD(int, SetInputPassphrase, (_TRVENGINE_PASSPHRASE_INFO*), (override));
    MOCK_METHOD(int, StartSearchProjector, (int, bool, TRVEngineSearchCallback, void*), (override));
    MOCK_METHOD(int, EndSearchProjector, (), (override));
    MOCK_METHOD(int, AddSearchProjector, (_TRVENGINE_SEARCHPRJ_INFO*), (override));
    MOCK_METHOD(int, DeleteSearchProjector, (_TRVENGINE_SEARCHPRJ_INFO*), (override));
    MOCK_METHOD(int, DeleteProjectorInfo, (int), (override));
    MOCK_METHOD(int, CreateSearchProjectorList, (_TRVENGINE_SEARCHPRJ_RETINFOLIST**), (override));
    MOCK_METHOD(int, SetConnectFlg, (int, bool, _CProjectorInfo*, int), (override));
    MOCK_METHOD(int, ResetConnectFlg, (int), (override));
    MOCK_METHOD(int, IsAllowConnect, (int), (override));
    MOCK_METHOD(int, AnalysisSearchInfo, (_TRVENGINE_SEARCHPRJ_INFO*), (override));
    MOCK_METHOD(int, CheckConnectSSID, (bool*, bool), (override));
    MOCK_METHOD(int, SetConnectSSID, (bool, wchar_t*, bool), (override));
    MOCK_METHOD(int, IsRegisterNetworkSetting, (_TRV_ENGINE_CHK_NETWORK_SETTING_INFO*), (override));
    MOCK_METHOD(int, DeleteNetworkSetting, (_TRV_ENGINE_DEL_NETWORK_SETTING_INFO*), (override));
    MOCK_METHOD(int, SetNetworkParametersInfo, (int, void*, int), (override));
    MOCK_METHOD(int, GetSendImageBufferSize, (_TRVENGINE_CONNECTPROJ_IDLIST*, int*, int*), (override));
    MOCK_METHOD(void, SetSearchBroadcastPacket, (int), (override));
    MOCK_METHOD(int, AnalysisUsbKey, (char, wchar_t*, wchar_t*, wchar_t*, _TRVENGINE_SEARCH_USB_KEY_INFO**),
                (override));
    MOCK_METHOD(int, RequestDisplayKeyword, (int), (override));
    // During Initialize the engine passes this method the pointer that the controller's
    // GetMartenDongle returned; tests compare only the address.
    MOCK_METHOD(void, SetMartenDongle, (CMartenDongle*), (override));
    MOCK_METHOD(int, CallbackMartenNwInfoCore, (int, void*, int, dongle_ctrl_command_dongle_info*), (override));
    MOCK_METHOD(int, SetUsbKeyModeEasy, (bool), (override));
};

// Mirrors MockNetworkManager for the projection half, with the same Died hook and the same
// defaults when wrapped in NiceMock.
class MockProjectionController : public IProjectionController {
public:
    // Reports deletion the same way as the network double, which lets a test check that the
    // network manager is deleted first.
    ~MockProjectionController() override { Died(); }
    MOCK_METHOD(void, Died, ());
    MOCK_METHOD(int, Destroy, (), (override));
    MOCK_METHOD(int, Initialize, (_TRVENGINE_PRJCTRL_INITINFO*), (override));
    MOCK_METHOD(int, FreeAllocMemory, (void*), (override));
    MOCK_METHOD(int, CreateDisplayInfoList, (_ENGINE_DISPLAYINFOLIST**), (override));
    MOCK_METHOD(int, CreateDisplayImage, (int, void**, tagSIZE*, int*, int*), (override));
    MOCK_METHOD(int, AddProjector, (void*), (override));
    MOCK_METHOD(int, RemoveProjector, (int), (override));
    MOCK_METHOD(int, ClearProjectorList, (), (override));
    MOCK_METHOD(int, NotifyMessage, (int, void*, int), (override));
    MOCK_METHOD(int, ConnectProjector, (_TRVENGINE_CONNECTPROJLIST*, wchar_t*), (override));
    MOCK_METHOD(int, DisconnectProjector, (_TRVENGINE_CONNECTPROJLIST*, int), (override));
    MOCK_METHOD(int, SetProjectionParametersInfo, (int, void*, int), (override));
    MOCK_METHOD(int, GetProjectionParametersInfo, (int, void*, int*), (override));
    MOCK_METHOD(int, SetProjectionMode, (int, int), (override));
    MOCK_METHOD(int, GetProjectionMode, (int, int*), (override));
    MOCK_METHOD(int, IsWebRTCMode, (int, bool*), (override));
    MOCK_METHOD(int, GetWebRTCEncodeMethod, (int, int*), (override));
    MOCK_METHOD(int, SetUserMode, (int, wchar_t*), (override));
    MOCK_METHOD(int, SetProjectionModeOtherUser, (unsigned int, int, int), (override));
    MOCK_METHOD(int, DisConnectProjectorOtherUser, (unsigned int, _TRVENGINE_CONNECTPROJLIST*), (override));
    MOCK_METHOD(int, SetSendRequestThumbnailInformation, (_TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA*),
                (override));
    MOCK_METHOD(int, SetSendRequestDeliveryInformation, (_TRVENGINE_CONTROL_DELIVERY*), (override));
    MOCK_METHOD(int, SetRequestClientScreenLokStatus, (unsigned int), (override));
    MOCK_METHOD(int, GetRequestClientScreenLokStatus, (unsigned int*), (override));
    MOCK_METHOD(int, StartMovieSending, (int, MovieSendingStatusCallback, void*), (override));
    MOCK_METHOD(int, EndMovieSending, (), (override));
    MOCK_METHOD(int, OpenMovieSendingFile, (wchar_t*, bool), (override));
    MOCK_METHOD(int, CloseMovieSendingFile, (), (override));
    MOCK_METHOD(int, SetMovieSendingControl, (int, unsigned long long), (override));
    MOCK_METHOD(int, IsSupportedMovieSendingFile, (wchar_t*), (override));
    MOCK_METHOD(int, GetMediaFormatInfo, (wchar_t*, _TRVENGINE_FORMAT_MEDIAINFO*), (override));
    MOCK_METHOD(int, SendXCMQRCommand, (int, int), (override));
    MOCK_METHOD(int, SendProjectorCommand, (int, int, void*, int), (override));
    MOCK_METHOD(int, SendProjectorU2UCommandNWStandbyON, (int), (override));
    MOCK_METHOD(int, SendProjectorU2UCommandKeyEmulation, (int, char const*), (override));
    MOCK_METHOD(int, SetExternalImage, (_TRVENGINE_EXTERNAL_BUFFERINFO*), (override));
    MOCK_METHOD(int, RefreshExternalImage, (_TRVENGINE_EXTERNAL_BUFFERINFO*), (override));
    // Before each connect, the engine passes the list's application kind and its own network
    // manager here; the connect-order test matches this against the network double.
    MOCK_METHOD(void, ResetProjectorManager, (int, INetworkManager*), (override));
    // Returns null by default; a test that needs a dongle returns a marker address and expects the
    // network double to receive it.
    MOCK_METHOD(CMartenDongle*, GetMartenDongle, (), (override));
    MOCK_METHOD(int, SetMartenDongleStatus, (int), (override));
    MOCK_METHOD(bool, IsAllowEnableIndirectDisplayAdapter, (), (override));
};

// Installs factories that hand out the given doubles (each once) for the
// fixture's life.
class ScopedHalves {
public:
    // Each lambda captures one pointer and returns it on every call, so a null controller gives a
    // factory that yields null, which Engine_Initialize reports as -6.
    ScopedHalves(INetworkManager* networkManager, IProjectionController* controller)
    {
        InstallEngineHalfFactoriesForTesting([networkManager] { return networkManager; },
                                             [controller] { return controller; });
    }
    // Null factories are installed on exit so a later test cannot receive pointers from this
    // scope, which the engine may already have deleted.
    ~ScopedHalves() { InstallEngineHalfFactoriesForTesting(nullptr, nullptr); }
};

// Records the client callback's events.
struct ClientEvents {
    // The signature matches the engine's client callback. user must point at the ClientEvents
    // registered as pCallbackUser; data and size are ignored, only the event code is appended, and
    // 0 is always returned.
    static int Callback(int event, void*, int, void* user)
    {
        auto* self = static_cast<ClientEvents*>(user);
        // The lock lets the engine call back from another thread while the test reads the list
        // through Events.
        std::lock_guard<std::mutex> lock(self->mutex);
        self->events.push_back(event);
        return 0;
    }
    // Returns a copy made under the lock, so a test can compare it with an expected vector while
    // more events keep arriving.
    std::vector<int> Events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    std::mutex mutex;
    // Holds event codes in arrival order, with duplicates kept.
    std::vector<int> events;
};

} // namespace engine_test
