#pragma once
// The view models of the connection-restriction question and the
// satisfaction survey: each stores the dialog's answers through its use case.
#include <memory>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/UseCase/ConnectionRestrictionDialogUsecase.h"
#include "app/qor_app/Model/UseCase/SatisfactionSurveyDialogUsecase.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"

namespace lumora::app {

class LUMORA_EXPORT ConnectionRestrictionDialogViewModel final : public ConnectionRestrictionDialogViewModelIF {
public:
    // Over the application's preference store.
    explicit ConnectionRestrictionDialogViewModel(Logger logger);
    explicit ConnectionRestrictionDialogViewModel(std::shared_ptr<ConnectionRestrictionDialogUsecaseIF> useCase);

    Task<void> saveNotShowConnectionRestrictionDialogFlag(bool flag) override;

private:
    std::shared_ptr<ConnectionRestrictionDialogUsecaseIF> m_useCase;
};

class LUMORA_EXPORT SatisfactionSurveyViewModel final : public SatisfactionSurveyViewModelIF {
public:
    // Over the application's preference store.
    explicit SatisfactionSurveyViewModel(Logger logger);
    explicit SatisfactionSurveyViewModel(std::shared_ptr<SatisfactionSurveyDialogUsecase> useCase);

    Task<void> saveNotShowSatisfactionSurveyDialogFlag(bool flag) override;
    Task<void> saveAnsweredSatisfactionSurveyFlag() override;

private:
    std::shared_ptr<SatisfactionSurveyDialogUsecase> m_useCase;
};

} // namespace lumora::app
