/*
 * Manages one connect round of the older single-user generation. PrepareConnectProjector stops the
 * servers of any earlier round, resets the counters and starts one server per entry. Each
 * ConnectProjector then counts one projector's request, and the request that reaches the listed
 * count reports JoinNetwork. Servers and sessions report progress through ReportSessionStatus,
 * SetServerRecvWaitOKCount and ConnectedCountDown, all under m_mtxConnectStatus. CallbackMessage
 * drops a projector's repeated error or close, decides under that lock whether the whole group has
 * reported, and forwards after releasing it, adding a copy with projector id -1 for the group. The
 * server end that brings the running count to zero hands the final close to m_sessionEnd, which
 * posts it through PostClose.
 */
#include "Engine/common/CProjectorManagerTRV.h"
#include "Engine/common/LogSite.h"

#include <cstddef>
#include <cstring>

#include "Base/ByteWriter.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CProjectorTRV.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/INetworkManager.h"

namespace {


// The first words of a connect notice record, when the record holds them.
struct RetWords {
    // Set only when the record reaches the end of nRetCause; otherwise every word stays 0.
    bool valid = false;
    int32_t messageCode = 0;
    int32_t projectorId = 0;
    int32_t retCode = 0;
    int32_t category = 0;
    int32_t cause = 0;
};

// Copies five 32-bit fields out of a raw record at their CONNECT_RETINFO offsets with memcpy, so
// the buffer needs no alignment. A null or short record gives valid=false and all zeros, which the
// callers treat as having no projector id to check.
RetWords ReadRetWords(const void* data, int size)
{
    RetWords words;
    // nRetCause is the last field read, so a record that ends just after it is accepted and a
    // record one byte shorter is not.
    if (!data || size < static_cast<int>(offsetof(CONNECT_RETINFO, nRetCause) + sizeof(int32_t)))
        return words;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::memcpy(&words.messageCode, bytes + offsetof(CONNECT_RETINFO, nMessageCode), 4);
    std::memcpy(&words.projectorId, bytes + offsetof(CONNECT_RETINFO, nProjectorID), 4);
    std::memcpy(&words.retCode, bytes + offsetof(CONNECT_RETINFO, nRetCode), 4);
    std::memcpy(&words.category, bytes + offsetof(CONNECT_RETINFO, nRetCategory), 4);
    std::memcpy(&words.cause, bytes + offsetof(CONNECT_RETINFO, nRetCause), 4);
    words.valid = true;
    return words;
}

// Writes one log line per notice. The three connect codes print the parsed words.
// Resolution-change and projector-command notices read raw 32-bit words 1 to 3 of the record
// instead, because their records are not CONNECT_RETINFO.
void LogNotice(int code, const RetWords& w, const void* data, int size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    // word(i) reads the four bytes at i*4 only when the record reaches their end: word(3) needs
    // size >= 16, and a 12-byte record gives 0 for it.
    auto word = [&](int index) {
        int32_t value = 0;
        if (bytes && size >= (index + 1) * 4)
            std::memcpy(&value, bytes + index * 4, 4);
        return value;
    };
    switch (code) {
    case e_ConnectSuccess:
        ControllerLog(L"%ls. %ld. CallbackMessage Code[e_ConnectSuccess] [C:%d,ID:%d,EC:%d,%d,%d]",
            LOG_AT(L"CProjectorManagerTRV::CallbackMessage"), w.messageCode, w.projectorId, w.retCode, w.category, w.cause);
        break;
    case e_ConnectFailed:
        ControllerLog(L"%ls. %ld. CallbackMessage Code[e_ConnectFailed] [C:%d,ID:%d,EC:%d,%d,%d]",
            LOG_AT(L"CProjectorManagerTRV::CallbackMessage"), w.messageCode, w.projectorId, w.retCode, w.category, w.cause);
        break;
    case e_ConnectClose:
        ControllerLog(L"%ls. %ld. CallbackMessage Code[e_ConnectClose] [C:%d,ID:%d,EC:%d,%d,%d]",
            LOG_AT(L"CProjectorManagerTRV::CallbackMessage"), w.messageCode, w.projectorId, w.retCode, w.category, w.cause);
        break;
    case e_ResolutionChange:
        ControllerLog(L"%ls. %ld. CallbackMessage Code[e_ResolutionChange] [Di:%d,Dn:%d,Flg:%d,...]",
            LOG_AT(L"CProjectorManagerTRV::CallbackMessage"), word(1), word(2), word(3));
        break;
    case e_ProjectorCommand:
        ControllerLog(L"%ls. %ld. CallbackMessage Code[e_ProjectorCommand] [C:%d,ID:%d,Cmd:%d,...]",
            LOG_AT(L"CProjectorManagerTRV::CallbackMessage"), word(1), word(2), word(3));
        break;
    // Any other code logs only its number.
    default:
        ControllerLog(L"%ls. %ld. CallbackMessage Other Code[%d] ",
                      LOG_AT(L"CProjectorManagerTRV::CallbackMessage"), code);
        break;
    }
}

// The generation's factories, registered once at load.
const bool kTRVManagerRegistered = CProjectorManager::RegisterGeneration<CProjectorManagerTRV, CProjectorTRV>(
    CProjectorManager::kApplicationTypeTRV);

} // namespace

