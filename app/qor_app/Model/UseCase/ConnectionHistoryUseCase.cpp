#include "app/qor_app/Model/UseCase/ConnectionHistoryUseCase.h"

namespace lumora::app {

namespace {
std::shared_ptr<ConnectionHistoryUseCase>& UseCaseInstance()
{
    static std::shared_ptr<ConnectionHistoryUseCase> instance;
    return instance;
}
} // namespace

Task<std::shared_ptr<ConnectionHistoryUseCase>> ConnectionHistoryUseCase::create()
{
    auto& shared = UseCaseInstance();
    if (shared)
        co_return std::shared_ptr<ConnectionHistoryUseCase>(shared); // a copy: the task would move from an lvalue
    shared.reset(new ConnectionHistoryUseCase());
    auto instance = shared;
    co_await instance->_init();
    co_return instance;
}

void ConnectionHistoryUseCase::resetSharedForTesting() { UseCaseInstance().reset(); }

Task<void> ConnectionHistoryUseCase::_init()
{
    co_await m_io.init();
    auto stored = co_await m_io.getConnectionHistory();
    m_cache.insert(m_cache.end(), stored.begin(), stored.end());
}

Task<std::vector<ConnectionHistoryInfo>> ConnectionHistoryUseCase::getConnectionHistory()
{
    co_return co_await m_io.getConnectionHistory();
}

Task<std::vector<ConnectionHistoryInfo>> ConnectionHistoryUseCase::addConnectionHistoryInfo(ConnectionHistoryInfo entry)
{
    m_cache = co_await m_io.addConnectionHistoryInfo(m_cache, entry);
    // Blocking underneath: the write has finished when this returns.
    FireAndForget(m_io.setConnectionHistory(m_cache), Logger("ConnectionHistoryUseCase"), "setConnectionHistory");
    co_return std::vector<ConnectionHistoryInfo>(m_cache); // a copy: the task would move from an lvalue
}

Task<std::vector<ConnectionHistoryInfo>> ConnectionHistoryUseCase::updateConnectionHistoryList(
    ConnectionHistoryInfo target, bool isUnPinned, int prevPinIndex)
{
    m_cache = co_await m_io.updateConnectionHistoryList(m_cache, target, isUnPinned, prevPinIndex);
    FireAndForget(m_io.setConnectionHistory(m_cache), Logger("ConnectionHistoryUseCase"), "setConnectionHistory");
    co_return std::vector<ConnectionHistoryInfo>(m_cache); // a copy: the task would move from an lvalue
}

} // namespace lumora::app
