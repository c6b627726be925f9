#pragma once
// The application's only contact with the engine library: loads it from the
// bundle, calls the QuorvUtils_ entry points (looked up by name on every
// call) and turns the engine's eight listeners into deliveries on the UI
// thread, in the order of the engine's calls.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "Base/LumoraExport.h"
#include "Engine/QuorvUtils/QuorvUtils.h"
#include "app/qor_app/Entity/AppEntities.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

// The fixed texts handed to the engine's initialisation.
inline constexpr const char* kQuorvUtilsSettingsPath = "SOFTWARE\\CORVANE CORPORATION\\Corvane Lumora\\Setting";
inline constexpr const char* kQuorvUtilsMutexName = "Global\\Corvane_Lumora_Mutex";
// The engine library inside the bundle's Contents folder.
inline constexpr const char* kEngineLibraryInContents = "Frameworks/KDL_ZEVI.framework/KDL_ZEVI";

// The engine library could not be opened.
class LUMORA_EXPORT QuorvUtilsLibraryNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// An entry point is missing from the library; nothing was called.
class LUMORA_EXPORT QuorvUtilsEntryPointMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A listener operation out of turn: a set while set, a clear while unset.
class LUMORA_EXPORT QuorvUtilsListenerError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The listeners as the application receives them, on the UI thread. The
// found-projector record is the delivery's own copy, valid during the call.
using SearchEndFunction = std::function<void(int result)>;
using SearchPjInfoFunction = std::function<void(_PjInfo* record)>;
using NotifyFunction = std::function<void()>;
using ConnectFailedFunction = std::function<void(int reason, int errorCode)>;
using DisconnectedFunction = std::function<void(int reason)>;

class LUMORA_EXPORT QuorvUtilsDriverInterface {
public:
    virtual ~QuorvUtilsDriverInterface();
    virtual int initialize(const std::string& localeName) = 0;
    virtual int uninitialize() = 0;
    virtual void setSearchEventListener(SearchEndFunction callbackSearchEnd, SearchPjInfoFunction callbackSearchPjInfo) = 0;
    virtual void clearSearchEventListener() = 0;
    virtual void setConnectEventListener(NotifyFunction callbackConnectConnected,
                                         ConnectFailedFunction callbackConnectFailed,
                                         DisconnectedFunction callbackConnectDisconnected,
                                         NotifyFunction callbackConnectMultiClientConnected,
                                         NotifyFunction callbackConnectBecomeClientMode,
                                         NotifyFunction callbackNotifySuspendOS) = 0;
    virtual void clearConnectEventListener() = 0;
    virtual int startAutoSearch(bool onlyManualSearch) = 0;
    virtual int startManualSearch(const std::string& ipAddress) = 0;
    virtual int stopSearch() = 0;
    virtual int deletePjInfo(_PjInfo* record) = 0;
    virtual int startConnectPreSearch(_PjInfo* pjInfo, _ConnectPreSearchInfo* preSearchInfo) = 0;
    virtual int startConnect(_PjInfo* pjInfo, _ConnectInfo* connectInfo) = 0;
    virtual int startDisconnect() = 0;
    virtual void disconnectWLAN() = 0;
    virtual int setEncryption() = 0;
    virtual int setAudioTransfer() = 0;
    virtual int setUseInteractivePen() = 0;
    virtual int setScreenSharingOnConnect(bool on) = 0;
    virtual int setProjectionStatus(ProjectionStatus status) = 0;
    virtual int setProjectionBand(BandwidthControl band) = 0;
    virtual int getWLANPowerStatus(int32_t* status) = 0;
};

class ListenerHandle;

class LUMORA_EXPORT QuorvUtilsDriver final : public QuorvUtilsDriverInterface {
public:
    // Opens <Contents>/Frameworks/KDL_ZEVI.framework/KDL_ZEVI by its absolute
    // path; throws QuorvUtilsLibraryNotFound when that fails.
    explicit QuorvUtilsDriver(Logger logger = Logger("QuorvUtilsDriver"));
    ~QuorvUtilsDriver() override;
    QuorvUtilsDriver(const QuorvUtilsDriver&) = delete;
    QuorvUtilsDriver& operator=(const QuorvUtilsDriver&) = delete;

    // The absolute path the constructor opens.
    static std::string EngineLibraryPath();
    // Tests: the Contents folder of a test bundle tree instead of the one
    // this library was loaded from (nothing: back to the real one).
    // An exit() between initialize and uninitialize ends the process at once
    // (status 1) instead of running the engine's static destructors under
    // its threads. Asked for before the first driver is made.
    static void EndAtOnceOnExitWhileRunning();
    static void SetBundleContentsFolderForTesting(std::optional<std::string> folder);

    int initialize(const std::string& localeName) override;
    int uninitialize() override;
    void setSearchEventListener(SearchEndFunction callbackSearchEnd, SearchPjInfoFunction callbackSearchPjInfo) override;
    void clearSearchEventListener() override;
    void setConnectEventListener(NotifyFunction callbackConnectConnected, ConnectFailedFunction callbackConnectFailed,
                                 DisconnectedFunction callbackConnectDisconnected,
                                 NotifyFunction callbackConnectMultiClientConnected,
                                 NotifyFunction callbackConnectBecomeClientMode,
                                 NotifyFunction callbackNotifySuspendOS) override;
    void clearConnectEventListener() override;
    int startAutoSearch(bool onlyManualSearch) override;
    int startManualSearch(const std::string& ipAddress) override;
    int stopSearch() override;
    int deletePjInfo(_PjInfo* record) override;
    int startConnectPreSearch(_PjInfo* pjInfo, _ConnectPreSearchInfo* preSearchInfo) override;
    int startConnect(_PjInfo* pjInfo, _ConnectInfo* connectInfo) override;
    int startDisconnect() override;
    void disconnectWLAN() override;
    int setEncryption() override;
    int setAudioTransfer() override;
    int setUseInteractivePen() override;
    int setScreenSharingOnConnect(bool on) override;
    int setProjectionStatus(ProjectionStatus status) override;
    int setProjectionBand(BandwidthControl band) override;
    int getWLANPowerStatus(int32_t* status) override;

private:
    template<class Function>
    Function entryPoint(const char* name) const;
    int callSetter(const char* name, int value) const;
    void closeHandles(std::initializer_list<std::shared_ptr<ListenerHandle>*> fields, const char* what);

    void* m_library = nullptr;
    Logger m_logger;
    std::shared_ptr<ListenerHandle> _callbackSearchEnd;
    std::shared_ptr<ListenerHandle> _callbackSearchPjInfo;
    std::shared_ptr<ListenerHandle> _callbackConnectConnected;
    std::shared_ptr<ListenerHandle> _callbackConnectFailed;
    std::shared_ptr<ListenerHandle> _callbackConnectDisconnected;
    std::shared_ptr<ListenerHandle> _callbackConnectMultiClientConnected;
    std::shared_ptr<ListenerHandle> _callbackConnectBecomeClientMode;
    std::shared_ptr<ListenerHandle> _callbackNotifySuspendOS;
};

} // namespace lumora::app