// The constructor's only work is to reference the registration flag from the unnamed namespace.
CProjectorManagerTRV::CProjectorManagerTRV() { (void)kTRVManagerRegistered; }

// The destructor body runs before the members are destroyed, so the server count and m_sessionEnd
// still exist while the servers are stopped.
CProjectorManagerTRV::~CProjectorManagerTRV() { StopVaskServerList(); }

int CProjectorManagerTRV::DisconnectProjector(int projectorId, bool terminate)
{
    // Logs the call, then leaves the whole disconnect to the network base.
    ControllerLog(L"%ls. %ld.", LOG_AT(L"CProjectorManagerTRV::DisconnectProjector"));
    return CProjectorManagerNetwork::DisconnectProjector(projectorId, terminate);
}

bool CProjectorManagerTRV::StillRunning()
{
    // The manager counts as running while a session end is still being told, even after the base
    // reports nothing left.
    return CProjectorManagerNetwork::StillRunning() || m_sessionEnd.IsTelling();
}

int CProjectorManagerTRV::PrepareConnectProjector(_TRVENGINE_CONNECTPROJLIST* list)
{
    {
        // The status and the wait-OK count are reset first, so even a call with a null list leaves
        // the manager in NotConnect with a count of 0.
        std::lock_guard<std::mutex> lock(m_mtxConnectStatus);
        m_nConnectStatus = ManagerStatus::NotConnect;
        ControllerLog(L"%ls. %ld. m_nTRVServerRecvWaitOKCount = 0",
                      LOG_AT(L"CProjectorManagerTRV::PrepareConnectProjector"));
        m_nServerRecvWaitOKCount = 0;
    }
    ControllerLog(L"%ls. %ld", LOG_AT(L"CProjectorManagerTRV::PrepareConnectProjector"));
    if (!list) {
        ControllerLog(L"%ls. %ld. pConnectInfo == 0. nRet=%d",
                      LOG_AT(L"CProjectorManagerTRV::PrepareConnectProjector"), -1);
        return -1;
    }
    // The servers of an earlier connection end before the count restarts;
    // the new ones sleep in status 0 until the status below becomes 1.
    StopVaskServerList();
    // The count is reset before the servers start and raised only after they start, because a
    // server that fails at once can end first. Example with 2 servers: an early end takes the
    // count from 0 to -1 without reporting, Add(2) brings it to 1, and the second end takes it
    // from 1 to 0 and reports.
    m_cRunningServers.Reset();
    m_session.Reset();
    m_sessionEnd.Reset();
    const int started = StartVaskServerList(list);
    // The count is raised by the list's size even when StartVaskServerList failed, so the servers
    // that were created still balance their ends.
    m_cRunningServers.Add(static_cast<int>(GetServerList().size()));
    if (started != 0) {
        ControllerLog(L"%ls. %ld. CreateVaskServer nRet=%d",
                      LOG_AT(L"CProjectorManagerTRV::PrepareConnectProjector"), started);
        // A start failure returns before the round is rebuilt, so m_round keeps the previous
        // round's sizes.
        return -2;
    }
    CreateCapabilityListMap(list);
    PrepareConnectClientResolution(list);
    SetMinimumResolution(list);
    {
        std::lock_guard<std::mutex> lock(m_mtxConnectStatus);
        // The round's sizes are the started servers and the listed projectors; its request count
        // starts at 0.
        m_round = ConnectRound{static_cast<int>(GetServerList().size()), static_cast<int>(list->nCount), 0};
        m_reports = SessionReports{};
    }
    SetConnectMode(static_cast<int>(list->nConnectMode));
    // The servers begin (status 1) once every listed projector has sent its
    // connect request: a server that joined the network before a projector's
    // request would drop that projector's client as unconnected.
    if (list->nCount == 0)
        ReportSessionStatus(ManagerStatus::JoinNetwork);
    return 0;
}

