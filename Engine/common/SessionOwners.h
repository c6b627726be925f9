#pragma once
// What the session clients of the projector link ask of the objects that own
// them: the projector object, the projector manager and the projection
// controller. The owners implement these interfaces; the clients hold them
// where they keep a projector, a manager or a controller, so the session code
// builds and is tested without the owners' own classes.
//
// Where an owner of one kind is asked to be a more specific one (a network
// projector, the multi-user manager), the interface answers a query instead
// of the caller casting.
#include "CProjectorInfo.h"

class Capability;
class ISessionProjectorManagerTRV10;
class ISessionProjectorTRV10;

// The projection controller (CProjectionController).
class ISessionController {
public:
    virtual ~ISessionController() = default;
    // The connection runs over the USB dongle link.
    virtual bool IsMartenMode() = 0;
    // Copies the application version text (at most 7 characters and a
    // terminating zero) into 8 bytes.
    virtual void GetAppVersionInfo(char* version) { version[0] = 0; }
};

// The projector manager (CProjectorManager and its network and generation
// classes).
class ISessionProjectorManager {
public:
    virtual ~ISessionProjectorManager() = default;
    // The connect kind of the session: 0 plain network, 3 and 4 the dongle
    // kinds, 5 the application's kind.
    virtual int GetConncectMode() = 0;
    // The owning projection controller; null when there is none.
    virtual ISessionController* GetProjectionController() = 0;
    // The manager is shutting down.
    virtual bool IsEndFlg() { return false; }
    // The multi-user manager's operations; null for another kind.
    virtual ISessionProjectorManagerTRV10* GetProjectorManagerTRV10() { return nullptr; }
};

// The projector object (CProjector, CProjectorNetwork and the generation
// classes) that owns a session client.
class ISessionProjector {
public:
    virtual ~ISessionProjector() = default;
    // The projector's search record, null when there is none.
    virtual _CProjectorInfo* GetProjectorInfo() = 0;
    // The projector id, -1 without a record.
    virtual int GetProjectorID() = 0;
    // The projector's capability block, null when there is none.
    virtual Capability* GetCapability() = 0;
    virtual ISessionProjectorManager* GetProjectorManager() = 0;
    // The projector's notice entry: passes the notice on to the manager. The
    // record belongs to the caller and is valid only during the call.
    virtual int CallbackMessage(int code, void* data, int size) = 0;
    // Re-derives whether audio may be sent; tells the dongle link and the
    // WebRTC audio path when that changed, or always with `force`.
    virtual void UpdateCanAudioSendingFlg(bool force) = 0;
    // False ends the wait for a pen-forwarding-only reconnect; true starts it
    // unless a reconnect wait runs.
    virtual void SetWaitFCNOnlyReconnect(bool wait) = 0;
    // The multi-user projector's operations; null for another kind.
    virtual ISessionProjectorTRV10* GetProjectorTRV10() { return nullptr; }
};
