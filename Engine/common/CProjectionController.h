#pragma once
// The projection controller as far as the projector objects and their
// managers use it: the notice funnel to the engine callback, the dongle link,
// the install-less flag, the initial projection status, the client
// identifier and the WebRTC sound choice. The controller's own set-up,
// parameter routing and components fill this class in later; until then the
// notice funnel passes every notice to the engine callback unchanged.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "Base/LumoraExport.h"
#include "Engine/Mac/CommonMac/CHttpCommunicationMgr.h"
#include "Engine/common/ProjectionControlRecords.h"
#include "Engine/common/SessionOwners.h"

class CMartenDongle;
struct _THUMBNAIL_TRANSFER_INFO;

class LUMORA_EXPORT CProjectionController : public ISessionController {
public:
    CProjectionController() = default;
    CProjectionController(const CProjectionController&) = delete;
    CProjectionController& operator=(const CProjectionController&) = delete;
    ~CProjectionController() override;

    // The engine callback and its context; null clears it.
    void SetEngineCallback(ProjectionEngineCallback callback, void* context);

    // The notice funnel: hands the notice to the engine callback and returns
    // its result; 0 when no callback is set.
    int CallbackMessage(int code, void* data, int size);

    // The dongle link of the dongle kinds; null otherwise. Not owned.
    CMartenDongle* GetMartenDongle() const { return m_pMartenDongle; }
    void SetMartenDongle(CMartenDongle* dongle) { m_pMartenDongle = dongle; }

    // Connect kind: 3 (USB dongle) and 4 (pseudo dongle) are the dongle kinds.
    void SetConnectKind(int kind) { m_nConnectKind = kind; }
    int GetConnectKind() const { return m_nConnectKind; }
    bool IsMartenMode() override;

    bool IsInstallLess() const { return m_bInstallLess; }
    void SetInstallLess(bool installLess) { m_bInstallLess = installLess; }

    // The projection status a projector takes when it is first allowed to
    // send: 1 or 2.
    int GetInitialProjectionStatus() const { return m_nInitialProjectionStatus; }
    void SetInitialProjectionStatus(int status) { m_nInitialProjectionStatus = status; }

    // The client identifier ("TQLS100"), at most 7 characters.
    void SetClientIdentifier(const char* identifier);
    void GetAppVersionInfo(char* version) override;

    // Sound over WebRTC: the projectors report whether any of them may send
    // sound; the WebRTC audio choice itself comes with the WebRTC wrapper.
    void UpdateWebRTCAudioTransferPj(bool canSendAudio) { m_bAudioTransferPj = canSendAudio; }
    bool GetWebRTCAudioTransferPj() const { return m_bAudioTransferPj; }
    bool IsWebRTCAudioTransfer() override { return false; }
    void NotifyWebRTCError(int) override {}
    IWebRTCWrapper* GetWebRTCWrapper() override { return nullptr; }

    // The thumbnail request of the multi-user manager for the picture side;
    // null turns the transfer off. Accepted (0) until the attach manager
    // takes it.
    int SetTransferThumbnailInfo(_THUMBNAIL_TRANSFER_INFO*) { return 0; }

    // Queue a gzip-compressed projector log for upload (kind 0; sub-kind 0
    // status, 2 configuration; the uploader copies the data). 0, or -1002
    // when the uploader refuses the item. Virtual so that tests can record
    // what reaches them.
    virtual int SendProjectorStatusLog(unsigned char* data, int length);
    virtual int SendProjectorConfigLog(unsigned char* data, int length);
    CHttpCommunicationMgr& GetHttpCommunicationMgr() { return m_cHttpCommunicationMgr; }

    // The projector manager that hears of sleep; null for none. Not owned.
    void SetProjectorManager(ISessionProjectorManager* manager) { m_pProjectorManager = manager; }
    ISessionProjectorManager* GetProjectorManager() const { return m_pProjectorManager; }

    // The sleep monitor: a thread that tells the projector manager when the
    // computer is about to sleep. One per controller; a failed registration
    // ends the thread and leaves the run flag set until the next stop.
    void StartSleepMonitorMac();
    void StopSleepMonitorMac();
    bool IsSleepMonitorRunning() const { return m_bSleepMonitor.load(); }
    // The will-sleep message.
    static constexpr unsigned int kMessageSystemWillSleep = 0xE0000280;
    // context: the controller; only the will-sleep message is acted on.
    static void PowerCallback(void* context, unsigned int service, unsigned int messageType, void* argument);

private:
    int QueueProjectorLog(int32_t subKind, unsigned char* data, int length);
    void SleepMonitor();

    std::atomic<bool> m_bSleepMonitor{false};
    std::thread m_sleepMonitorThread;
    std::atomic<ISessionProjectorManager*> m_pProjectorManager{nullptr};
    std::mutex m_callbackMutex; // the callback pair is read by session threads
    ProjectionEngineCallback m_pCallback = nullptr;
    void* m_pCallbackContext = nullptr;
    int m_nConnectKind = 0;
    bool m_bInstallLess = false;
    int m_nInitialProjectionStatus = 1;
    char m_szClientIdentifier[8] = {};
    CMartenDongle* m_pMartenDongle = nullptr;
    std::atomic<bool> m_bAudioTransferPj{false};
    CHttpCommunicationMgr m_cHttpCommunicationMgr;
};
