#pragma once
// The C interface of the WebRTC media library libWebRTCManager.so: the records
// it receives and hands back, and a function-pointer type for each of its
// seven entry points. The engine binds the entry points by name at run time;
// the library exports nothing else.
#include <cstddef>
#include <cstdint>

extern "C" {

// Handed to the callback on the library's own thread when the library sees an
// error of its own (bus error, ICE or DTLS failure).
struct _WEBRTC_INFO_CALLBACK {
    int32_t nError;     // one of the kWebRTCError values below
    int32_t nDetail;    // a GStreamer error code or state value, else 0
    char szText[256];   // a short description, zero-terminated
};

typedef int32_t (*WEBRTC_CALLBACK)(void* context, _WEBRTC_INFO_CALLBACK* info);

struct _WEBRTC_INFO_INIT {
    WEBRTC_CALLBACK pCallback;
    void* pContext;
};

// The offer request as the library receives it.
struct _WEBRTC_INFO_CREATE_OFFER_SDP_MAC {
    char szOfferSDP[8192];         // output: the offer, zero-terminated
    int32_t nWidth;                // 0 keeps the source width
    int32_t nHeight;               // 0 keeps the source height
    int32_t nBandwidth;            // kilobits (1024 bits) per second; <= 0 automatic
    uint8_t bAudioEnabled;         // the latest WebRTC_SetAudioEnabled since Init wins over it
    int32_t nPerformance;          // 1 favours quality
    int32_t nPicturePartition;
    int32_t nScaleFactor;
    int32_t nDisplayID;
    const char* pszProjectorIPAddr; // zero-terminated text
};

static_assert(offsetof(_WEBRTC_INFO_CREATE_OFFER_SDP_MAC, szOfferSDP) == 0);
static_assert(offsetof(_WEBRTC_INFO_CREATE_OFFER_SDP_MAC, nWidth) == 8192);
static_assert(offsetof(_WEBRTC_INFO_CREATE_OFFER_SDP_MAC, nHeight) == 8196);
static_assert(offsetof(_WEBRTC_INFO_CREATE_OFFER_SDP_MAC, nBandwidth) == 8200);
static_assert(offsetof(_WEBRTC_INFO_CREATE_OFFER_SDP_MAC, bAudioEnabled) == 8204);
static_assert(offsetof(_WEBRTC_INFO_CREATE_OFFER_SDP_MAC, nPerformance) == 8208);
static_assert(offsetof(_WEBRTC_INFO_CREATE_OFFER_SDP_MAC, nPicturePartition) == 8212);
static_assert(offsetof(_WEBRTC_INFO_CREATE_OFFER_SDP_MAC, nScaleFactor) == 8216);
static_assert(offsetof(_WEBRTC_INFO_CREATE_OFFER_SDP_MAC, nDisplayID) == 8220);
static_assert(offsetof(_WEBRTC_INFO_CREATE_OFFER_SDP_MAC, pszProjectorIPAddr) == 8224);
static_assert(sizeof(_WEBRTC_INFO_CREATE_OFFER_SDP_MAC) == 8232);

// The answer as the library receives it.
struct _WEBRTC_INFO_START_MAC {
    const char* pszAnswerSDP; // zero-terminated
};

typedef int32_t (*PFN_WebRTC_Init)(_WEBRTC_INFO_INIT* info);
typedef int32_t (*PFN_WebRTC_Uninit)();
typedef int32_t (*PFN_WebRTC_CreateOfferSDP)(_WEBRTC_INFO_CREATE_OFFER_SDP_MAC* info);
typedef int32_t (*PFN_WebRTC_Start)(_WEBRTC_INFO_START_MAC* info);
typedef int32_t (*PFN_WebRTC_Stop)();
typedef int32_t (*PFN_WebRTC_SetUseDisplayID)(int32_t displayID);
typedef int32_t (*PFN_WebRTC_SetAudioEnabled)(bool enabled);

} // extern "C"

// Error values of _WEBRTC_INFO_CALLBACK::nError.
inline constexpr int32_t kWebRTCErrorPipeline = 1;     // an error message on the pipeline's bus
inline constexpr int32_t kWebRTCErrorIceFailed = 2;    // ICE connection state failed
inline constexpr int32_t kWebRTCErrorDtlsFailed = 3;   // DTLS transport state failed

// Results of the library's entry points (0 is success).
inline constexpr int32_t kWebRTCResultNotInitialised = -1;
inline constexpr int32_t kWebRTCResultBadArgument = -2;
inline constexpr int32_t kWebRTCResultPipeline = -3;   // an element is missing or will not play
inline constexpr int32_t kWebRTCResultTimeout = -4;    // the offer or ICE gathering did not complete
inline constexpr int32_t kWebRTCResultTooLong = -5;    // the offer does not fit its buffer
inline constexpr int32_t kWebRTCResultNoSession = -6;  // Start without an offer
inline constexpr int32_t kWebRTCResultBadAnswer = -7;  // the answer is not an SDP answer
