/*
 * Builds a session client of the requested generation and manages its shared state. Initialize
 * clears flags, owners and pacing, and SetPerformanceInfo takes the pacing values. Every status
 * change passes through ChangeConnectStatus, which asks CVaskProjectionClientStatusRule whether
 * the move is allowed and stores it with a compare-and-swap. SetConnectStatus reports a refusal,
 * while SteerSessionStatus also declines to act once the session is over. The status predicates
 * and owner accessors each read their atomic once and then forward to the owner or give -1 or
 * null.
 */
#include "Engine/common/CVaskProjectionClient.h"
#include "Engine/common/LogSite.h"

#include <cassert>
#include <cstdio>

#include "Engine/common/CLogManager.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CVaskProjectionClientStatusRule.h"
#include "Engine/common/CVaskProjectionClientTRV.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/ChannelLog.h"

namespace {

// Guards the connect flag of every client.
LUMORA_SYNCRO_MUTEX(sSYNCRO_PROJECTIONCLIENT);

// A refused change is a fault of the caller: logged as an error and told on
// the standard error in every build (the tests fail on that line), and a
// debug build stops.
void ReportRefusedStatusChange(int projectorID, VaskClientStatus current, VaskClientStatus requested)
{
    ControllerLog(L"%ls. %ld. projectorID=%d status %d -> %d refused Error!!",
        LOG_AT(L"CVaskProjectionClient::SetConnectStatus()"), projectorID, static_cast<int>(current), static_cast<int>(requested));
    std::fprintf(stderr, "session client status %d -> %d refused\n", static_cast<int>(current),
        static_cast<int>(requested));
    // Negating a string literal yields false, so this assert fires on every call when NDEBUG is
    // not defined; a release build only logs and returns.
    assert(!"session client status transition refused");
}

} // namespace

CVaskProjectionClient* CVaskProjectionClient::CreateVaskProjectionClient(int applicationType)
{
    switch (applicationType) {
    case kApplicationTypeTRV:
        return new CVaskProjectionClientTRV();
    case kApplicationTypeTRV10:
        return new CVaskProjectionClientTRV10();
    default:
        return nullptr;
    }
}

CVaskProjectionClient::~CVaskProjectionClient()
{
    ControllerLog(L"CVaskProjectionClient::~CVaskProjectionClient()");
}

void CVaskProjectionClient::Initialize()
{
    ControllerLog(L"CVaskProjectionClient::Initialize()");
    // Goes through the rule like any other change and runs before m_pProjector is cleared below,
    // so a projector still set from earlier is told to re-derive its audio flag.
    SetConnectStatus(VaskClientStatus::Init);
    m_bReqSendUpdateServerRandom = false;
    m_bConnectFlag = false;
    m_pProjectorManager = nullptr;
    m_nDisconnectFlag = 0;
    // Pacing goes back to 8192 bytes and no sleep until SetPerformanceInfo supplies values.
    m_nDivideBytes = kDefaultDivideBytes;
    m_nDivideSleep = 0;
    m_pPerformanceInfo = nullptr;
    m_pProjector = nullptr;
}

void CVaskProjectionClient::SetProjector(ISessionProjector* projector, ISessionProjectorManager* manager)
{
    m_pProjector = projector;
    m_pProjectorManager = manager;
}

int CVaskProjectionClient::SetPerformanceInfo(CPerformanceInfo* info)
{
    if (!info)
        return -1;
    m_pPerformanceInfo = info;
    // The values are read once here; later changes inside info reach the client only through
    // another call.
    m_nDivideBytes = info->GetSendDivPicSize();
    m_nDivideSleep = info->GetSendDivPicInterval();
    ControllerLog(L"%ls. %ld. DivideBytes=%d, DivideSleep=%d",
        LOG_AT(L"CVaskProjectionClient::SetPerformanceInfo()"), m_nDivideBytes.load(), m_nDivideSleep.load());
    return 0;
}

void CVaskProjectionClient::SetConnectFlag(bool flag, bool locked)
{
    // When `locked` is true the caller already holds the mutex, so the lock is requested only when
    // it is false, which avoids taking it twice.
    CStLock lock(&sSYNCRO_PROJECTIONCLIENT, !locked);
    m_bConnectFlag = flag;
}

