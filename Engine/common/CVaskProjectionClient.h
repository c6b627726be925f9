#pragma once
// The session client: the object that carries the session with one
// projector. This base layer holds the connect status, the connect and
// disconnect flags, the owners and the picture pacing values, and gives every
// generation-specific operation a default. CVaskProjectionClientNetwork adds
// the network transport; the generation classes add the start-session
// exchange and their message analysis. Objects are made only through
// CreateVaskProjectionClient.
//
// The client is used from several threads (controller, connect-sequence
// server, keep-alive, send threads): status, flags and owner pointers are
// atomics; the connect flag is written under sSYNCRO_PROJECTIONCLIENT.
#include <atomic>
#include <cwchar>

#include "Base/LumoraExport.h"
#include "Engine/common/SessionOwners.h"
#include "Engine/common/VaskProjectionNotice.h"

class CDisplay;
class CapabilityList;
class CPerformanceInfo;
class CUserInfo;

class LUMORA_EXPORT CVaskProjectionClient {
public:
    // Application types the factory knows.
    static constexpr int kApplicationTypeTRV = 0;
    static constexpr int kApplicationTypeTRV10 = 3;
    static constexpr int kDefaultDivideBytes = 8192;

    // 0 makes the older generation's client, 3 the multi-user one; any other
    // type gives null. The caller owns the result.
    static CVaskProjectionClient* CreateVaskProjectionClient(int applicationType);

    virtual ~CVaskProjectionClient();
    CVaskProjectionClient(const CVaskProjectionClient&) = delete;
    CVaskProjectionClient& operator=(const CVaskProjectionClient&) = delete;

    // Virtual operations in their slot order. -1 and false mean "not
    // supported by this layer".
    virtual void Initialize();
    virtual void SetProjector(ISessionProjector* projector, ISessionProjectorManager* manager);
    virtual int CallbackMessage(int code, void* data, int size) { return -1; }
    virtual int ConnectProjector(CDisplay* display, wchar_t* keyword, CapabilityList* capabilities, bool audio,
                                 int encryptType, unsigned char* key)
    {
        return -1;
    }
    virtual int DisconnectProjector(bool, bool) { return -1; }
    // -1 for null (nothing changes); else takes the picture pacing values.
    virtual int SetPerformanceInfo(CPerformanceInfo* info);
    // `locked`: the caller already holds sSYNCRO_PROJECTIONCLIENT.
    virtual void SetConnectFlag(bool flag, bool locked);
    virtual int SendXCMQRCommand(int) { return -1; }
    virtual int SendProjectorCommand(int, void*, int) { return -1; }
    virtual bool IsNextUseWebRTCFlg() { return false; }
    virtual int NotifyMessage(int code, void* data, int size) { return -1; }
    virtual void SetEncryptMode(int) {}
    virtual void SetInterruptprohibition(bool) {}
    virtual int ConnectProjectorTRV10() { return -1; }
    virtual int UpdateActiveList() { return -1; }
    virtual int UpdateMirrorActiveList() { return -1; }
    virtual int GetUserList() { return -1; }
    virtual int RequestModeration() { return -1; }
    virtual int ReleaseModeration() { return -1; }
    virtual int U2UCommand(unsigned char, unsigned int, CUserInfo*) { return -1; }
    virtual int U2UCommandNotifyStatus(unsigned char, unsigned int, CUserInfo*) { return -1; }
    virtual int U2UCommandKeyEmuration(unsigned int) { return -1; }
    virtual int SendGetDeliveryDataCommand(unsigned int, unsigned int) { return -1; }
    virtual int SendControlDeliveryCommand(unsigned int, unsigned char, unsigned char, unsigned char) { return -1; }
    virtual int U2UCommandNetWorkStandbyOn() { return -1; }
    virtual bool IsCapabilitySupportWebRTC() { return false; }

    // Status and flags.
    VaskClientStatus GetConnectStatus() const { return m_nConnectStatus.load(); }
    // Moves to `status` when CVaskProjectionClientStatusRule allows it from
    // the current status; a refused change keeps the status, is logged as an
    // error and stops a debug build. With a projector, has it re-derive its
    // audio flag: on every call, also when the value does not change.
    // Returns the status after the call.
    VaskClientStatus SetConnectStatus(VaskClientStatus status);
    // A change the projector's messages steer (the session statuses): taken
    // as SetConnectStatus takes it while the session is up, and left out
    // when the session has ended or lost its connection meanwhile (Init,
    // Error, ReqReconnect, set by another thread): a message read just
    // before a loss must not bring the session back. False when left out.
    bool SteerSessionStatus(VaskClientStatus status);
    bool IsConnected() const;        // status 8 or 9
    bool IsVaskConnected() const;    // status 5, 8 or 9: the session is accepted
    bool CanSendToProjector() const; // status 9
    bool IsConnectFlag() const { return m_bConnectFlag.load(); }
    // 0 none, 1 disconnecting, 2 disconnect done.
    void SetDisconnectFlag(int flag);
    int GetDisconnectFlag() const { return m_nDisconnectFlag.load(); }
    bool IsNowDisconnecting() const { return m_nDisconnectFlag.load() >= 1; }
    bool IsExecutedDisconnect() const { return m_nDisconnectFlag.load() >= 2; }
    bool IsReqSendUpdateServerRandom() const { return m_bReqSendUpdateServerRandom.load(); }
    bool IsSupportedServerControl() const { return m_bSupportedServerControl.load(); }
    int GetApplicationType() const { return m_nApplicationType; }
    // The projector object's id; -1 without a projector.
    int GetProjectorID();
    ISessionProjector* GetProjector() const { return m_pProjector.load(); }
    ISessionProjectorManager* GetProjectorManager() const { return m_pProjectorManager.load(); }
    // The owners' faces of each generation; null without the owner or when
    // it is of the other generation.
    ISessionProjectorTRV* GetProjectorTRV();
    ISessionProjectorTRV10* GetProjectorTRV10();
    ISessionProjectorManagerTRV* GetProjectorManagerTRV();
    ISessionProjectorManagerTRV10* GetProjectorManagerTRV10();
    int GetDivideBytes() const { return m_nDivideBytes.load(); }
    int GetDivideSleep() const { return m_nDivideSleep.load(); }

private:
    struct StatusOutcome {
        VaskClientStatus status; // the status after the call
        bool taken;              // the requested change was made (or repeated)
        bool leftOut;            // the session was over: nothing was asked of the rule
    };
    StatusOutcome ChangeConnectStatus(VaskClientStatus status, bool onlyWhileSessionIsUp);

protected:
    CVaskProjectionClient() = default;

    std::atomic<VaskClientStatus> m_nConnectStatus{VaskClientStatus::Init};
    std::atomic<bool> m_bReqSendUpdateServerRandom{false};
    std::atomic<bool> m_bConnectFlag{false};
    std::atomic<int> m_nDisconnectFlag{0};
    std::atomic<ISessionProjector*> m_pProjector{nullptr};
    std::atomic<ISessionProjectorManager*> m_pProjectorManager{nullptr};
    std::atomic<bool> m_bSupportedServerControl{false};
    std::atomic<int> m_nDivideBytes{kDefaultDivideBytes};
    std::atomic<int> m_nDivideSleep{0};
    std::atomic<CPerformanceInfo*> m_pPerformanceInfo{nullptr};
    int m_nApplicationType = kApplicationTypeTRV10;
};
