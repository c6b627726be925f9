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
//    before its path closes or cancels anything, a user's disconnect when it
//    begins;
//  - the close carries the recorded cause, or the last server's own result
//    when nothing was recorded;
//  - a close that comes while a loss's failure notice is on its way is held,
//    and the loss's thread posts it right after that notice;
//  - a loss found after the close went up, or after the user's disconnect
//    began, is not told: the session's end is already decided;
//  - a new session does not drop a close held for the previous one: the
//    loss on its way still posts it.
// Nothing here waits: the notices go up with no lock held.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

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

    // The user's disconnect began: recorded (cause 0) unless a cause is
    // already recorded; a loss found from now on is not told.
    void RecordUserDisconnect();

    // Whether the user's disconnect is the session's recorded cause.
    bool EndsByUser() const;

    // The last server ended with `result` (used when no cause is recorded):
    // the close goes up now, or is held for a loss notice on its way.
    void ServersEnded(const SessionEndCause& result);

    // A loss notice or a held close is still being told: the session's
    // threads count as running until it is out.
    bool IsTelling() const;

    // One loss's failure notice, from its finding to its posting. Records the
    // loss on construction; MayPost() says whether the failure notice is to
    // go up (not when the session's end is already decided). The destructor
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
        uint64_t m_session = 0;
        bool m_mayPost = true;
    };

private:
    // What one session has told and holds; the current one, and earlier ones
    // whose losses are still on their way.
    struct Telling {
        uint64_t session = 0;
        bool recorded = false;
        bool byUser = false;
        SessionEndCause cause;
        int lossesOnTheirWay = 0;
        bool closeHeld = false;
        bool closePosted = false;
    };

    static void RecordIn(Telling& telling, const SessionEndCause& cause);
    bool BeginLoss(const SessionEndCause& loss, uint64_t* session);
    void EndLoss(uint64_t session);

    const PostClose m_postClose;
    mutable std::mutex m_mutex;
    Telling m_current;
    std::vector<Telling> m_earlier;
};
