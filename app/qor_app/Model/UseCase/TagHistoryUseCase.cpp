#include "app/qor_app/Model/UseCase/TagHistoryUseCase.h"

namespace lumora::app {

TagHistoryUseCase::TagHistoryUseCase(std::unique_ptr<TagHistoryIO> io) : m_io(std::move(io)) {}

Task<void> TagHistoryUseCase::init() { co_await m_io->init(); }

Task<std::shared_ptr<TagList>> TagHistoryUseCase::getTagHistory()
{
    *m_cache = co_await m_io->getTagHistory();
    co_return std::shared_ptr<TagList>(m_cache); // a copy of the pointer: the task would move from an lvalue
}

Task<std::shared_ptr<TagList>> TagHistoryUseCase::updateTagHistory(std::string name)
{
    TagHistoryIO::updateTagList(*m_cache, name);
    // Blocking underneath: the write has finished when this returns.
    FireAndForget(m_io->setTagHistory(*m_cache), Logger("TagHistoryUseCase"), "setTagHistory");
    co_return std::shared_ptr<TagList>(m_cache);
}

std::shared_ptr<TagHistoryUseCase> createTagHistoryUsecase()
{
    Logger logger("TagHistory");
    return std::make_shared<TagHistoryUseCase>(
        std::make_unique<TagHistoryIO>(std::make_unique<SupportDirectoryIO>(logger), TagHistoryIO::kFileName, logger));
}

} // namespace lumora::app
