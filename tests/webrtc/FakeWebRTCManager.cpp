// A stand-in for libWebRTCManager.so: records every call and the bytes of the
// records it gets. Built once complete and once without
// WebRTC_SetUseDisplayID.
#include "FakeWebRTCManager.h"

#include <cstring>

namespace {
// Each loaded copy of the library has one state, which tests read and script through
// FakeWebRTC_State.
FakeWebRTCState g_state;
}

// C linkage and default visibility make each function findable by its plain name with dlsym.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT FakeWebRTCState* FakeWebRTC_State() { return &g_state; }

FAKE_EXPORT int32_t WebRTC_Init(_WEBRTC_INFO_INIT* info)
{
    ++g_state.initCalls;
    if (info)
        g_state.init = *info;
    return 0;
}

FAKE_EXPORT int32_t WebRTC_Uninit()
{
    ++g_state.uninitCalls;
    return 0;
}

FAKE_EXPORT int32_t WebRTC_CreateOfferSDP(_WEBRTC_INFO_CREATE_OFFER_SDP_MAC* info)
{
    ++g_state.offerCalls;
    // The raw bytes of the caller's record are kept before the offer text is written into it.
    std::memcpy(g_state.offerRecord, info, sizeof *info);
    if (info->pszProjectorIPAddr)
        std::strncpy(g_state.offerAddress, info->pszProjectorIPAddr, sizeof g_state.offerAddress - 1);
    switch (g_state.offer) {
    case FakeWebRTCState::Offer::Text:
        std::strcpy(info->szOfferSDP, g_state.offerText);
        return 0;
    case FakeWebRTCState::Offer::Unterminated:
        // Fills the whole buffer with no terminating zero, to test how the caller bounds its read.
        std::memset(info->szOfferSDP, 'v', sizeof info->szOfferSDP);
        return 0;
    case FakeWebRTCState::Offer::Refuse:
        std::strcpy(info->szOfferSDP, "refused");
        return g_state.result;
    }
    return 0;
}

FAKE_EXPORT int32_t WebRTC_Start(_WEBRTC_INFO_START_MAC* info)
{
    ++g_state.startCalls;
    if (info && info->pszAnswerSDP)
        std::strncpy(g_state.answer, info->pszAnswerSDP, sizeof g_state.answer - 1);
    return g_state.result;
}

FAKE_EXPORT int32_t WebRTC_Stop()
{
    ++g_state.stopCalls;
    return g_state.result;
}

#ifndef FAKE_WEBRTC_WITHOUT_DISPLAY_ID
FAKE_EXPORT int32_t WebRTC_SetUseDisplayID(int32_t displayID)
{
    ++g_state.displayIdCalls;
    g_state.lastDisplayId = displayID;
    return g_state.result;
}
#endif

FAKE_EXPORT int32_t WebRTC_SetAudioEnabled(bool enabled)
{
    ++g_state.audioCalls;
    g_state.lastAudio = enabled;
    // The hook runs while the call is still in progress, so a test can act before SetAudioEnabled
    // returns.
    if (g_state.duringAudioCall)
        g_state.duringAudioCall(g_state.duringAudioCallContext);
    return g_state.result;
}
