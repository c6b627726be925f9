#pragma once
// The interface of the outside WebRTC library as the session clients and the
// projection controller reach it, and the records its offer and start calls
// take. The library's own loader implements it; the multi-user session
// client uses CreateOfferSDP, Start and Stop.
#include <string>

class CIPAddress;
struct _WEBRTC_INFO_INIT; // defined with the library's loader

// The request of the offer call; the library writes the offer text.
struct _WEBRTC_INFO_CREATE_OFFER_SDP {
    std::string strOfferSDP;             // output: the offer, no terminator counted
    int nWidth = 0;
    int nHeight = 0;
    int nBandwidth = -1;                 // kilobits per second
    bool bAudioEnabled = true;
    int nPerformance = 0;                // 1 at performance level 4
    int nPicturePartition = 1;
    int nDisplayID = -1;
    CIPAddress* pProjectorIPAddr = nullptr; // not owned
};

// The request of the start call: the projector's answer text.
struct _WEBRTC_INFO_START {
    std::string strAnswerSDP;
};

class IWebRTCWrapper {
public:
    virtual ~IWebRTCWrapper() {}

    virtual int Init(_WEBRTC_INFO_INIT* info) = 0;
    virtual int Uninit() = 0;
    // 0 when the offer text was written; negative on failure.
    virtual int CreateOfferSDP(_WEBRTC_INFO_CREATE_OFFER_SDP* info) = 0;
    virtual int Start(_WEBRTC_INFO_START* info) = 0;
    virtual int Stop() = 0;
    virtual int SetUseDisplayID(int) { return 0; }
    virtual int SetAudioEnabled(bool) { return 0; }
};
