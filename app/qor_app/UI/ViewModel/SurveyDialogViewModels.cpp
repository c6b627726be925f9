/*
 * Passes each dialog's answer to its use case. The Logger constructors build the default use case
 * over that logger; the others take a given use case, for example a fake.
 */
#include "app/qor_app/UI/ViewModel/SurveyDialogViewModels.h"

namespace lumora::app {

ConnectionRestrictionDialogViewModel::ConnectionRestrictionDialogViewModel(Logger logger)
    : ConnectionRestrictionDialogViewModel(std::make_shared<ConnectionRestrictionDialogUsecase>(std::move(logger)))
{
}

ConnectionRestrictionDialogViewModel::ConnectionRestrictionDialogViewModel(
    std::shared_ptr<ConnectionRestrictionDialogUsecaseIF> useCase)
    : m_useCase(std::move(useCase))
{
}

Task<void> ConnectionRestrictionDialogViewModel::saveNotShowConnectionRestrictionDialogFlag(bool flag)
{
    co_await m_useCase->saveNotShowConnectionRestrictionDialogFlag(flag);
}

SatisfactionSurveyViewModel::SatisfactionSurveyViewModel(Logger logger)
    : SatisfactionSurveyViewModel(std::make_shared<SatisfactionSurveyDialogUsecase>(std::move(logger)))
{
}

// Takes the concrete SatisfactionSurveyDialogUsecase, where the restriction dialog takes an
// interface.
SatisfactionSurveyViewModel::SatisfactionSurveyViewModel(std::shared_ptr<SatisfactionSurveyDialogUsecase> useCase)
    : m_useCase(std::move(useCase))
{
}

Task<void> SatisfactionSurveyViewModel::saveNotShowSatisfactionSurveyDialogFlag(bool flag)
{
    co_await m_useCase->saveNotShowSatisfactionSurveyDialogFlag(flag);
}

Task<void> SatisfactionSurveyViewModel::saveAnsweredSatisfactionSurveyFlag()
{
    co_await m_useCase->saveAnsweredSatisfactionSurveyFlag();
}

} // namespace lumora::app
