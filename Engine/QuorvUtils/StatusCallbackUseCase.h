#pragma once
// Turns the engine's status events into connect listener calls. Every read
// of an event record stays inside the size the engine passed with it.
#include <atomic>

class CQuorvUtils;
class ConnectionUseCase;

class StatusCallbackUseCase {
public:
    explicit StatusCallbackUseCase(CQuorvUtils& facade) : m_facade(facade) {}

    void OnReceivedEngineStatueCallback(int event, const void* data, int size, ConnectionUseCase* connection);

    int UserListCount() const { return m_userListCount.load(); }
    void ResetUserListCount() { m_userListCount.store(0); }

private:
    void OnConnectSuccess(const void* data, int size, ConnectionUseCase* connection);
    void OnConnectFailed(const void* data, int size, ConnectionUseCase* connection);
    void OnClosed(const void* data, int size, ConnectionUseCase* connection, bool onlyWhileDisconnecting);
    void OnUserListUpdate(const void* data, int size, ConnectionUseCase* connection);
    void OnProjectionConfigurationChange(const void* data, int size);
    void OnNotifySuspendOS();

    CQuorvUtils& m_facade;
    std::atomic<int> m_userListCount{0};
};