VaskClientStatus CVaskProjectionClient::SetConnectStatus(VaskClientStatus status)
{
    // On a refusal the returned status is the unchanged current one, so the caller can compare it
    // with the request.
    return ChangeConnectStatus(status, false).status;
}

bool CVaskProjectionClient::SteerSessionStatus(VaskClientStatus status)
{
    const StatusOutcome outcome = ChangeConnectStatus(status, true);
    if (outcome.leftOut)
        ControllerLog(L"%ls. %ld. projectorID=%d status %d: the session is over, %d not taken",
            LOG_AT(L"CVaskProjectionClient::SteerSessionStatus()"), GetProjectorID(),
            static_cast<int>(outcome.status), static_cast<int>(status));
    // False both when the change was left out and when the rule refused it.
    return outcome.taken;
}

CVaskProjectionClient::StatusOutcome CVaskProjectionClient::ChangeConnectStatus(VaskClientStatus status,
                                                                                bool onlyWhileSessionIsUp)
{
    // Checked and stored as one step: threads that change the status at once
    // each see the status their change follows.
    VaskClientStatus current = m_nConnectStatus.load();
    CVaskProjectionClientStatusRule::Change change;
    // On a failed exchange, compare_exchange_weak reloads current, so both the session-over test
    // and the rule run again against the status another thread stored; a spurious failure just
    // repeats the same check.
    do {
        if (onlyWhileSessionIsUp && CVaskProjectionClientStatusRule::IsSessionOver(current))
            return StatusOutcome{current, false, true};
        change = CVaskProjectionClientStatusRule::Apply(current, status);
        // Breaking leaves current at the status the refusal was judged against, which the report
        // below logs.
        if (change.refused)
            break;
    } while (!m_nConnectStatus.compare_exchange_weak(current, change.status));
    if (change.refused)
        ReportRefusedStatusChange(GetProjectorID(), current, status);
    // Reached on refused changes too, but not from the early return above, so a left-out change
    // leaves the audio flag alone.
    if (ISessionProjector* projector = m_pProjector.load())
        projector->UpdateCanAudioSendingFlg(false);
    return StatusOutcome{change.status, !change.refused, false};
}

bool CVaskProjectionClient::IsConnected() const
{
    const VaskClientStatus status = m_nConnectStatus.load();
    return status == VaskClientStatus::Pause || status == VaskClientStatus::Sending;
}

bool CVaskProjectionClient::IsVaskConnected() const
{
    const VaskClientStatus status = m_nConnectStatus.load();
    return status == VaskClientStatus::Connected || status == VaskClientStatus::Pause ||
           status == VaskClientStatus::Sending;
}

bool CVaskProjectionClient::CanSendToProjector() const
{
    return m_nConnectStatus.load() == VaskClientStatus::Sending;
}

void CVaskProjectionClient::SetDisconnectFlag(int flag)
{
    m_nDisconnectFlag = flag;
    ControllerLog(L"%ls. %ld - projectorID=%d, SetDisconnectFlag=%d",
        LOG_AT(L"CVaskProjectionClient::SetDisconnectFlag()"), GetProjectorID(), flag);
}

int CVaskProjectionClient::GetProjectorID()
{
    // Loading the pointer once keeps the null test and the call on the same projector even if
    // another thread swaps it in the meantime.
    ISessionProjector* projector = m_pProjector.load();
    return projector ? projector->GetProjectorID() : -1;
}

ISessionProjectorTRV* CVaskProjectionClient::GetProjectorTRV()
{
    ISessionProjector* projector = m_pProjector.load();
    return projector ? projector->GetProjectorTRV() : nullptr;
}

ISessionProjectorTRV10* CVaskProjectionClient::GetProjectorTRV10()
{
    ISessionProjector* projector = m_pProjector.load();
    return projector ? projector->GetProjectorTRV10() : nullptr;
}

ISessionProjectorManagerTRV* CVaskProjectionClient::GetProjectorManagerTRV()
{
    ISessionProjectorManager* manager = m_pProjectorManager.load();
    return manager ? manager->GetProjectorManagerTRV() : nullptr;
}

ISessionProjectorManagerTRV10* CVaskProjectionClient::GetProjectorManagerTRV10()
{
    ISessionProjectorManager* manager = m_pProjectorManager.load();
    return manager ? manager->GetProjectorManagerTRV10() : nullptr;
}