// Connects one listed projector and counts its request. It returns -1 for a null projector or
// display, -3 without a capability list and -2 when the projector's own connect fails; only a
// success is counted. The user name is not used.
int CProjectorManagerTRV::ConnectProjector(CProjector* projector, CDisplay* display, int count, wchar_t* keyword,
                                           wchar_t*, bool audio)
{
    ControllerLog(L"%ls. %ld", LOG_AT(L"CProjectorManagerTRV::ConnectProjector"));
    if (!projector || !display) {
        ControllerLog(L"%ls. %ld. invalid parameters.", LOG_AT(L"CProjectorManagerTRV::ConnectProjector"));
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(m_mtxConnectStatus);
        // Each projector's connect starts the session reports afresh, clearing the counts and the
        // set of reported projectors.
        m_reports = SessionReports{};
    }
    // The buffer holds up to 16 characters plus a zero that is never overwritten, so the copy is
    // always terminated. A longer keyword is cut at 16 characters.
    wchar_t copy[kKeywordChars + 1] = {};
    if (keyword) {
        for (int i = 0; i < kKeywordChars && keyword[i] != 0; ++i)
            copy[i] = keyword[i];
    }
    projector->SetAttachDisplay(display);
    CapabilityList* capabilities = GetConnectCapabilityList(projector->GetProjectorID());
    if (!capabilities) {
        ControllerLog(L"%ls. %ld. Not found CapabilityList.", LOG_AT(L"CProjectorManagerTRV::ConnectProjector"));
        return -3;
    }
    ControllerLog(L"%ls. %ld. Connect", LOG_AT(L"CProjectorManagerTRV::ConnectProjector"));
    const int result = projector->ConnectProjector(copy, count, capabilities, audio, false, 0);
    if (result != 0) {
        ControllerLog(L"%ls. %ld. ConnectProjector nRet=%d", LOG_AT(L"CProjectorManagerTRV::ConnectProjector"), result);
        return -2;
    }
    bool allRequested = false;
    {
        std::lock_guard<std::mutex> lock(m_mtxConnectStatus);
        // The increment and the comparison share one lock, so only one caller sees equality. With
        // nConnectMax 3 the third success reports, and a fourth would reach 4 and report nothing.
        allRequested = ++m_round.nConnectRequests == m_round.nConnectMax;
    }
    // The report is made after the lock is released, because ReportSessionStatus takes the same
    // non-recursive std::mutex.
    if (allRequested)
        ReportSessionStatus(ManagerStatus::JoinNetwork);
    return 0;
}

bool CProjectorManagerTRV::IsConnecting()
{
    std::lock_guard<std::mutex> lock(m_mtxConnectStatus);
    // JoinNetwork counts as connecting as well as Connecting.
    return m_nConnectStatus == ManagerStatus::JoinNetwork || m_nConnectStatus == ManagerStatus::Connecting;
}

// ------------------------------------------------------------ status

bool CProjectorManagerTRV::AreConnectRecordsFreshForTesting()
{
    std::lock_guard<std::mutex> lock(m_mtxConnectStatus);
    // The sizes are the prepare's; everything else starts afresh.
    ConnectRound fresh;
    // Only the two sizes set by the prepare are copied; the request count and all reports must be
    // at their defaults for a true result.
    fresh.nServerCount = m_round.nServerCount;
    fresh.nConnectMax = m_round.nConnectMax;
    return m_round == fresh && m_reports == SessionReports{} && m_session.Load() == SessionFlags::Values{};
}

ManagerStatus CProjectorManagerTRV::GetTRV10ConnectStatus()
{
    std::lock_guard<std::mutex> lock(m_mtxConnectStatus);
    return m_nConnectStatus;
}

