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

#include "Base/LumoraExport.h"
#include "Engine/common/SessionOwners.h"

class CHttpCommunicationMgr;
class CMartenDongle;
struct _THUMBNAIL_TRANSFER_INFO;

// The engine's notice receiver: context, notice code, data and its size.
using ProjectionEngineCallback = int32_t (*)(void* context, int code, void* data, int size);

class LUMORA_EXPORT CProjectionController : public ISessionController {
public:
    CProjectionController() = default;
    CProjectionController(const CProjectionController&) = delete;
    CProjectionController& operator=(const CProjectionController&) = delete;
    ~CProjectionController() override = default;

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

    // The log uploader the projector logs are queued on; not owned.
    void SetHttpCommunicationMgr(CHttpCommunicationMgr* uploader) { m_pHttpCommunicationMgr = uploader; }
    // Queues a projector status (configuration) log for upload: 0, or -1002
    // when the uploader refuses the item or there is none.
    int SendProjectorStatusLog(unsigned char* data, int length);
    int SendProjectorConfigLog(unsigned char* data, int length);

private:
    std::mutex m_callbackMutex; // the callback pair is read by session threads
    ProjectionEngineCallback m_pCallback = nullptr;
    void* m_pCallbackContext = nullptr;
    int m_nConnectKind = 0;
    bool m_bInstallLess = false;
    int m_nInitialProjectionStatus = 1;
    char m_szClientIdentifier[8] = {};
    CMartenDongle* m_pMartenDongle = nullptr;
    std::atomic<bool> m_bAudioTransferPj{false};
    std::atomic<CHttpCommunicationMgr*> m_pHttpCommunicationMgr{nullptr};

    int QueueProjectorLog(int subKind, unsigned char* data, int length);
};
