/*
 * Stores and clears the listener pointers that Call reads. Each Set or Clear rewrites its whole
 * group under m_lock, so a Call that starts after a Clear finds the slot empty. Clears then wait
 * for that group's calls still running; Sets do not wait.
 */
#include "Engine/QuorvUtils/ListenerSlots.h"

void ListenerSlots::SetSearch(callbackSearchEnd searchEnd, callbackSearchPjInfo searchPjInfo)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_set.searchEnd = searchEnd;
    m_set.searchPjInfo = searchPjInfo;
}

void ListenerSlots::ClearSearch()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_set.searchEnd = nullptr;
        m_set.searchPjInfo = nullptr;
    }
    // Waits after the lock is released, so a listener still running can reach Set, Clear or Call
    // without blocking on m_lock.
    m_inFlight[kSearch].WaitForOtherThreads();
}

void ListenerSlots::SetConnect(callbackConnectConnected connected, callbackConnectFailed failed,
                               callbackConnectDisconnected disconnected,
                               callbackConnectMultiClientConnected multiClient,
                               callbackConnectBecomeClientMode becomeClientMode, callbackNotifySuspendOS suspendOS)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_set.connected = connected;
    m_set.connectFailed = failed;
    m_set.disconnected = disconnected;
    m_set.multiClientConnected = multiClient;
    m_set.becomeClientMode = becomeClientMode;
    m_set.suspendOS = suspendOS;
}

void ListenerSlots::ClearConnect()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_set.connected = nullptr;
        m_set.connectFailed = nullptr;
        m_set.disconnected = nullptr;
        m_set.multiClientConnected = nullptr;
        m_set.becomeClientMode = nullptr;
        m_set.suspendOS = nullptr;
    }
    m_inFlight[kConnect].WaitForOtherThreads();
}
