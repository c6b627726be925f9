#include "Engine/QuorvUtils/ListenerSlots.h"

#include <algorithm>

void ListenerSlots::SetSearch(callbackSearchEnd searchEnd, callbackSearchPjInfo searchPjInfo)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_set.searchEnd = searchEnd;
    m_set.searchPjInfo = searchPjInfo;
}

void ListenerSlots::ClearSearch()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_set.searchEnd = nullptr;
    m_set.searchPjInfo = nullptr;
    WaitForOtherCallers(lock, kSearch);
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
    std::unique_lock<std::mutex> lock(m_lock);
    m_set.connected = nullptr;
    m_set.connectFailed = nullptr;
    m_set.disconnected = nullptr;
    m_set.multiClientConnected = nullptr;
    m_set.becomeClientMode = nullptr;
    m_set.suspendOS = nullptr;
    WaitForOtherCallers(lock, kConnect);
}

void ListenerSlots::WaitForOtherCallers(std::unique_lock<std::mutex>& lock, Group group)
{
    const std::thread::id self = std::this_thread::get_id();
    m_ended.wait(lock, [&] {
        const auto& callers = m_inFlight[group];
        return std::all_of(callers.begin(), callers.end(), [&](std::thread::id id) { return id == self; });
    });
}
