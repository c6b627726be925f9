#pragma once
// What the test copies of the WebRTC media library record, reached through
// their extra entry point FakeWebRTC_State while they are loaded.
#include <cstdint>

#include "webrtc/WebRTCManager.h"

struct FakeWebRTCState {
    int initCalls = 0;
    int uninitCalls = 0;
    int offerCalls = 0;
    int startCalls = 0;
    int stopCalls = 0;
    int displayIdCalls = 0;
    int audioCalls = 0;
    _WEBRTC_INFO_INIT init{};
    unsigned char offerRecord[sizeof(_WEBRTC_INFO_CREATE_OFFER_SDP_MAC)]{};
    char offerAddress[64]{};
    char answer[512]{};
    int32_t lastDisplayId = 0;
    bool lastAudio = false;
    // Scripted behaviour.
    enum class Offer { Text, Unterminated, Refuse } offer = Offer::Text;
    char offerText[512]{};
    int32_t result = 0; // of Start, Stop, SetUseDisplayID, SetAudioEnabled; of a refused offer
    // Run inside SetAudioEnabled before it returns, to hold a call in flight.
    void (*duringAudioCall)(void* context) = nullptr;
    void* duringAudioCallContext = nullptr;
};

using FakeWebRTCStateFunction = FakeWebRTCState* (*)();
