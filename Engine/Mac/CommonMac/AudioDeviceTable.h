#pragma once
// Fixed facts of the audio devices the controller switches to: the dongle's
// own audio device, and where the driver counts as installed per
// application type. The virtual device's UID is kDevice_UID of
// AudioDriver/AudioDeviceConstants.h.

// The dongle's audio device, found by its name.
#define kDongleAudioDeviceName "Corvane Velacast Audio"

struct AudioDriverInstallPaths {
    int appType;
    const char* paths[2]; // installed when either exists; null ends
};

// Application type 3 is this system's: its driver counts as installed when
// the audio server answers (the path stays for reference).
inline constexpr AudioDriverInstallPaths kAudioDriverInstallTable[] = {
    {0, {"/System/Library/Extensions/CORVANEProjectorAudio.kext", "/Library/Extensions/CORVANEProjectorAudio.kext"}},
    {2, {"/System/Library/Extensions/KDL_UDAU.kext", "/Library/Extensions/KDL_UDAU.kext"}},
    {3, {"/Library/Audio/Plug-Ins/HAL/CorvaneProjectionAudio.driver", nullptr}},
};
inline constexpr int kAudioDriverServerAppType = 3;
