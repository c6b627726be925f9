#pragma once
// What the connect-sequence servers and the older generation's session
// client ask of the projector manager and the projector object beyond
// SessionOwners.h: the manager's connect status and its counts, the session
// steps the servers run on each pass, the end report, and the older
// generation's projector values. The owners implement these interfaces, so
// the servers build and are tested without the owners' own classes.
#include <cstdint>

#include "Engine/common/SessionOwners.h"

class CVaskProjectionServer;
class SessionEndNotices;
class INetworkManager;

// The projector manager as a connect-sequence server sees it (both
// generations: CProjectorManagerTRV and CProjectorManagerTRV10).
class IProjectionServerManager {
public:
    virtual ~IProjectionServerManager() = default;

    // True for the older generation's manager.
    virtual bool IsTRVManager() = 0;
    // The manager's connect status.
    virtual ManagerStatus GetTRV10ConnectStatus() = 0;
    // A server reports where its sessions stand; the manager counts the
    // reports into its status. Callers read the status back.
    virtual int ReportSessionStatus(ManagerStatus status) = 0;
    // 0 plain network, 3 and 4 the dongle kinds, 5 the application's kind.
    virtual int GetConncectMode() = 0;
    // The network manager that joins the projector's network; null when none.
    virtual INetworkManager* GetNetworkManager() = 0;
    // The projector network was joined or found joined.
    virtual void SetCheckConnectSSIDFlg(bool joined) = 0;
    // A server thread has ended with this result, category and cause.
    virtual void ConnectEnd(CVaskProjectionServer* server, int code, int category, int cause) = 0;
    // The manager's notice entry.
    virtual int CallbackMessage(int code, void* data, int size) = 0;

    // The older generation: one more (+1) or one less (-1) ready server.
    virtual void SetServerRecvWaitOKCount(int delta) = 0;
    // Both generations in status 4; non-zero is a failure.
    virtual int ConfirmClientResolutions() = 0;

    // The multi-user generation's session steps; negative is a failure
    // unless noted.
    virtual int NextDisconnectCmd() = 0; // result not used
    virtual int GetUserListCmd() = 0;
    virtual int NextMalutiLayoutCmd() = 0;
    virtual int NextModerationCmd() = 0;
    virtual int SendWebRTCCmd() = 0;
    virtual int NextReconnectCmd() = 0; // result not used
};

// The older generation's projector manager as its session client sees it
// (CProjectorManagerTRV).
class ISessionProjectorManagerTRV {
public:
    virtual ~ISessionProjectorManagerTRV() = default;
    virtual ManagerStatus GetTRV10ConnectStatus() = 0;
    virtual int ReportSessionStatus(ManagerStatus status) = 0;
    // The status is 1 or 2: the connect sequence runs.
    virtual bool IsConnecting() = 0;
    // One connected projector less.
    virtual void ConnectedCountDown() = 0;
    // Where the session's end is told once (null: each notice goes up as it
    // comes).
    virtual SessionEndNotices* GetSessionEndNotices() { return nullptr; }
};

// The projector object as the older generation's session client sees it
// (CProjectorTRV and its network bases).
class ISessionProjectorTRV {
public:
    virtual ~ISessionProjectorTRV() = default;
    virtual int GetAudioRAW_Frequency() = 0;
    virtual int GetAudioRAW_Quantize() = 0;
    virtual int GetAudioRAW_Channel() = 0;
    virtual int GetMinimumSettingImageWidth(int pictures) = 0;
    virtual int GetMinimumSettingImageHeight(int pictures) = 0;
    virtual unsigned char GetClientResolution() = 0;
    // The picture size of a client-resolution id for this projector's screen
    // type and panel; false when unknown.
    virtual bool GetClientResolutionSize(unsigned char id, int* width, int* height) = 0;
    virtual int GetClientResolutionStatus() = 0;
    virtual void SetWaitReconnect(bool wait, int value1, int value2) = 0;
    virtual void ReceiveServerControl(int state) = 0;
    virtual int SetProjectionMode(int mode) = 0;
};
