#pragma once
/* Fixed facts of the virtual loopback device, shared by the plug-in, its test
 * host and the capture side that finds the device by its UID. */
#include "HostInterface/AudioServerPlugIn.h"

enum {
    kObjectID_PlugIn = 1,
    kObjectID_Device = 2,
    kObjectID_Stream_Input = 3,
    kObjectID_Stream_Output = 4,
    kObjectID_Mute_Output_Master = 5,
};

#define kPlugIn_BundleID "com.corvane.audio.plugin.CorvaneProjectionAudio"
#define kDevice_UID "com.corvane.audio.plugin.CorvaneProjectionAudio.Device_UID"
#define kDevice_ModelUID "com.corvane.audio.plugin.CorvaneProjectionAudio.Device_ModelUID"
#define kPlugIn_FactoryName "ZKAudio_Create"
/* Host storage key read at initialisation; the plug-in never writes it. */
#define kPlugIn_BoxAcquiredKey "box acquired"

enum {
    kDevice_ZeroTimeStampPeriod = 16384,   /* frames per zero-time-stamp period */
    kDevice_RingBufferFrames = 131072,     /* loopback store, about 2.97 s at 44.1 kHz */
    kDevice_BytesPerFrame = 8,             /* two 32-bit channels */
    kDevice_ChannelsPerFrame = 2,
};

#define kDevice_DefaultSampleRate 44100.0
#define kDevice_AlternateSampleRate 48000.0
