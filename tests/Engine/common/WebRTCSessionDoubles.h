/*
 * Test doubles for the WebRTC signalling of the multi-user session client. ScriptedWebRTCWrapper
 * answers each call with a preset result and records the call names in order, along with the last
 * offer request and answer SDP. WebRTCController hands the client that wrapper and the audio flag,
 * and it collects error codes. WebRTCManager answers the WebRTC-use and projector-log queries from
 * public fields. Its SendWebRTCCmd runs one session step for a client: an offer only while the
 * client's send flag is set, then the three update and check calls. WebRTCProjector returns
 * settable projection-mode, partition and non-send values, and its setters also forward to the
 * base.
 */
#pragma once
// Doubles for the WebRTC signalling of the multi-user session client: a
// scripted WebRTC wrapper that records every call, and owners that answer
// the WebRTC and projector-log queries. The manager also runs the session
// step the multi-user manager runs for each client.
#include <mutex>
#include <string>
#include <vector>

#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/IWebRTCWrapper.h"
#include "MultiUserSessionOwners.h"

namespace lumora::test {

// The returned values and the offer text are public fields a test sets before a call. The call
// list is guarded by one mutex, so session threads and the test can touch it at the same time.
class ScriptedWebRTCWrapper : public IWebRTCWrapper {
public:
    int Init(_WEBRTC_INFO_INIT*) override { return Record("Init", 0); }
    int Uninit() override { return Record("Uninit", 0); }
    int CreateOfferSDP(_WEBRTC_INFO_CREATE_OFFER_SDP* info) override
    {
        std::lock_guard lock(m_mutex);
        // The request is kept as it arrived, before the offer text is written into it.
        lastOffer = *info;
        m_calls.push_back("CreateOfferSDP");
        // A negative createResult leaves strOfferSDP untouched, so a test can check that a failed
        // create yields no offer.
        if (createResult >= 0)
            info->strOfferSDP = offerText;
        return createResult;
    }
    int Start(_WEBRTC_INFO_START* info) override
    {
        std::lock_guard lock(m_mutex);
        // Keeps the answer SDP the client passed in, so a test can compare it with what the
        // projector sent.
        lastAnswer = info->strAnswerSDP;
        m_calls.push_back("Start");
        return startResult;
    }
    int Stop() override { return Record("Stop", 0); }

    std::vector<std::string> Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void ClearCalls()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

    int createResult = 0;
    int startResult = 0;
    std::string offerText = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n";
    _WEBRTC_INFO_CREATE_OFFER_SDP lastOffer;
    std::string lastAnswer;

private:
    int Record(const char* call, int result)
    {
        std::lock_guard lock(m_mutex);
        m_calls.emplace_back(call);
        return result;
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// The controller posts one WebRTC error notice (2, -461, projector -1) per
// NotifyWebRTCError; the double keeps the codes it was handed.
class WebRTCController : public RecordingSessionController {
public:
    IWebRTCWrapper* GetWebRTCWrapper() override { return wrapper; }
    bool IsWebRTCAudioTransfer() override { return audio; }
    void NotifyWebRTCError(int code) override { errorNotices.push_back(code); }

    IWebRTCWrapper* wrapper = nullptr;
    bool audio = false;
    std::vector<int> errorNotices;
};

class WebRTCManager : public MultiUserManager {
public:
    using MultiUserManager::MultiUserManager;

    bool GetIsUseWebRTC() override { return useWebRTC; }
    bool GetIsProjectorLogsSending() override { return logsSending; }
    unsigned char* GetRequestProjectorLogsExtParamData() override
    {
        // An empty query list reads as null with length 0. Otherwise the pointer stays valid until
        // logQueries is changed.
        return logQueries.empty() ? nullptr : logQueries.data();
    }
    int GetRequestProjectorLogsExtParamLength() override { return static_cast<int>(logQueries.size()); }

    // The manager's session step for one client.
    void SendWebRTCCmd(CVaskProjectionClientTRV10& client)
    {
        if (client.IsSendOfferSDP()) {
            client.SetIsSendOfferSDP(false);
            offerResults.push_back(client.SendWebRTCOfferSDP());
        }
        client.UpdateUseWebRTCFlg();
        client.UpdatePlayStateData();
        client.CheckReconnectWebRTCSetting();
    }

    bool useWebRTC = true;
    bool logsSending = false;
    std::vector<unsigned char> logQueries;
    std::vector<int> offerResults;
};

class WebRTCProjector : public MultiUserProjector {
public:
    using MultiUserProjector::MultiUserProjector;

    int GetProjectionMode(int* mode) override
    {
        *mode = projectionMode;
        return projectionModeResult;
    }
    int GetPicturePartition() override { return partition; }
    void SetPicturePartition(int value) override
    {
        // The base setter still runs, and the local copy is what GetPicturePartition returns
        // afterwards.
        MultiUserProjector::SetPicturePartition(value);
        partition = value;
    }
    bool IsNonSendPconData() override { return nonSendPconData; }
    void SetNonSendPconDataFlg(bool value) override
    {
        // Forwards to the base and keeps the value for IsNonSendPconData.
        MultiUserProjector::SetNonSendPconDataFlg(value);
        nonSendPconData = value;
    }

    int projectionMode = 2;
    int projectionModeResult = 0;
    int partition = 1;
    bool nonSendPconData = false;
};

} // namespace lumora::test