// Always returns 0, and a report that cannot apply yet is dropped rather than queued. Each Session
// report adds one, and the status becomes Session once the count reaches nConnectMax. Connecting
// and Reconnecting apply only once every server is ready: with 2 servers and a wait-OK count of 1
// the report is ignored, and after one more SetServerRecvWaitOKCount(+1) the next report takes
// effect.
int CProjectorManagerTRV::ReportSessionStatus(ManagerStatus status)
{
    std::lock_guard<std::mutex> lock(m_mtxConnectStatus);
    if (status == ManagerStatus::Session) {
        ++m_reports.nConnectedCount;
        if (m_reports.nConnectedCount >= m_round.nConnectMax)
            m_nConnectStatus = ManagerStatus::Session;
    } else if (status == ManagerStatus::Connecting || status == ManagerStatus::Reconnecting) {
        ControllerLog(L"%ls. %ld. TRVServerRecvWaitOK Chk nServerNum(%d) m_nTRVServerRecvWaitOKCount(%d)",
            LOG_AT(L"CProjectorManagerTRV::ReportSessionStatus"), m_round.nServerCount, m_nServerRecvWaitOKCount);
        if (m_round.nServerCount <= m_nServerRecvWaitOKCount)
            m_nConnectStatus = status;
    } else {
        m_nConnectStatus = status;
    }
    return 0;
}

void CProjectorManagerTRV::ConnectedCountDown()
{
    std::lock_guard<std::mutex> lock(m_mtxConnectStatus);
    // There is no floor, so the count can go below zero.
    --m_reports.nConnectedCount;
}

void CProjectorManagerTRV::SetServerRecvWaitOKCount(int delta)
{
    std::lock_guard<std::mutex> lock(m_mtxConnectStatus);
    // The delta may be negative; servers add 1 when ready and subtract 1 when they end.
    m_nServerRecvWaitOKCount += delta;
    ControllerLog(L"%ls. %ld m_nTRVServerRecvWaitOKCount=%d ",
                  LOG_AT(L"CProjectorManagerTRV::SetServerRecvWaitOKCount"),
        m_nServerRecvWaitOKCount);
}

int CProjectorManagerTRV::GetConnectMax()
{
    std::lock_guard<std::mutex> lock(m_mtxConnectStatus);
    return m_round.nConnectMax;
}

int CProjectorManagerTRV::GetConnectedCount()
{
    std::lock_guard<std::mutex> lock(m_mtxConnectStatus);
    return m_reports.nConnectedCount;
}

int CProjectorManagerTRV::GetDisconnectCount()
{
    std::lock_guard<std::mutex> lock(m_mtxConnectStatus);
    return m_reports.nDisconnectCount;
}

int CProjectorManagerTRV::GetServerRecvWaitOKCount()
{
    std::lock_guard<std::mutex> lock(m_mtxConnectStatus);
    return m_nServerRecvWaitOKCount;
}

bool CProjectorManagerTRV::IsSuccessReported()
{
    std::lock_guard<std::mutex> lock(m_mtxConnectStatus);
    return m_reports.bSuccessReported;
}

void CProjectorManagerTRV::SetConnectMaxForTesting(int count)
{
    std::lock_guard<std::mutex> lock(m_mtxConnectStatus);
    m_round.nConnectMax = count;
}

void CProjectorManagerTRV::SetRunningServersForTesting(int count)
{
    {
        std::lock_guard<std::mutex> lock(m_mtxConnectStatus);
        // Only the server count is set; the round's other sizes keep their values.
        m_round.nServerCount = count;
    }
    m_sessionEnd.Reset();
    // The count is reset before it is set to count, in the same order the prepare uses.
    m_cRunningServers.Reset();
    m_cRunningServers.Add(count);
}

// ------------------------------------------------------------ ending and notices

void CProjectorManagerTRV::ConnectEnd(CVaskProjectionServer*, int code, int category, int cause)
{
    ControllerLog(L"%ls. %ld. Start ", LOG_AT(L"CProjectorManagerTRV::ConnectEnd"));
    // Only the end that brings the count of running servers to zero reports;
    // no lock is held while the notice goes up.
    if (!m_cRunningServers.Ended()) {
        // A server that is not the last logs its end and stops here.
        ControllerLog(L"%ls. %ld. End ", LOG_AT(L"CProjectorManagerTRV::ConnectEnd"));
        return;
    }
    // The close carries the session's recorded cause when it has one (a loss
    // found on another thread, a user's disconnect).
    m_sessionEnd.ServersEnded(SessionEndCause{code, category, cause});
    ControllerLog(L"%ls. %ld. End ", LOG_AT(L"CProjectorManagerTRV::ConnectEnd"));
}

