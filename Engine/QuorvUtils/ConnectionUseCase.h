#pragma once
// Connects and disconnects through the engine, moves the connection status
// and passes option blocks to the engine.
#include <atomic>

#include "Engine/QuorvUtils/QuorvUtils.h"

class CQuorvUtils;
struct _TRVENGINE_EXTERNAL_BUFFERINFO;

class ConnectionUseCase {
public:
    explicit ConnectionUseCase(CQuorvUtils& facade) : m_facade(facade) {}

    // Sets the state to connecting and hands the projector to the engine;
    // returns the engine's code.
    int Connect(const _PjInfo* pjInfo, const _ConnectInfo* connectInfo, _TRVENGINE_EXTERNAL_BUFFERINFO* buffer);
    // 0 when a connecting or connected link was asked to close, else -1.
    int Disconnect();
    void OnConnected();
    void OnConnectFailed() {}
    void OnDisconnected();

    bool SetParametersInfo(int id, int value);
    bool GetParametersInfo(int id, int& value);

    int UserId() const { return m_userId.load(); }
    void SetUserId(int userId) { m_userId.store(userId); }

private:
    CQuorvUtils& m_facade;
    std::atomic<int> m_userId{-1};
};
