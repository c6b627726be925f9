#pragma once
// The user's five options, read from the preference store once per run and
// cached; written only when they change.
#include <memory>
#include <optional>

#include "Base/LumoraExport.h"
#include "app/qor_app/Entity/AppEntities.h"
#include "app/qor_app/Model/Gateway/PersistenceService.h"

namespace lumora::app {

class LUMORA_EXPORT AppOptionUseCaseIF {
public:
    virtual ~AppOptionUseCaseIF();
    virtual Task<AppOption> getAppOption() = 0;
    virtual Task<void> setAppOption(AppOption option) = 0;
};

class LUMORA_EXPORT AppOptionUsecase final : public AppOptionUseCaseIF {
public:
    AppOptionUsecase(std::shared_ptr<PersistenceServiceIF> persistenceService, Logger logger);

    // Missing or unreadable keys read as off (noControl for the band).
    Task<AppOption> getAppOption() override;
    // Writes the five keys unless `option` equals the cached one. A failed
    // write is logged and the others go on; the new option is cached.
    Task<void> setAppOption(AppOption option) override;

private:
    Task<bool> readFlag(const char* key);
    Task<void> write(const char* key, int64_t value);

    std::optional<AppOption> m_cache;
    std::shared_ptr<PersistenceServiceIF> m_persistenceService;
    Logger m_logger;
};

struct LUMORA_EXPORT AppOptionUsecaseFactory {
    static std::shared_ptr<AppOptionUseCaseIF> makeUsecase(std::shared_ptr<PersistenceServiceIF> persistenceService);
};

// Registers the one option use case of the process under AppOptionUseCaseIF.
LUMORA_EXPORT void setupAppOptionSingleton();

} // namespace lumora::app
