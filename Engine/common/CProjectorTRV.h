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

class LUMORA_EXPORT CProjectorTRV : public CProjectorNetwork, public ISessionProjectorTRV {
public:
    // The pause after a failed send, on CToolMac time.
    static constexpr unsigned int kSendErrorPauseMs = 1000;
    static constexpr int kCauseNegativeSend = 11;
    static constexpr int kPlaceMovieNetwork = 97;
    static constexpr int kSendTimeSlot = 3;
    // Sub-code of the movie-sending notice: the reconnect ended.
    static constexpr uint32_t kMovieReconnectEnded = 2;
    static constexpr int kMovieNoticeSize = 16;

    explicit CProjectorTRV(CProjectorManager* manager);
    ~CProjectorTRV() override;
    CProjectorTRV(const CProjectorTRV&) = delete;
    CProjectorTRV& operator=(const CProjectorTRV&) = delete;

    // Overridden virtual operations of CProjector, in their slot order.
    int StartProjection() override;
    int StopProjection() override;
    int SendPictureData(CEncodeChunkList* frame) override;
    int SendAudioData(CMemList* blocks) override;
    int NotifyMovieSendingError(int error) override;
    int CallbackMessage(int code, void* data, int size) override;
    bool GetNewUpdateCanAudioSendingFlg() override;
    // Added: whether a data-channel failure is to be reported.
    virtual bool VerifyPconError(bool audio);

    bool IsStopProjectionRan() const { return m_bStopProjectionRan.load(); }
    CVaskProjectionClientTRV* GetVaskProjectionClientTRV();
    CProjectorManagerTRV* GetProjectorManagerTRV();

    // ISessionProjector: this projector answers the older generation's
    // queries.
    ISessionProjectorTRV* GetProjectorTRV() override { return this; }

    // ISessionProjectorTRV.
    int GetAudioRAW_Frequency() override { return CProjectorNetwork::GetAudioRAW_Frequency(); }
    int GetAudioRAW_Quantize() override { return CProjectorNetwork::GetAudioRAW_Quantize(); }
    int GetAudioRAW_Channel() override { return CProjectorNetwork::GetAudioRAW_Channel(); }
    int GetMinimumSettingImageWidth(int pictures) override
    {
        return CProjectorNetwork::GetMinimumSettingImageWidth(pictures);
    }
    int GetMinimumSettingImageHeight(int pictures) override
    {
        return CProjectorNetwork::GetMinimumSettingImageHeight(pictures);
    }
    unsigned char GetClientResolution() override { return CProjectorNetwork::GetClientResolution(); }
    bool GetClientResolutionSize(unsigned char id, int* width, int* height) override
    {
        return CProjectorNetwork::GetClientResolutionSize(id, width, height);
    }
    int GetClientResolutionStatus() override { return CProjectorNetwork::GetClientResolutionStatus(); }
    void SetWaitReconnect(bool wait, int value1, int value2) override
    {
        CProjectorNetwork::SetWaitReconnect(wait, value1, value2);
    }
    void ReceiveServerControl(int state) override { CProjectorNetwork::ReceiveServerControl(state); }
    int SetProjectionMode(int mode) override { return CProjectorNetwork::SetProjectionMode(mode); }

private:
    // Posts the error notice (2, -406, place, cause) through the session
    // client.
    void PostError(int place, int cause);

    std::atomic<bool> m_bStopProjectionRan{false};
};
