#pragma once
// The end of a session is told once, with its true cause, whichever thread
// finds it first.
//
// A session ends either with the close of its last server (the manager's
// close notice) or with a loss found on another thread (a keep-alive that
// heard nothing, a send or receive that failed), whose failure notice goes up
// before the close its own socket close brings about. So that the order of
// the two never depends on which thread runs first:
//  - the first cause recorded is the session's cause: a loss is recorded
//    before its path closes anything, a user's disconnect when it begins;
//  - the close carries the recorded cause, or the last server's own result
//    when nothing was recorded;
//  - a close that comes while a loss's failure notice is on its way is held,
//    and the loss's thread posts it right after that notice;
//  - a loss found after the close went up is not told again.
// Nothing here waits: the notices go up with no lock held.
#include <functional>
#include <mutex>

#include "Base/LumoraExport.h"

struct SessionEndCause {
    int code = 0;
    int category = 0;
    int cause = 0;
};

class LUMORA_EXPORT SessionEndNotices {
public:
    using PostClose = std::function<void(const SessionEndCause&)>;

    explicit SessionEndNotices(PostClose postClose);

    // A new session: nothing recorded, nothing told.
    void Reset();

    // Records `cause` unless a cause is already recorded.
    void Record(const SessionEndCause& cause);

    // The last server ended with `result` (used when no cause is recorded):
    // the close goes up now, or is held for a loss notice on its way.
    void ServersEnded(const SessionEndCause& result);

    // A loss notice or a held close is still being told: the session's
    // threads count as running until it is out.
    bool IsTelling() const;

    // One loss's failure notice, from its finding to its posting. Records the
    // loss on construction; MayPost() says whether the failure notice is to
    // go up (not when the session's close already went up). The destructor
    // posts a close held meanwhile.
    class LossNotice {
    public:
        LossNotice(SessionEndNotices* notices, const SessionEndCause& loss);
        ~LossNotice();
        LossNotice(const LossNotice&) = delete;
        LossNotice& operator=(const LossNotice&) = delete;

        bool MayPost() const { return m_mayPost; }

    private:
        SessionEndNotices* m_notices;
        bool m_mayPost = true;
    };

private:
    void RecordLocked(const SessionEndCause& cause); // under m_mutex
    bool BeginLoss(const SessionEndCause& loss);
    void EndLoss();

    const PostClose m_postClose;
    mutable std::mutex m_mutex;
    bool m_recorded = false;
    SessionEndCause m_cause;
    int m_lossesOnTheirWay = 0;
    bool m_closeHeld = false;
    bool m_closePosted = false;
};
