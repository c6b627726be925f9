#pragma once
// The multi-user manager's connect status as a state machine, beside the
// session client's (CVaskProjectionClientStatusRule). The sessions report
// where they stand; Apply turns a report into the status it leads to
// (session starts are counted, a reconnect ends only when no client still
// retries) and then checks that change against the table below. The manager
// holds the status and its lock and applies what Apply returns; a refused
// change leaves the status as it was and is logged.
//
// The table follows the group's life (repeating the current status is
// always legal; a new connect restarts the machine at NotConnect):
//   NotConnect          -> JoinNetwork (the connect starts), Stop
//   JoinNetwork         -> Connecting (a server joined), Stop
//   Connecting          -> ConnectingRest (the master's session is up, the
//                          others connect), Session, ReconnectBegin, Stop
//   ConnectingRest      -> Session, ReconnectBegin, Stop
//   Session             -> ReconnectBegin (a connection was lost), Stop
//   ReconnectBegin      -> Reconnecting (a server joined again), Stop
//   Reconnecting        -> ReconnectingGetUser (every session is back)
//   ReconnectingGetUser -> WaitUserList (the user list was asked for),
//                          Session, Reconnecting, ReconnectBegin, Stop
//   WaitUserList        -> Session, Reconnecting, ReconnectBegin, Stop
//   Stop                   nothing: the servers end
#include "Base/LumoraExport.h"
#include "Engine/common/VaskProjectionNotice.h"

class LUMORA_EXPORT CProjectorManagerStatusRule {
public:
    struct Change {
        ManagerStatus status = ManagerStatus::NotConnect; // the status after the report
        int noticeRetCode = 0;            // nRetCode of the notice 9 to post; 0 for none
        bool enteredReconnecting = false; // the status became Reconnecting
        bool refused = false;             // the report led to a change the table refuses
        ManagerStatus refusedStatus = ManagerStatus::NotConnect; // the change refused
    };

    static bool IsLegal(ManagerStatus from, ManagerStatus to);

    // The change a report of `reported` in `current` makes.
    // `anyClientRetrying` is asked only for a report of Session while
    // Reconnecting. `sessionStartCount` counts session-start reports (Session
    // outside Reconnecting, ReconnectingGetUser and WaitUserList) against
    // `connectCount`, the entries of the connect list.
    template <typename RetryQuery>
    static Change Apply(ManagerStatus current, ManagerStatus reported, RetryQuery anyClientRetrying,
                        int& sessionStartCount, int connectCount)
    {
        Change change;
        if (current == ManagerStatus::Reconnecting) {
            change.status = reported == ManagerStatus::Session && !anyClientRetrying()
                                ? ManagerStatus::ReconnectingGetUser
                                : current;
        } else {
            change = ApplyOutsideReconnecting(current, reported, sessionStartCount, connectCount);
        }
        return Checked(current, change);
    }

private:
    static Change ApplyOutsideReconnecting(ManagerStatus current, ManagerStatus reported, int& sessionStartCount,
                                           int connectCount);
    static Change Checked(ManagerStatus current, Change change);
};
