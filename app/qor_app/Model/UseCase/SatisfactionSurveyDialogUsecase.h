#pragma once
// The satisfaction survey's stored flags: not to show it again, and that it
// was answered.
#include <cstdint>
#include <memory>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/Gateway/PersistenceService.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

class LUMORA_EXPORT SatisfactionSurveyDialogUsecase {
public:
    explicit SatisfactionSurveyDialogUsecase(Logger logger);
    SatisfactionSurveyDialogUsecase(std::shared_ptr<PersistenceServiceIF> persistenceService, Logger logger);

    // Once read as set, a flag stays true for this instance.
    Task<bool> getNotShowSatisfactionSurveyDialogFlag();
    Task<bool> getAnsweredSatisfactionSurveyFlag();
    Task<void> saveAnsweredSatisfactionSurveyFlag();
    Task<void> saveNotShowSatisfactionSurveyDialogFlag(bool flag);

private:
    Task<bool> readFlag(const char* key, bool& cached);
    Task<void> write(const char* key, int64_t value);

    std::shared_ptr<PersistenceServiceIF> m_persistenceService;
    Logger m_logger;
    bool m_notShow = false;
    bool m_answered = false;
};

} // namespace lumora::app
