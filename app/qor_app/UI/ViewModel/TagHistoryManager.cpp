/*
 * Loads and updates a tag history through the use case. It keeps the use case's latest list in
 * m_list and gives the screen only its tag names, in list order.
 */
#include "app/qor_app/UI/ViewModel/TagHistoryManager.h"

namespace lumora::app {

TagHistoryManager::TagHistoryManager(std::shared_ptr<TagHistoryUseCase> useCase) : m_useCase(std::move(useCase)) {}

std::vector<std::string> TagHistoryManager::Names(const TagList& list)
{
    std::vector<std::string> names;
    for (const auto& tag : list)
        names.push_back(tag.name);
    return names;
}

Task<std::vector<std::string>> TagHistoryManager::init()
{
    co_await m_useCase->init();
    m_list = co_await m_useCase->getTagHistory();
    co_return Names(*m_list);
}

Task<std::vector<std::string>> TagHistoryManager::onConfirmTag(std::string tag)
{
    // Must stay ahead of the update below, because afterwards m_list would already hold this tag.
    co_await AnalyticsManager().sendTagNameEvent(tag, *m_list);
    m_list = co_await m_useCase->updateTagHistory(tag);
    co_return Names(*m_list);
}

} // namespace lumora::app
