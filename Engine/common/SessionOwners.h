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
#include "Engine/common/CProjectorInfo.h"
#include "Engine/common/EncryptInfo.h"
#include "Engine/common/VaskProjectionNotice.h"

class Capability;
class ISessionProjectorManagerTRV;
class ISessionProjectorManagerTRV10;
class ISessionProjectorTRV;
class ISessionProjectorTRV10;
class CIPAddress;
class IFCNTranslater; // the manager's pen-and-touch translater
class IWebRTCWrapper;

// The projection controller (CProjectionController).
class ISessionController {
public:
    virtual ~ISessionController() = default;
    // The connection runs over the USB dongle link.
    virtual bool IsMartenMode() = 0;
    // Copies the application version text (at most 7 characters and a
    // terminating zero) into 8 bytes.
    virtual void GetAppVersionInfo(char* version) { version[0] = 0; }
    // The wrapper of the outside WebRTC library; null when there is none.
    virtual IWebRTCWrapper* GetWebRTCWrapper() { return nullptr; }
    // Sound goes over WebRTC.
    virtual bool IsWebRTCAudioTransfer() { return false; }
    // Posts the WebRTC error notice (2, -461) for all projectors.
    virtual void NotifyWebRTCError(int) {}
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
    // The computer is about to sleep (the sleep monitor's notice).
    virtual void NotifySuspendOS() {}
    // The multi-user manager's operations; null for another kind.
    virtual ISessionProjectorManagerTRV10* GetProjectorManagerTRV10() { return nullptr; }
    // The older generation's manager operations; null for another kind.
    virtual ISessionProjectorManagerTRV* GetProjectorManagerTRV() { return nullptr; }

    // Data channels and common session commands.
    // A disconnect of the session is running.
    virtual bool IsDisconnecting() = 0;
    // The manager's pen-and-touch translater.
    virtual IFCNTranslater* GetFCNTranslater() = 0;
    // True for the older generation's manager (CProjectorManagerTRV).
    virtual bool IsTRVManager() = 0;
    // A session reports where it stands. The manager counts the reports
    // of its sessions into its own connect status (which need not become
    // `status`); callers read the status back.
    virtual int ReportSessionStatus(ManagerStatus status) = 0;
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
    // The older generation's projector operations; null for another kind.
    virtual ISessionProjectorTRV* GetProjectorTRV() { return nullptr; }

    // Data channels and common session commands.
    // True for a network projector (CProjectorNetwork): only those build
    // identifiers and set up the channels' command builders.
    virtual bool IsNetworkProjector() = 0;
    virtual bool IsAudioSending() = 0;
    // The projector uses pen forwarding and the projector allows it.
    virtual bool IsAllowFCN() = 0;
    virtual int InitFCN(int projectorId, CIPAddress& computer, CIPAddress& projector, int port,
                        IFCNTranslater* translater, bool identifier, unsigned int authenticationId) = 0;
    virtual int StartFCN() = 0;
    virtual int StopFCN() = 0;
    // Protocol, connection type, version and port offered for pen forwarding.
    virtual void GetUseFCNInfo(int* protocol, int* connectionType, int* version, int* port) = 0;
    // The values agreed by the projector, with the device count.
    virtual void SetUseFCNInfo(int protocol, int connectionType, int version, int port, int deviceCount) = 0;
    virtual void SetupPictureControlImage() = 0;
    virtual void SetupPictureControlAudio() = 0;
    // Build the 36-byte identifier message of a channel from 4 id bytes and
    // a parameter byte; -1 without id bytes, -2 without a command builder.
    virtual int CreateIdentifierPicture(unsigned char* id, unsigned char parameter, unsigned char* out,
                                        unsigned int* length) = 0;
    virtual int CreateIdentifierAudio(unsigned char* id, unsigned char parameter, unsigned char* out,
                                      unsigned int* length) = 0;
    // Fills the audio channel's 44-byte encryption block.
    virtual void GetEncryptInfo(encrypt_info* info) = 0;
    virtual void SetSharedWBPinCode(unsigned int length, unsigned char* pin) = 0;
    // Copies the PIN (at most 16 bytes) and returns its length.
    virtual unsigned int GetSharedWBPinCode(unsigned char* pin) = 0;
    virtual bool CheckEndMovieWaitFlag() = 0;
    virtual void SetEndMovieWaitFlag(bool wait) = 0;
    virtual void NotifyClientResolutionList(unsigned char* ids, int count) = 0;
    virtual void NotifyAcceptClientResolution(unsigned char id) = 0;
    virtual void NotifyRejectClientResolution(unsigned char id, int category, int cause) = 0;
    virtual void NotifyClientResolution(unsigned char id) = 0;
    virtual bool IsRequiredDynamicClientResolution() = 0;
    virtual void SetClientResolution(unsigned char id) = 0;
    virtual void SetClientResolutionStatus(int status) = 0;
};