void CProjectorManagerTRV::PostClose(const SessionEndCause& cause)
{
    // The record is zero-filled so that fields not set below are 0.
    CONNECT_RETINFO notice;
    std::memset(&notice, 0, sizeof notice);
    notice.nSize = kConnectRetInfoSize;
    notice.nMessageCode = e_ConnectClose;
    // Converting -1 to uint32_t sets every bit, and ReadRetWords reads it back as int32 -1, so
    // CallbackMessage treats this close as a group notice rather than one more projector.
    notice.nProjectorID = static_cast<uint32_t>(-1);
    notice.nRetCode = cause.code;
    notice.nRetCategory = cause.category;
    notice.nRetCause = cause.cause;
    ControllerLog(L"%ls. %ld. CONNECT_RETINFO(nRetCode=%d, nRetCategory=%d, nRetCause=%d)",
                  LOG_AT(L"CProjectorManagerTRV::ConnectEnd"), cause.code, cause.category, cause.cause);
    // The close goes through this manager's own CallbackMessage, so it passes the same end-flag
    // check and counting as a server's notice.
    CallbackMessage(e_ConnectClose, &notice, static_cast<int>(sizeof notice));
}

int CProjectorManagerTRV::Forward(Post& post)
{
    // Returns -1 when no controller is attached.
    if (!m_pProjectionController)
        return -1;
    // A notice without data reaches the controller as a null pointer with size 0.
    void* data = post.hasData ? post.record.data() : nullptr;
    return m_pProjectionController->CallbackMessage(post.code, data,
                                                    post.hasData ? static_cast<int>(post.record.size()) : 0);
}

