/*
 * Implements TagHistoryManagerIF over a shared TagHistoryUseCase. Both calls return names taken
 * from the list held in m_list.
 */
#pragma once
// The view model of one tag field's history list.
#include <memory>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/UseCase/TagHistoryUseCase.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"

namespace lumora::app {

class LUMORA_EXPORT TagHistoryManager final : public TagHistoryManagerIF {
public:
    explicit TagHistoryManager(std::shared_ptr<TagHistoryUseCase> useCase = createTagHistoryUsecase());

    Task<std::vector<std::string>> init() override;
    Task<std::vector<std::string>> onConfirmTag(std::string tag) override;

private:
    static std::vector<std::string> Names(const TagList& list);

    std::shared_ptr<TagHistoryUseCase> m_useCase;
    // Starts as an empty, non-null list, so dereferencing it before init has loaded a list is
    // defined.
    std::shared_ptr<TagList> m_list = std::make_shared<TagList>();
};

} // namespace lumora::app
