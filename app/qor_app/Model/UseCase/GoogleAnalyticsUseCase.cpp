/*
 * Gathers the common parameters that every analytics event carries: the OS, OS version, language
 * and country reported by the platform. It forwards events, screen views and the collection switch
 * to a gateway. It also keeps the count of successful connections, loaded once from the local
 * preference store and capped. instance() returns a test-installed object when one is set, and
 * otherwise a process-wide static built on first use. initialize must run before events are sent;
 * until then the platform parameters are empty strings.
 */
#include "app/qor_app/Model/UseCase/GoogleAnalyticsUseCase.h"

#include <fstream>

#include <QLocale>
#include <QStringList>
#include <QSysInfo>

#include "app/qor_app/Entity/PreferenceKeys.h"

namespace lumora::app {

ProjectorInfoOutcome ExchangeProjectorInfo(const std::string& address, int port, std::chrono::milliseconds timeout,
                                           const Logger& logger)
{
    // Only forwards to the gateway's exchange; it blocks the same way.
    return RunProjectorInfoExchange(address, port, timeout, logger);
}

AppInitializeUseCaseIF::~AppInitializeUseCaseIF() = default;
GoogleAnalyticsGatewayInterface::~GoogleAnalyticsGatewayInterface() = default;

std::shared_ptr<GoogleAnalyticsGatewayInterface> GoogleAnalyticsGatewayFactory::create()
{
    return std::make_shared<FirebaseAnalyticsGateway>();
}

namespace {

// Returns "Unknown" when the file cannot be opened, is empty, or its first line holds only spaces
// and carriage returns; e.g. "Model 5 \r" becomes "Model 5".
std::string FirstLine(const char* path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return "Unknown";
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line.empty() ? "Unknown" : line;
}

// Not owned; InstallInstanceForTesting sets it and instance() reads it on every call.
GoogleAnalyticsUseCase* g_installedUseCase = nullptr;

} // namespace

AnalyticsPlatformInfo AnalyticsPlatformInfo::current()
{
    AnalyticsPlatformInfo info;
    info.osVersion = QSysInfo::productVersion().toStdString();
    info.localeName = QLocale::system().name().toStdString();
    // Linux DMI files; either one may be unreadable, which gives "Unknown".
    info.modelIdentifier = FirstLine("/sys/class/dmi/id/product_name");
    info.maker = FirstLine("/sys/class/dmi/id/sys_vendor");
    return info;
}

std::pair<std::string, std::string> SplitLocaleName(const std::string& localeName)
{
    // Only two or three parts are split; "en" alone or four parts give an empty pair.
    QStringList parts = QString::fromStdString(localeName).split('_');
    if (parts.size() == 2)
        return {parts[0].toStdString(), parts[1].toStdString()};
    if (parts.size() == 3)
        return {(parts[0] + "_" + parts[1]).toStdString(), parts[2].toStdString()};
    return {"", ""};
}

GoogleAnalyticsUseCase::GoogleAnalyticsUseCase(std::shared_ptr<GoogleAnalyticsGatewayInterface> gateway,
                                               std::shared_ptr<PersistenceServiceIF> persistenceService,
                                               std::function<AnalyticsPlatformInfo()> platformInfo)
    : _googleAnalyticsGateway(std::move(gateway)), _persistenceService(std::move(persistenceService)),
      m_platformInfo(std::move(platformInfo))
{
}

GoogleAnalyticsUseCase& GoogleAnalyticsUseCase::instance()
{
    if (g_installedUseCase)
        return *g_installedUseCase;
    // Built only when instance() runs with no installed object, and then reused for the life of
    // the process.
    static GoogleAnalyticsUseCase useCase(GoogleAnalyticsGatewayFactory::create(),
                                          PersistenceServiceFactory::createPersistenceService(Logger("GoogleAnalyticsUseCase")));
    return useCase;
}

void GoogleAnalyticsUseCase::InstallInstanceForTesting(GoogleAnalyticsUseCase* useCase)
{
    g_installedUseCase = useCase;
}

Task<void> GoogleAnalyticsUseCase::initialize()
{
    co_await _googleAnalyticsGateway->start();
    AnalyticsPlatformInfo info = m_platformInfo();
    // Always "linux", whatever the platform info says.
    _os = "linux";
    _osVersion = info.osVersion;
    // An unsplittable locale leaves both language and country empty.
    std::tie(_language, _country) = SplitLocaleName(info.localeName);
}

void GoogleAnalyticsUseCase::sendLogEvent(const std::string& eventName, const std::vector<std::string>& parameters)
{
    // An event with no parameters is logged and dropped.
    if (parameters.empty()) {
        _logger.e("No parameters for the event " + eventName);
        return;
    }
    AnalyticsParameters map{{"os", _os},           {"osVersion", _osVersion},   {"country", _country},
                            {"language", _language}, {"appName", _appName}, {"appVersion", _appVersion}};
    // Numbered from 1 after the six common entries; e.g. {"a","b"} adds param1=a and param2=b.
    for (size_t i = 0; i < parameters.size(); ++i)
        map.emplace_back("param" + std::to_string(i + 1), parameters[i]);
    _googleAnalyticsGateway->sendLogEvent(eventName, map);
}

void GoogleAnalyticsUseCase::sendScreenView(const std::string& screenName)
{
    _googleAnalyticsGateway->sendScreenView(screenName);
}

void GoogleAnalyticsUseCase::setAnalyticsCollectionEnabled(bool enabled)
{
    _googleAnalyticsGateway->setAnalyticsCollectionEnabled(enabled);
}

Task<int> GoogleAnalyticsUseCase::getConnectionCount()
{
    // -1 means not yet loaded. This method never stores what it loads; only
    // incrementConnectionCount caches it.
    if (_connectionCount != -1)
        co_return _connectionCount;
    try {
        std::string key(preference_keys::ConnectionCount.name);
        int64_t stored = co_await _persistenceService->loadIntDataLocal(key);
        // A failed read is logged and gives 0.
        co_return static_cast<int>(stored);
    } catch (const std::exception& error) {
        LogLoadFailure(_logger, LogLevel::error, "Failed to read the connection count", error);
    }
    co_return 0;
}

Task<int> GoogleAnalyticsUseCase::incrementConnectionCount()
{
    if (_connectionCount == -1)
        _connectionCount = co_await getConnectionCount();
    // The check is strictly greater, so the count still goes from 20000 to 20001 and stops there.
    if (_connectionCount > kMaxConnectionCount)
        co_return _connectionCount;
    ++_connectionCount;
    try {
        std::string key(preference_keys::ConnectionCount.name);
        // A failed save is only logged; the in-memory count stays incremented and is returned.
        co_await _persistenceService->saveIntDataLocal(key, _connectionCount);
    } catch (const std::exception& error) {
        _logger.e(std::string("Failed to store the connection count: ") + error.what());
    }
    co_return _connectionCount;
}

Task<void> GoogleAnalyticsUseCase::terminateLogEvent()
{
    co_await _googleAnalyticsGateway->close();
}

} // namespace lumora::app
