/*
 * Stands in for the network and projector managers that the connect-sequence servers call, so
 * tests can script answers and read back what happened. FakeNetworkManager returns scripted
 * results for the two join calls and counts them; the other engine calls do nothing and return 0
 * where they return a value. ConnectManager keeps one integer status and, for each report, stores
 * either the asked value or the current one, depending on the generation flag and on the ready,
 * connected, server and projector counters a test sets. It logs every asked and stored value,
 * counts down running servers on each end report and records a close notice when that count
 * reaches zero. ConnectProjectorDouble forwards the older projector interface to
 * MultiUserProjector.
 */
#pragma once
// Doubles for the connect-sequence servers: a network manager whose join
// answers are scripted, a projector manager that keeps the connect status
// by the rules of either generation (the older one counts ready servers and
// connected projectors), records the servers' calls and posts the close
// notice when the last running server ends, and a projector of either
// generation.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/common/CVaskProjectionServer.h"
#include "Engine/common/INetworkManager.h"
#include "Engine/common/ProjectionServerOwners.h"
#include "MultiUserSessionOwners.h"

namespace lumora::test {

class FakeNetworkManager : public INetworkManager {
public:
    // Writes the scripted join state through `joined`, which must point to writable storage, then
    // returns the scripted result.
    int CheckConnectSSID(bool* joined, bool) override
    {
        ++checkCalls;
        *joined = alreadyJoined.load();
        return checkResult.load();
    }
    // Counts every join request and, separately, those made as reconnects; the name and the last
    // flag are ignored.
    int SetConnectSSID(bool reconnect, wchar_t*, bool) override
    {
        ++setCalls;
        if (reconnect)
            ++reconnectJoins;
        return setResult.load();
    }

    // These are atomics so a test thread can set results and read counts while server threads call
    // in.
    std::atomic<int> checkResult{0};
    std::atomic<int> setResult{0};
    // Defaults to joined, so a check finds the network already joined unless a test clears it.
    std::atomic<bool> alreadyJoined{true};
    std::atomic<int> checkCalls{0};
    std::atomic<int> setCalls{0};
    std::atomic<int> reconnectJoins{0};

