#pragma once
// The decisions of the multi-user projector manager that need none of its
// collaborators: the connect status and its transitions, the master order of
// the listed projectors, the session's user limit and the dynamic
// client-resolution choice per projector. The manager holds the state and the
// locks and acts on what these return.
#include <cstdint>
#include <vector>

#include "Base/LumoraExport.h"
#include "Engine/common/CVaskExtParam.h"
#include "Engine/common/VaskProjectionNotice.h"

class CapabilityList;
struct _CProjectorInfo;

// The manager connect status.
enum : int {
    TRV10STATUS_NOT_CONNECT = 0,
    TRV10STATUS_JOIN_NETWORK = 1,
    TRV10STATUS_CONNECTING = 2,
    TRV10STATUS_CONNECTING_REST = 3,
    TRV10STATUS_SESSION = 4,
    TRV10STATUS_RECONNECT_BEGIN = 5,
    TRV10STATUS_RECONNECTING = 6,
    TRV10STATUS_RECONNECTING_GETUSER = 7,
    TRV10STATUS_WAIT_USERLIST = 8,
    TRV10STATUS_STOP = 9,
};

// Result codes of the manager's notices.
enum : int {
    ENGINE_ERROR_CANCEL = 1,
    ENGINE_ERROR_RECONNECT_START = -422,
    ENGINE_ERROR_RECONNECT_END = -423,
    ENGINE_ERROR_LEAVE_NETWORK = -431,
    ENGINE_ERROR_DISCONNECT_MYSELFONLY = -432,
};


// The disconnect command the session thread runs next.
enum : int {
    _e_NextRunDisconnectCmdDropMaster = 2,
    _e_NextRunDisconnectCmdTerminateMirror = 3,
    _e_NextRunDisconnectCmdDropMirror = 4,
};

class LUMORA_EXPORT CProjectorManagerTRV10StatusRule {
public:
    struct Change {
        int status = 0;       // the status after the request
        int noticeRetCode = 0; // nRetCode of the notice 9 to post; 0 for none
        bool enteredReconnecting = false; // the status became 6
    };
    // The transition for a request of `requested` in `current`.
    // `anyClientRetrying` is asked only for a request of 4 while 6.
    // `sessionStartCount` counts session-start reports (requests of 4 outside
    // 6, 7 and 8) against `connectCount`, the entries of the connect list.
    template <typename RetryQuery>
    static Change Apply(int current, int requested, RetryQuery anyClientRetrying, int& sessionStartCount,
                        int connectCount)
    {
        if (current == TRV10STATUS_RECONNECTING) {
            if (requested == TRV10STATUS_SESSION && !anyClientRetrying())
                return Change{TRV10STATUS_RECONNECTING_GETUSER, 0, false};
            return Change{current, 0, false};
        }
        return ApplyOutsideReconnecting(current, requested, sessionStartCount, connectCount);
    }

private:
    static Change ApplyOutsideReconnecting(int current, int requested, int& sessionStartCount, int connectCount);
};

// The master order: highest multi-PC version first, on a tie the smallest
// unique information, on a full tie the list order.
class LUMORA_EXPORT CProjectorManagerTRV10MasterOrder {
public:
    // The multi-PC protocol level of a projector: 0 to 3, above 3 read as 3.
    static int RWDVersion(const _CProjectorInfo* info);
    // Inserts `info` at its place in `order` (logs as the connect does).
    static void Insert(PROJECTOR_INFO_LIST& order, _CProjectorInfo* info);
};

class LUMORA_EXPORT CProjectorManagerTRV10ConnectRules {
public:
    // The session's user limit: the smallest non-zero maximum-user count of
    // the records; when none reports one, the capability list's.
    static int MaxUserNum(const std::vector<const _CProjectorInfo*>& records, CapabilityList& capabilities);
    // Whether the projector negotiates its client resolution dynamically:
    // with another user on it (status other than 1) its search record's
    // dynamic byte decides, else its capability's client-resolution support.
    static bool DynamicClientResolution(const _CProjectorInfo& record, bool capabilitySupportsClientResolution);
};
