#pragma once
// The projector object of the older single-user generation: sending pictures
// and sound with this generation's failure rule (a pause of 1000 ms on the
// sending thread, then the error notice; no reconnect wait), the movie
// network error, its reactions to session notices, the audio permission
// (live mode only) and a stop that makes the next start a no-op.
//
// Its session client is a CVaskProjectionClientTRV and its manager a
// CProjectorManagerTRV; the session client reaches it through
// ISessionProjectorTRV.
#include <atomic>

#include "Engine/common/CProjectorNetwork.h"
#include "Engine/common/ProjectionServerOwners.h"

class CProjectorManagerTRV;
class CVaskProjectionClientTRV;

class LUMORA_EXPORT CProjectorTRV : public CProjectorNetworkSession<CProjectorTRV, ISessionProjectorTRV> {
public:
    // The log names of the operations the shared steps run for it.
    static constexpr OperationLogNames kLogNames{L"CProjectorTRV::SendPictureData", L"CProjectorTRV::SendAudioData",
                                                L"CProjectorTRV::CallbackMessage"};
    // The pause after a failed send, on CToolMac time.
    static constexpr unsigned int kSendErrorPauseMs = 1000;
    static constexpr int kPlaceMovieNetwork = 97;
    // Sub-code of the movie-sending notice: the reconnect ended.
    static constexpr uint32_t kMovieReconnectEnded = 2;
    static constexpr int kMovieNoticeSize = 16;

    explicit CProjectorTRV(CProjectorManager* manager) : CProjectorNetworkSession(manager) {}
    ~CProjectorTRV() override;
    CProjectorTRV(const CProjectorTRV&) = delete;
    CProjectorTRV& operator=(const CProjectorTRV&) = delete;

    // Overridden virtual operations of CProjector, in their slot order.
    int StartProjection() override;
    int StopProjection() override;
    int NotifyMovieSendingError(int error) override;
    bool GetNewUpdateCanAudioSendingFlg() override;
    bool VerifyPconError(bool audio) override;

    bool IsStopProjectionRan() const { return m_bStopProjectionRan.load(); }
    CVaskProjectionClientTRV* GetVaskProjectionClientTRV();
    CProjectorManagerTRV* GetProjectorManagerTRV();

    // ISessionProjector: this projector answers the older generation's
    // queries.
    ISessionProjectorTRV* GetProjectorTRV() override { return this; }

protected:
    // This generation pauses the sending thread after a reported failure.
    void PauseAfterFailedSend() override;
    // A reconnect tells the manager that the movie may be sent again.
    void OnSessionNoticeAccepted(int code, const wchar_t* logName) override;

private:
    std::atomic<bool> m_bStopProjectionRan{false};
};