    // The rest of the engine interface is not used by the servers.
    int Destroy() override { return 0; }
    int Initialization(_TRVENGINE_PRJSEARCH_INITINFO*) override { return 0; }
    int GetFindMode(int*) override { return 0; }
    int FreeTRVEngineAllocMemory(void*) override { return 0; }
    int CreateNICList(_TRVENGINE_NICLIST**) override { return 0; }
    int EnableDisableNIC(int, bool) override { return 0; }
    int CheckWLANPower(int, int, int*) override { return 0; }
    int SetWLANPower(int, int, int) override { return 0; }
    int SetTRVNetworkEnv(int, int) override { return 0; }
    int CreateSSIDList(_TRVENGINE_SSIDLIST**) override { return 0; }
    int GetCurrentSSID(wchar_t*) override { return 0; }
    int SetSSID(wchar_t*) override { return 0; }
    void DisconnectWirelessLAN() override {}
    int SetInputPassphrase(_TRVENGINE_PASSPHRASE_INFO*) override { return 0; }
    int StartSearchProjector(int, bool, TRVEngineSearchCallback, void*) override { return 0; }
    int EndSearchProjector() override { return 0; }
    int AddSearchProjector(_TRVENGINE_SEARCHPRJ_INFO*) override { return 0; }
    int DeleteSearchProjector(_TRVENGINE_SEARCHPRJ_INFO*) override { return 0; }
    int DeleteProjectorInfo(int) override { return 0; }
    int CreateSearchProjectorList(_TRVENGINE_SEARCHPRJ_RETINFOLIST**) override { return 0; }
    int SetConnectFlg(int, bool, _CProjectorInfo*, int) override { return 0; }
    int ResetConnectFlg(int) override { return 0; }
    int IsAllowConnect(int) override { return 0; }
    int AnalysisSearchInfo(_TRVENGINE_SEARCHPRJ_INFO*) override { return 0; }
    int IsRegisterNetworkSetting(_TRV_ENGINE_CHK_NETWORK_SETTING_INFO*) override { return 0; }
    int DeleteNetworkSetting(_TRV_ENGINE_DEL_NETWORK_SETTING_INFO*) override { return 0; }
    int SetNetworkParametersInfo(int, void*, int) override { return 0; }
    int GetSendImageBufferSize(_TRVENGINE_CONNECTPROJ_IDLIST*, int*, int*) override { return 0; }
    void SetSearchBroadcastPacket(int) override {}
    int AnalysisUsbKey(char, wchar_t*, wchar_t*, wchar_t*, _TRVENGINE_SEARCH_USB_KEY_INFO**) override { return 0; }
    int RequestDisplayKeyword(int) override { return 0; }
    int CallbackMartenNwInfoCore(int, void*, int, dongle_ctrl_command_dongle_info*) override { return 0; }
};

// One end report of a server.
struct EndReport {
    // One ConnectEnd call's arguments, kept by ConnectManager in the order the calls arrive.
    CVaskProjectionServer* server = nullptr;
    int code = 0;
    int category = 0;
    int cause = 0;
};

// The projector manager of either generation as the servers and the
// clients see it.
class ConnectManager : public MultiUserManager,
                       public IProjectionServerManager,
                       public ISessionProjectorManagerTRV {
public:
    // `older` picks the generation, which also changes how ReportSessionStatus and IsConnecting
    // treat status values.
    ConnectManager(CallLog& log, bool older) : MultiUserManager(log)
    {
        trvManager = older;
    }

    // Generation queries.
    bool IsTRVManager() override { return trvManager.load(); }
    // Exactly one of the two generation accessors returns this object, chosen by the flag; the
    // other returns null.
    ISessionProjectorManagerTRV10* GetProjectorManagerTRV10() override
    {
        return trvManager.load() ? nullptr : static_cast<ISessionProjectorManagerTRV10*>(this);
    }
    ISessionProjectorManagerTRV* GetProjectorManagerTRV() override
    {
        return trvManager.load() ? static_cast<ISessionProjectorManagerTRV*>(this) : nullptr;
    }

    // The master refused: the connect is cancelled and the servers stop.
    void ConnectCancel() override
    {
        // Runs the base bookkeeping first, then forces the status to 9, which appears in the
        // stored log but not the asked one.
        MultiUserManager::ConnectCancel();
        Force(9);
    }

    // Connect status.
    ManagerStatus GetTRV10ConnectStatus() override { return static_cast<ManagerStatus>(status.load()); }
    // Each report is logged as asked, then a value is chosen and stored under the status mutex, so
    // reports and counter changes are applied in one order. Example with projectors 2: the first
    // report of 4 raises connected to 1, and the older manager keeps its current status while the
    // multi-user one stores 3; the second report of 4 raises connected to 2 and stores 4.
    int ReportSessionStatus(ManagerStatus reported) override
    {
        const int asked = static_cast<int>(reported);
        // The status mutex is always taken before the history mutex, here and through Store, so
        // the two locks are never taken in opposite orders.
        std::lock_guard lock(m_statusMutex);
        {
            std::lock_guard history(m_historyMutex);
            m_asked.push_back(asked);
        }
        int stored = asked;
        if (asked == 4) {
            ++connected;
            // The older manager stays where it is until every projector is
            // connected; the multi-user one re-arms the waiting mirrors.
            if (connected.load() < projectors.load())
                stored = trvManager.load() ? status.load() : 3;
        } else if ((asked == 2 || asked == 6) && trvManager.load() && ready.load() < servers.load()) {
            // In the older manager, reports of 2 or 6 go through only once ready servers reach the
            // server count; with servers 2 and ready 1 the current status is stored again.
            stored = status.load();
        }
        // Store runs even when the value is unchanged, so StoredStatuses has one entry per report.
        Store(stored);
        return 0;
    }
    // The generations count different values as connecting: 1 and 2 for the older manager, 2 and 3
    // for the other.
    bool IsConnecting() override
    {
        const int now = status.load();
        return trvManager.load() ? (now == 1 || now == 2) : (now == 2 || now == 3);
    }
    void ConnectedCountDown() override
    {
        // Under the status mutex, so the decrement cannot interleave with ReportSessionStatus
        // comparing connected with the projector count.
        std::lock_guard lock(m_statusMutex);
        --connected;
    }
    // `delta` may be negative; each change appends the new total, so +1, +1, -1 from 0 leaves
    // readyHistory as 1, 2, 1.
    void SetServerRecvWaitOKCount(int delta) override
    {
        std::lock_guard lock(m_statusMutex);
        ready += delta;
        readyHistory.push_back(ready.load());
    }
    // Sets the status from the test's side.
    void Force(int value)
    {
        // Goes through Store, so a forced value shows in StoredStatuses but never in
        // AskedStatuses.
        std::lock_guard lock(m_statusMutex);
        Store(value);
    }
    // The accessors return copies taken under the history mutex, so a test can read them while
    // server threads keep appending.
    std::vector<int> AskedStatuses()
    {
        std::lock_guard lock(m_historyMutex);
        return m_asked;
    }
    std::vector<int> StoredStatuses()
    {
        std::lock_guard lock(m_historyMutex);
        return m_stored;
    }

    int GetConncectMode() override { return connectMode.load(); }
    INetworkManager* GetNetworkManager() override { return network; }
    // Keeps every flag reported, in order, rather than only the latest.
    void SetCheckConnectSSIDFlg(bool joined) override
    {
        std::lock_guard lock(m_historyMutex);
        checkFlags.push_back(joined);
    }

    // The end of a server: the last running one posts the close notice.
    void ConnectEnd(CVaskProjectionServer* server, int code, int category, int cause) override
    {
        {
            std::lock_guard lock(m_historyMutex);
            ends.push_back({server, code, category, cause});
        }
        // The atomic decrement lets only the server that takes the count to zero record the close
        // notice, carrying its own code, category and cause; with several servers, a test must set
        // runningServers to their number for the notice to come from the last one.
        if (--runningServers == 0) {
            CONNECT_RETINFO info = MakeConnectRetInfo(e_ConnectClose, -1, code, category, cause);
            std::lock_guard lock(m_historyMutex);
            closeNotices.push_back(info);
        }
    }
    // Records only the code of each notice; the payload is ignored and 0 is returned.
    int CallbackMessage(int code, void*, int) override
    {
        std::lock_guard lock(m_historyMutex);
        managerNotices.push_back(code);
        return 0;
    }
    std::vector<EndReport> Ends()
    {
        std::lock_guard lock(m_historyMutex);
        return ends;
    }
    std::vector<CONNECT_RETINFO> CloseNotices()
    {
        std::lock_guard lock(m_historyMutex);
        return closeNotices;
    }
    int CountManagerNotices(int code)
    {
        std::lock_guard lock(m_historyMutex);
        int count = 0;
        // Adds the bool, so each matching entry counts 1.
        for (int entry : managerNotices)
            count += entry == code;
        return count;
    }
    std::vector<bool> CheckFlags()
    {
        std::lock_guard lock(m_historyMutex);
        return checkFlags;
    }

    // Session steps: scripted results, counted calls.
    int ConfirmClientResolutions() override { return Step(confirmCalls, confirmResult); }
    // Steps with no scripted result share the private zero, so they return 0 but are still
    // counted.
    int NextDisconnectCmd() override { return Step(disconnectCalls, zero); }
    int GetUserListCmd() override { return Step(userListCalls, userListResult); }
    int NextMalutiLayoutCmd() override { return Step(layoutCalls, layoutResult); }
    int NextModerationCmd() override { return Step(moderationCalls, moderationResult); }
    int SendWebRTCCmd() override { return Step(webRtcCalls, webRtcResult); }
    int NextReconnectCmd() override { return Step(reconnectCalls, zero); }

    // The current status as an int, starting at 0; only Store writes it.
    std::atomic<int> status{0};
    std::atomic<int> projectors{1}; // projectors of the connect request
    std::atomic<int> servers{1};
    // Starts equal to servers; ConnectEnd counts it down.
    std::atomic<int> runningServers{1};
    std::atomic<int> connected{0};
    std::atomic<int> ready{0};
    std::atomic<int> connectMode{0};
    INetworkManager* network = nullptr;
    std::vector<int> readyHistory; // under the status mutex

    std::atomic<int> confirmResult{0}, userListResult{0}, layoutResult{0}, moderationResult{0}, webRtcResult{0};
    std::atomic<int> confirmCalls{0}, disconnectCalls{0}, userListCalls{0}, layoutCalls{0}, moderationCalls{0},
        webRtcCalls{0}, reconnectCalls{0};

private:
    // Callers hold the status mutex, so the stored log follows the same order as the status
    // changes.
    void Store(int value)
    {
        status = value;
        std::lock_guard history(m_historyMutex);
        m_stored.push_back(value);
    }
    static int Step(std::atomic<int>& calls, std::atomic<int>& result)
    {
        // Counts the call before reading the result, so a test may change the result between
        // calls.
        ++calls;
        return result.load();
    }

    std::atomic<int> zero{0};
    std::mutex m_statusMutex;
    std::mutex m_historyMutex;
    std::vector<int> m_asked;
    std::vector<int> m_stored;
    std::vector<bool> checkFlags;
    std::vector<EndReport> ends;
    std::vector<CONNECT_RETINFO> closeNotices;
    std::vector<int> managerNotices;
};

// A projector of either generation.
class ConnectProjectorDouble : public MultiUserProjector, public ISessionProjectorTRV {
public:
    explicit ConnectProjectorDouble(CallLog& log) : MultiUserProjector(log) {}

