#pragma once
// Analytics events with their common parameters, and the stored count of
// successful connections.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/Gateway/GoogleAnalyticsGateway.h"
#include "app/qor_app/Model/Gateway/PersistenceService.h"
#include "app/qor_app/Model/Gateway/ProjectorInfoExchange.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

// The start-up use case's operations (built with the application start-up);
// analytics reads the usage-survey consent through it.
class LUMORA_EXPORT AppInitializeUseCaseIF {
public:
    virtual ~AppInitializeUseCaseIF();
    virtual Task<bool> checkPrivacyStatement() = 0;
    virtual Task<bool> checkUsageSurveyAnswered() = 0;
    virtual Task<bool> checkSaveFolderPath() = 0;
    virtual Task<bool> getUsageSurveyParam() = 0;
    virtual Task<void> savePrivacyStatementVer() = 0;
    virtual Task<void> saveUsageSurverAnsweredVer() = 0;
    virtual Task<void> saveUsageSurveyAnsweredParam(bool allowed) = 0;
    virtual Task<void> saveIsResident(bool resident) = 0;
    virtual Task<void> saveSaveFolderPath(std::string path) = 0;
    virtual Task<void> saveCurrentAppVersion(std::string version) = 0;
};

// What the platform says about this computer.
struct LUMORA_EXPORT AnalyticsPlatformInfo {
    std::string osVersion;
    std::string localeName;  // e.g. "en_US"
    // The hardware model identifier and the maker ("Unknown" when unreadable).
    std::string modelIdentifier;
    std::string maker;
    static AnalyticsPlatformInfo current();
};

// Asks the projector at `address` for its serial number and model text, for
// the projector-information event. Blocks until the exchange ends: run it off
// the UI thread.
LUMORA_EXPORT ProjectorInfoOutcome ExchangeProjectorInfo(const std::string& address, int port,
                                                         std::chrono::milliseconds timeout, const Logger& logger);

class LUMORA_EXPORT GoogleAnalyticsUseCase {
public:
    static constexpr int kMaxConnectionCount = 20000;

    GoogleAnalyticsUseCase(std::shared_ptr<GoogleAnalyticsGatewayInterface> gateway,
                           std::shared_ptr<PersistenceServiceIF> persistenceService,
                           std::function<AnalyticsPlatformInfo()> platformInfo = &AnalyticsPlatformInfo::current);

    // The single instance of the process (the Firebase gateway and the
    // preference store); tests install their own.
    static GoogleAnalyticsUseCase& instance();
    static void InstallInstanceForTesting(GoogleAnalyticsUseCase* useCase);

    Task<void> initialize();
    void sendLogEvent(const std::string& eventName, const std::vector<std::string>& parameters);
    void sendScreenView(const std::string& screenName);
    void setAnalyticsCollectionEnabled(bool enabled);
    Task<int> getConnectionCount();
    Task<int> incrementConnectionCount();
    Task<void> terminateLogEvent();

    const std::string& os() const { return _os; }
    const std::string& osVersion() const { return _osVersion; }
    const std::string& country() const { return _country; }
    const std::string& language() const { return _language; }

private:
    std::shared_ptr<GoogleAnalyticsGatewayInterface> _googleAnalyticsGateway;
    Logger _logger{"GoogleAnalyticsUseCase"};
    std::shared_ptr<PersistenceServiceIF> _persistenceService;
    std::function<AnalyticsPlatformInfo()> m_platformInfo;
    int _connectionCount = -1;
    std::string _os;
    std::string _osVersion;
    std::string _country;
    std::string _language;
    std::string _appName = "Corvane Lumora";
    std::string _appVersion = "Version 1.02";
};

// "en_US" → ("en", "US"); "zh_Hant_TW" → ("zh_Hant", "TW"); others → ("", "").
LUMORA_EXPORT std::pair<std::string, std::string> SplitLocaleName(const std::string& localeName);

} // namespace lumora::app
