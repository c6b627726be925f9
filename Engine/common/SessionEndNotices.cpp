/*
 * Keeps one Telling record per session under m_mutex: the current session's, plus earlier
 * sessions' records while losses of theirs are still counted. ServersEnded posts or holds the
 * close, and BeginLoss and EndLoss count the losses whose notices are on their way. The last
 * EndLoss of a session posts a held close through m_postClose after the lock is released.
 * LossNotice pairs the two calls for one loss.
 */
#include "Engine/common/SessionEndNotices.h"

#include <algorithm>
#include <optional>
#include <utility>

SessionEndNotices::SessionEndNotices(PostClose postClose) : m_postClose(std::move(postClose)) {}

void SessionEndNotices::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A loss of the previous session still on its way posts that session's
    // held close when it ends; the new session starts clear.
    if (m_current.lossesOnTheirWay > 0)
        m_earlier.push_back(m_current);
    // The session number goes up by one, and every other field starts cleared: a pending session 3
    // moves to m_earlier, and session 4 starts with nothing recorded.
    m_current = Telling{m_current.session + 1};
}

void SessionEndNotices::Record(const SessionEndCause& cause)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    RecordIn(m_current, cause);
}

void SessionEndNotices::RecordUserDisconnect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_current.recorded)
        return;
    // byUser is set only when no cause came first, so a loss recorded earlier keeps EndsByUser
    // false.
    RecordIn(m_current, SessionEndCause{});
    m_current.byUser = true;
}

bool SessionEndNotices::EndsByUser() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current.byUser;
}

void SessionEndNotices::RecordIn(Telling& telling, const SessionEndCause& cause)
{
    if (telling.recorded)
        return;
    telling.recorded = true;
    telling.cause = cause;
}

void SessionEndNotices::ServersEnded(const SessionEndCause& result)
{
    SessionEndCause told;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only one close per session: a held close is posted later by EndLoss.
        if (m_current.closePosted || m_current.closeHeld)
            return;
        RecordIn(m_current, result);
        if (m_current.lossesOnTheirWay > 0) {
            m_current.closeHeld = true;
            return;
        }
        m_current.closePosted = true;
        told = m_current.cause;
    }
    m_postClose(told);
}

bool SessionEndNotices::IsTelling() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current.lossesOnTheirWay > 0 || m_current.closeHeld || !m_earlier.empty();
}

bool SessionEndNotices::BeginLoss(const SessionEndCause& loss, uint64_t* session)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Recorded even when the notice is refused, so a loss found first still gives the cause the
    // close carries.
    RecordIn(m_current, loss);
    if (m_current.closePosted || m_current.byUser)
        return false;
    ++m_current.lossesOnTheirWay;
    *session = m_current.session;
    return true;
}

void SessionEndNotices::EndLoss(uint64_t session)
{
    std::optional<SessionEndCause> told;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto earlier = std::find_if(m_earlier.begin(), m_earlier.end(),
                                    [session](const Telling& t) { return t.session == session; });
        const bool ofCurrent = session == m_current.session;
        // A session number with no record has nothing left to tell.
        if (!ofCurrent && earlier == m_earlier.end())
            return;
        Telling& telling = ofCurrent ? m_current : *earlier;
        if (--telling.lossesOnTheirWay == 0 && telling.closeHeld) {
            telling.closeHeld = false;
            telling.closePosted = true;
            told = telling.cause;
        }
        // An earlier session's record is dropped with its last loss; the current one stays.
        if (!ofCurrent && telling.lossesOnTheirWay == 0)
            m_earlier.erase(earlier);
    }
    if (told)
        m_postClose(*told);
}

SessionEndNotices::LossNotice::LossNotice(SessionEndNotices* notices, const SessionEndCause& loss)
    : m_notices(notices)
{
    // With no notices object, m_mayPost stays true and nothing is counted.
    if (m_notices)
        m_mayPost = m_notices->BeginLoss(loss, &m_session);
}

SessionEndNotices::LossNotice::~LossNotice()
{
    // Only a loss that BeginLoss counted is ended, which keeps lossesOnTheirWay balanced.
    if (m_notices && m_mayPost)
        m_notices->EndLoss(m_session);
}