    // Returns itself, so a caller asking for the older interface always gets one.
    ISessionProjectorTRV* GetProjectorTRV() override { return this; }
    // These overrides forward to MultiUserProjector, so both interfaces answer from the same state
    // and the same call log.
    int GetAudioRAW_Frequency() override { return MultiUserProjector::GetAudioRAW_Frequency(); }
    int GetAudioRAW_Quantize() override { return MultiUserProjector::GetAudioRAW_Quantize(); }
    int GetAudioRAW_Channel() override { return MultiUserProjector::GetAudioRAW_Channel(); }
    int GetMinimumSettingImageWidth(int pictures) override
    {
        return MultiUserProjector::GetMinimumSettingImageWidth(pictures);
    }
    int GetMinimumSettingImageHeight(int pictures) override
    {
        return MultiUserProjector::GetMinimumSettingImageHeight(pictures);
    }
    unsigned char GetClientResolution() override { return MultiUserProjector::GetClientResolution(); }
    bool GetClientResolutionSize(unsigned char id, int* width, int* height) override
    {
        return MultiUserProjector::GetClientResolutionSize(id, width, height);
    }
    int GetClientResolutionStatus() override { return MultiUserProjector::GetClientResolutionStatus(); }
    void SetWaitReconnect(bool wait, int a, int b) override { MultiUserProjector::SetWaitReconnect(wait, a, b); }
    void ReceiveServerControl(int state) override { MultiUserProjector::ReceiveServerControl(state); }
    int SetProjectionMode(int mode) override { return MultiUserProjector::SetProjectionMode(mode); }
};

} // namespace lumora::test
