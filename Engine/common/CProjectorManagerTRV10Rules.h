#pragma once
// The decisions of the multi-user projector manager that need none of its
// collaborators (the connect status and its transitions are
// CProjectorManagerStatusRule's): the master order of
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
