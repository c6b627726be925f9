#pragma once
// The session client's connect status as a state machine: which status may
// follow which. The client holds the status and applies what this returns;
// a refused request leaves the status as it was.
//
// The table holds the changes the engine makes, and no others (the engine
// session tests, the end-to-end runs and the hostile-projector soak ran
// with refusals logged; changes no path of the engine makes were taken
// out):
//   Init, Error     reachable from every status: a session can end or fail
//                   at any point.
//   Init         -> WaitMaster (the others wait for the master), ReqConnect
//   WaitMaster   -> ReqConnect (the master's session is up)
//   ReqConnect   -> ReqConnect2 (TCP connect running), Connecting (the
//                   request went out over UDP), ReqReconnect
//   ReqConnect2  -> Connecting, ReqConnect (tried again), WaitMaster (a
//                   mirror's connect again), ReqReconnect
//   Connecting, Connected
//                -> ReqConnect (no answer over UDP: the request goes
//                   again), the session statuses, ReqReconnect
//   Connected, PconConnecting, Pause, Sending
//                -> one another (the projector's messages steer them, also
//                   before the session is accepted), ReqReconnect
//   Error        -> ReqReconnect (a failed session loses its connection)
//   ReqReconnect -> ReqConnect (the reconnect starts)
// Only a connect waits for the master, and only a connect, a reconnect or
// an unanswered request asks to connect: WaitMaster and ReqConnect follow
// no session status but Connected.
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
    // Statuses no message of the projector moves on from: the session ended
    // (Init, Error) or lost its connection (ReqReconnect).
    static bool IsSessionOver(VaskClientStatus status)
    {
        return status == VaskClientStatus::Init || status == VaskClientStatus::Error ||
               status == VaskClientStatus::ReqReconnect;
    }
    // Whether the control socket's TCP connect may still be running. Such a
    // socket reads as ended on this system (a socket not yet connecting polls
    // readable), so the servers keep it out of their read sets until the
    // connect step has checked it.
    static bool IsConnectInProgress(VaskClientStatus status)
    {
        return status == VaskClientStatus::ReqConnect || status == VaskClientStatus::ReqConnect2;
    }
};
