#pragma once
// Typed engine operations on the application's records and value sets, over
// the engine binding driver; the engine's listener calls come back as calls
// of the use case's handlers, on the UI thread.
#include <functional>
#include <memory>
#include <string>

#include "Base/LumoraExport.h"
#include "app/qor_app/Entity/AppEntities.h"
#include "app/qor_app/Model/Driver/QuorvUtilsDriver.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

// The address a found projector without one is reached at.
inline constexpr const char* kDefaultProjectorAddress = "192.168.88.1";
// The user name of every connect request.
inline constexpr const char* kConnectUserName = "TQLS User";

using SearchEndedHandler = std::function<void(SearchResult)>;
using ProjectorFoundHandler = std::function<void(PjInfo)>;
using ConnectedHandler = std::function<void()>;
using ConnectFailedHandler = std::function<void(ConnectFailedReason, int errorCode)>;
using DisconnectedHandler = std::function<void(DisconnectReason)>;
using GoingToSleepHandler = std::function<void()>;

class LUMORA_EXPORT QuorvUtilsGatewayInterface {
public:
    virtual ~QuorvUtilsGatewayInterface();
    virtual int initialize(const std::string& localeName) = 0;
    virtual int uninitialize() = 0;
    virtual int recoveryFirewallSetting() = 0;
    // True only when the Wi-Fi power is on.
    virtual bool isWifiAvailable() = 0;
    // True when the computer has a Wi-Fi interface at all, switched on or off.
    virtual bool hasWifiDevice() = 0;
    virtual int startAutoSearch(bool onlyManualSearch) = 0;
    virtual int startManualSearch(const std::string& ipAddress) = 0;
    virtual int stopSearch() = 0;
    virtual bool isSearching() const = 0;
    virtual int startConnectPreSearch(const PjInfo& pjInfo, const ConnectPreSearchInfo& connectPreSearchInfo) = 0;
    virtual int startConnect(const PjInfo& pjInfo, const ConnectInfo& connectInfo, bool isCanceled) = 0;
    virtual int startDisconnect() = 0;
    virtual void disconnectWLAN() = 0;
    virtual int setScreenSharingOnconnect(bool on) = 0;
    virtual int setProjectionStatus(ProjectionStatus status) = 0;
    virtual int setProjectionBand(BandwidthControl band) = 0;
};

class LUMORA_EXPORT QuorvUtilsGateway final : public QuorvUtilsGatewayInterface {
public:
    // Creates its driver (QuorvUtilsLibraryNotFound when the engine library
    // cannot be opened) unless one is given.
    QuorvUtilsGateway(ConnectFailedHandler connectFailed, ConnectedHandler connected, DisconnectedHandler disconnected,
                      GoingToSleepHandler goingToSleep, SearchEndedHandler searchEnded,
                      ProjectorFoundHandler projectorFound, Logger logger,
                      std::unique_ptr<QuorvUtilsDriverInterface> driver = nullptr);

    int initialize(const std::string& localeName) override;
    int uninitialize() override;
    int recoveryFirewallSetting() override { return 0; }
    bool isWifiAvailable() override;
    // Asks the platform's radio: the engine reports a missing interface as
    // power off.
    bool hasWifiDevice() override;
    int startAutoSearch(bool onlyManualSearch) override;
    int startManualSearch(const std::string& ipAddress) override;
    int stopSearch() override;
    bool isSearching() const override { return _isSearching; }
    int startConnectPreSearch(const PjInfo& pjInfo, const ConnectPreSearchInfo& connectPreSearchInfo) override;
    int startConnect(const PjInfo& pjInfo, const ConnectInfo& connectInfo, bool isCanceled) override;
    int startDisconnect() override;
    void disconnectWLAN() override;
    int setScreenSharingOnconnect(bool on) override;
    int setProjectionStatus(ProjectionStatus status) override;
    int setProjectionBand(BandwidthControl band) override;

    // The listener functions registered with the driver (UI thread).
    void _nativeCallbackSearchEnd(int result);
    void _nativeCallbackSearchPjInfo(_PjInfo* record);
    void _nativeCallbackConnectConnected();
    void _nativeCallbackConnectFailed(int reason, int errorCode);
    void _nativeCallbackConnectDisconnected(int reason);
    void _nativeCallbackNotifySuspendOS();

    // A found record as the application's PjInfo; throws std::out_of_range
    // for a value outside its set.
    static PjInfo PjInfoFromNative(const _PjInfo& record);
    // Writes a PjInfo into a cleared record; throws FieldTooLong for a text
    // longer than its field.
    static void WriteNativePjInfo(const PjInfo& pjInfo, _PjInfo* record);

    const std::string settingsPath = kQuorvUtilsSettingsPath;
    const std::string mutexName = kQuorvUtilsMutexName;

private:
    SearchEndedHandler m_searchEnded;
    ProjectorFoundHandler m_projectorFound;
    ConnectedHandler m_connected;
    ConnectFailedHandler m_connectFailed;
    DisconnectedHandler m_disconnected;
    GoingToSleepHandler m_goingToSleep;
    Logger _logger;
    std::unique_ptr<QuorvUtilsDriverInterface> _QuorvUtilsDriver;
    bool _isSearching = false;
};

class LUMORA_EXPORT QuorvUtilsGatewayFactory {
public:
    static std::unique_ptr<QuorvUtilsGatewayInterface> create(ConnectFailedHandler connectFailed,
                                                              ConnectedHandler connected,
                                                              DisconnectedHandler disconnected,
                                                              GoingToSleepHandler goingToSleep,
                                                              SearchEndedHandler searchEnded,
                                                              ProjectorFoundHandler projectorFound, Logger logger);
};

} // namespace lumora::app