// Filters and forwards one notice. It drops the notice while a user disconnect runs, unless it is
// one of the disconnect's ends. It may rewrite a lost connection as a network leave, drops a
// repeated error or close for a projector, and counts the notice. After releasing the lock it
// forwards the notice, then forwards a group copy with projector id -1 when the counts show that
// every listed projector has reported.
int CProjectorManagerTRV::CallbackMessage(int code, void* data, int size)
{
    ControllerLog(L"%ls. %ld. nCode=%d pParam=%p nParamSize=%d ",
                  LOG_AT(L"CProjectorManagerTRV::CallbackMessage"), code, data, size);
    if (!m_pProjectionController) {
        ControllerLog(L"%ls. %ld. m_pProjectionController == 0. nRet=%d",
                      LOG_AT(L"CProjectorManagerTRV::CallbackMessage"), -1);
        return -1;
    }
    // The ends of a user disconnect (every thread ended, the disconnect's own
    // end) are what the engine waits for during it: they pass the end flag.
    const bool endOfDisconnect = code == e_AllThreadsEnded || code == e_DisconnectEnd;
    // While the end flag is set, every other notice is swallowed and 0 is returned.
    if (IsEndFlg() && !endOfDisconnect) {
        ControllerLog(L"%ls. %ld. Now User Disconnecting...", LOG_AT(L"CProjectorManagerTRV::CallbackMessage"));
        return 0;
    }

    // The notice goes up in a copy: the poster's record is not changed.
    Post notice;
    notice.code = code;
    // A notice has data only when the pointer is non-null and the size is positive; the copy means
    // the rewrites below never touch the caller's buffer.
    notice.hasData = data != nullptr && size > 0;
    if (notice.hasData)
        notice.record.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    // The words are read from the original buffer, so a rewrite below has to change both the words
    // and the copied record.
    RetWords words = ReadRetWords(data, size);
    const bool errorOrClose = code == e_ConnectFailed || code == e_ConnectClose;

    // The rewrite applies only to a lost-connection failure in a nonzero connect mode whose
    // servers set the SSID-check flag. Because words.valid holds, the copy is long enough for the
    // 4-byte write at nRetCode.
    if (code == e_ConnectFailed && words.valid && words.retCode == kRetCodeConnectionLost && GetConncectMode() != 0 &&
        m_session.bCheckConnectSSID.load()) {
        if (INetworkManager* network = GetNetworkManager()) {
            ControllerLog(L"%ls. %ld. Call CheckConnectSSID()", LOG_AT(L"CProjectorManagerTRV::CallbackMessage"));
            bool joined = true;
            // joined starts true, so the code is rewritten only when the call returns 0 and
            // reports that the computer is not on the network.
            if (network->CheckConnectSSID(&joined, false) == 0 && !joined) {
                words.retCode = kRetLeaveNetwork;
                ByteWriter record(notice.record.data(), notice.record.size());
                record.skip(offsetof(CONNECT_RETINFO, nRetCode));
                record.u32le(static_cast<uint32_t>(kRetLeaveNetwork));
            }
        }
    }
    // The log line shows the rewritten return code, since it prints the words rather than the
    // buffer.
    LogNotice(code, words, data, size);

    // Decide under the lock; forward after it.
    bool group = false;
    // These are copied under the lock only for the status log line written after forwarding.
    int connectMax = 0;
    int connected = 0;
    int disconnected = 0;
    int status = 0;
    {
        std::lock_guard<std::mutex> lock(m_mtxConnectStatus);
        // Only the first error or close for a projector is recorded. A repeat returns 0 without
        // being forwarded, and the lock_guard releases the mutex on that return.
        if (errorOrClose && words.valid) {
            if (m_reports.setReportedProjectors.count(words.projectorId)) {
                ControllerLog(L"%ls. %ld. Already CallbackMessage ProjectorID[%d] ",
                              LOG_AT(L"CProjectorManagerTRV::CallbackMessage"),
                    words.projectorId);
                return 0;
            }
            m_reports.setReportedProjectors.insert(words.projectorId);
        }
        // A notice already about the whole group (projector id -1, the last
        // server's close) is not counted as one more projector.
        const bool ofGroup = words.valid && words.projectorId == -1;
        // Every per-projector error or close counts as one disconnect. After the group success has
        // gone up, the group notice waits until every listed projector has disconnected. Before
        // it, sessions up and sessions lost together must reach the max: with a max of 3 and 2
        // connected, the first failure makes 1+2=3 and triggers it.
        if (errorOrClose && !ofGroup) {
            ++m_reports.nDisconnectCount;
            if (m_reports.bSuccessReported && m_round.nConnectMax <= m_reports.nDisconnectCount) {
                ControllerLog(L"%ls. %ld. All Projector Disconnect Msg(Connected).",
                              LOG_AT(L"CProjectorManagerTRV::CallbackMessage"));
                group = true;
            } else if (!m_reports.bSuccessReported && m_round.nConnectMax <= m_reports.nDisconnectCount + m_reports.nConnectedCount) {
                ControllerLog(L"%ls. %ld. All Projector Disconnect Msg(Connecting Error).",
                              LOG_AT(L"CProjectorManagerTRV::CallbackMessage"));
                group = true;
            }
        } else if (code == e_ConnectSuccess && !ofGroup && !m_reports.bSuccessReported &&
                   m_round.nConnectMax <= m_reports.nDisconnectCount + m_reports.nConnectedCount) {
            ControllerLog(L"%ls. %ld. All Projector Disconnect Msg(Connecting Success).",
                          LOG_AT(L"CProjectorManagerTRV::CallbackMessage"));
            group = true;
            m_reports.bSuccessReported = true;
        }
        connectMax = m_round.nConnectMax;
        connected = m_reports.nConnectedCount;
        disconnected = m_reports.nDisconnectCount;
        status = static_cast<int>(m_nConnectStatus);
    }

    // The per-projector notice always goes up first, unchanged apart from any network-leave
    // rewrite.
    int result = Forward(notice);
    ControllerLog(L"%ls. %ld. InSide ConnectCode status[ConnectMax:%d,Connected:%d,DisConnect:%d,Status:%d]",
        LOG_AT(L"CProjectorManagerTRV::CallbackMessage"), connectMax, connected, disconnected, status);
    // The group copy keeps the triggering code and needs a parsed record, because it overwrites
    // the projector id field in place.
    if (group && notice.hasData && words.valid) {
        ByteWriter record(notice.record.data(), notice.record.size());
        record.skip(offsetof(CONNECT_RETINFO, nProjectorID));
        record.u32le(static_cast<uint32_t>(-1));
        result = Forward(notice);
    }
    return result;
}

#undef TRVMGR_FUNCTION
