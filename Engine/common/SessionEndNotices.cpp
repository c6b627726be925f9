#include "Engine/common/SessionEndNotices.h"

#include <utility>

SessionEndNotices::SessionEndNotices(PostClose postClose) : m_postClose(std::move(postClose)) {}

void SessionEndNotices::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recorded = false;
    m_cause = SessionEndCause{};
    m_closeHeld = false;
    m_closePosted = false;
    // A loss notice of the previous session still on its way ends on its own.
}

void SessionEndNotices::Record(const SessionEndCause& cause)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    RecordLocked(cause);
}

void SessionEndNotices::RecordLocked(const SessionEndCause& cause)
{
    if (m_recorded)
        return;
    m_recorded = true;
    m_cause = cause;
}

void SessionEndNotices::ServersEnded(const SessionEndCause& result)
{
    SessionEndCause told;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closePosted || m_closeHeld)
            return;
        RecordLocked(result);
        if (m_lossesOnTheirWay > 0) {
            m_closeHeld = true;
            return;
        }
        m_closePosted = true;
        told = m_cause;
    }
    m_postClose(told);
}

bool SessionEndNotices::IsTelling() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lossesOnTheirWay > 0 || m_closeHeld;
}

bool SessionEndNotices::BeginLoss(const SessionEndCause& loss)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    RecordLocked(loss);
    if (m_closePosted)
        return false;
    ++m_lossesOnTheirWay;
    return true;
}

void SessionEndNotices::EndLoss()
{
    SessionEndCause told;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_lossesOnTheirWay > 0 || !m_closeHeld)
            return;
        m_closeHeld = false;
        m_closePosted = true;
        told = m_cause;
    }
    m_postClose(told);
}

SessionEndNotices::LossNotice::LossNotice(SessionEndNotices* notices, const SessionEndCause& loss)
    : m_notices(notices)
{
    if (m_notices)
        m_mayPost = m_notices->BeginLoss(loss);
}

SessionEndNotices::LossNotice::~LossNotice()
{
    if (m_notices && m_mayPost)
        m_notices->EndLoss();
}
