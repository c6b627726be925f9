#pragma once
// The facade's parameter values and its block helper.
#include "Engine/common/ProjectionControlRecords.h"

// The named parameter ids (PARAM_ENCRYPTEDCOMMUNICATION, PARAM_AUDIOTRANSFER,
// PARAM_PERFORMANCE, PARAM_SCREENDIVSION, PARAM_AUDIODRIVER,
// PARAM_USE_FORWARD_COORDINATES_VIA_NETWORK, PARAM_BAND_CONTROL,
// PARAM_USE_WEBRTC, PARAM_SCREEN_SHARING_ON_CONNECT) come with the record.

// The audio driver states of PARAM_AUDIODRIVER.
constexpr int kAudioDriverReady = 0;
constexpr int kAudioDriverNotInstalled = 1;
constexpr int kAudioDriverNotLoaded = 2;

// The engine's network-environment commands.
constexpr int kNetworkEnvUninit = 0;
constexpr int kNetworkEnvInit = 1;

inline TRVENGINE_PARAMINFO_COMMONDATA MakeParamBlock(int id, int value)
{
    TRVENGINE_PARAMINFO_COMMONDATA block{};
    block.nSize = sizeof block;
    block.nParamID = id;
    block.nProjectorID = -1; // every projector
    block.nData = value;
    return block;
}
