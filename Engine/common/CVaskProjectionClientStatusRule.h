#pragma once
// The session client's connect status as a state machine: which status may
// follow which. The client holds the status and applies what this returns;
// a refused request leaves the status as it was.
//
// The table follows the session's life:
//   Init, Error     reachable from every status: a session can end or fail
//                   at any point.
//   WaitMaster, ReqConnect
//                   reachable from every status: a connect starts (the
//                   master first, the others wait for it), also on a client
//                   whose earlier session was never closed.
//   Error        -> ReqReconnect (a failed session loses its connection)
//   ReqConnect   -> ReqConnect2 (TCP connect running), Connecting (the
//                   connect request is out), ReqReconnect
//   ReqConnect2  -> Connecting, ReqReconnect
//   Connecting   -> the session statuses, ReqReconnect
//   Connected, PconConnecting, Pause, Sending
//                -> one another, ReqReconnect
// Repeating the current status is always legal.
#include "Base/LumoraExport.h"
#include "Engine/common/VaskProjectionNotice.h"

class LUMORA_EXPORT CVaskProjectionClientStatusRule {
public:
    struct Change {
        VaskClientStatus status = VaskClientStatus::Init; // the status after the request
        bool refused = false;    // the request was not a legal transition
    };
    static bool IsLegal(VaskClientStatus from, VaskClientStatus to);
    static Change Apply(VaskClientStatus current, VaskClientStatus requested);
    // Whether the control socket's TCP connect may still be running. Such a
    // socket reads as ended on this system (a socket not yet connecting polls
    // readable), so the servers keep it out of their read sets until the
    // connect step has checked it.
    static bool IsConnectInProgress(VaskClientStatus status)
    {
        return status == VaskClientStatus::ReqConnect || status == VaskClientStatus::ReqConnect2;
    }
};
