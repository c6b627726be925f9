/*
 * Reads the five options from the preference store once, keeps them in m_cache and answers later
 * reads from that cache. setAppOption fills the cache first if it is empty, writes nothing when
 * the option is unchanged, and otherwise writes all five keys in turn and replaces the cache.
 * Flags read as on only for a stored 1. setupAppOptionSingleton puts one instance into the service
 * locator.
 */
#include "app/qor_app/Model/UseCase/AppOptionUsecase.h"

#include "app/qor_app/Utility/ServiceLocator.h"

namespace lumora::app {

AppOptionUseCaseIF::~AppOptionUseCaseIF() = default;

AppOptionUsecase::AppOptionUsecase(std::shared_ptr<PersistenceServiceIF> persistenceService, Logger logger)
    : m_persistenceService(std::move(persistenceService)), m_logger(std::move(logger))
{
}

Task<bool> AppOptionUsecase::readFlag(const char* key)
{
    try {
        // Any load that throws reads as off, and so does a stored 2.
        co_return co_await m_persistenceService->loadIntDataLocal(key) == 1;
    } catch (const std::exception&) {
        co_return false; // a missing key is the usual case: not logged
    }
}

Task<AppOption> AppOptionUsecase::getAppOption()
{
    // A copy of the cached option is returned, so a caller changing it leaves the cache as it is.
    if (m_cache)
        co_return AppOption(*m_cache);
    AppOption option;
    option.isUsageSurvey = co_await readFlag("ResearchUsageSituation");
    try {
        // The band is stored as its enum index. An index inside the names table maps straight to
        // the enum, so 0 gives the first enumerator; -1, or one past the last, is logged and the
        // option keeps its default band.
        const int64_t band = co_await m_persistenceService->loadIntDataLocal("ProjectionBand");
        if (band >= 0 && band < static_cast<int64_t>(EnumNames<BandwidthControl>::names.size()))
            option.projectionBand = static_cast<BandwidthControl>(band);
        else
            m_logger.w("ProjectionBand " + std::to_string(band) + " names no band; using noControl");
    } catch (const std::exception&) {
    }
    option.isConnectAndProjection = co_await readFlag("ConnectAndProjection");
    option.isResidentApp = co_await readFlag("ResidentApp");
    option.isShowHistory = co_await readFlag("ShowProjectorHistory");
    // Cached even when some loads failed, so this instance never asks the store again.
    m_cache = option;
    co_return option;
}

Task<void> AppOptionUsecase::write(const char* key, int64_t value)
{
    try {
        co_await m_persistenceService->saveIntDataLocal(key, value);
    } catch (const std::exception& error) {
        m_logger.e(std::string("Failed to save ") + key + ": " + error.what());
    }
}

Task<void> AppOptionUsecase::setAppOption(AppOption option)
{
    // Loads first, so that a first set can be compared; without this, every first set would write.
    if (!m_cache)
        co_await getAppOption();
    if (m_cache && *m_cache == option)
        co_return;
    co_await write("ResearchUsageSituation", option.isUsageSurvey ? 1 : 0);
    // The keys and the integer form must match getAppOption's reads, or a written value would not
    // be read back.
    co_await write("ProjectionBand", static_cast<int64_t>(option.projectionBand));
    co_await write("ConnectAndProjection", option.isConnectAndProjection ? 1 : 0);
    co_await write("ResidentApp", option.isResidentApp ? 1 : 0);
    co_await write("ShowProjectorHistory", option.isShowHistory ? 1 : 0);
    m_cache = option;
}

std::shared_ptr<AppOptionUseCaseIF> AppOptionUsecaseFactory::makeUsecase(
    std::shared_ptr<PersistenceServiceIF> persistenceService)
{
    return std::make_shared<AppOptionUsecase>(std::move(persistenceService), Logger("AppOptionUsecase"));
}

void setupAppOptionSingleton()
{
    Logger logger("AppOption");
    // Lookups by AppOptionUseCaseIF find this one instance; its persistence service logs under
    // "AppOption".
    ServiceLocator::instance().registerSingleton<AppOptionUseCaseIF>(
        AppOptionUsecaseFactory::makeUsecase(PersistenceServiceFactory::createPersistenceService(logger)));
}

} // namespace lumora::app
