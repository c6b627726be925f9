/*
 * Declares the records, constants and function tables exchanged between the audio server host and
 * this driver plug-in. The host obtains the driver from the factory and calls it through
 * AudioServerPlugInDriverRef, a pointer to a pointer to the function table. The driver receives an
 * AudioServerPlugInHostRef whose callbacks report property changes and reach persistent storage.
 * Properties are addressed by selector, scope and element, most of them four-character codes built
 * with AUDIO_FOUR_CC. Property values travel as raw bytes whose layouts the static_asserts pin
 * down.
 */
#pragma once
/*
 * The interface between the system audio server (the host) and an audio
 * driver plug-in: object ids, property addresses and their four-character
 * codes, stream formats, the driver's interface table and the host's
 * callbacks. Written for this plug-in and its test host; records that cross
 * the library boundary have fixed layouts, checked below.
 */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "AudioPlatform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Packs four characters big-endian, the first in the top byte: ('a','o','b','j') gives 0x616F626A.
   The cast through uint8_t keeps a signed char from sign-extending into the upper bits. */
#define AUDIO_FOUR_CC(a, b, c, d) \
    ((uint32_t)(uint8_t)(a) << 24 | (uint32_t)(uint8_t)(b) << 16 | (uint32_t)(uint8_t)(c) << 8 | (uint32_t)(uint8_t)(d))

/* Fixed-width aliases, so the records have the same sizes on both sides of the library boundary. */
typedef int32_t OSStatus;
typedef int32_t HRESULT;
typedef uint8_t Boolean;
typedef uint32_t AudioObjectID;
typedef uint32_t AudioClassID;
typedef uint32_t AudioObjectPropertySelector;
typedef uint32_t AudioObjectPropertyScope;
typedef uint32_t AudioObjectPropertyElement;
typedef int32_t ProcessID;

/* ---- Status codes ---------------------------------------------------------- */

enum {
    /* Zero is success. The errors are four-character codes read as signed 32-bit values, e.g.
       ('!','o','b','j') is 0x216F626A, which is positive because '!' is 0x21. */
    kAudioHardwareNoError = 0,
    kAudioHardwareBadObjectError = (int32_t)AUDIO_FOUR_CC('!', 'o', 'b', 'j'),
    kAudioHardwareIllegalOperationError = (int32_t)AUDIO_FOUR_CC('n', 'o', 'p', 'e'),
    kAudioHardwareUnknownPropertyError = (int32_t)AUDIO_FOUR_CC('w', 'h', 'o', '?'),
    kAudioHardwareBadPropertySizeError = (int32_t)AUDIO_FOUR_CC('!', 's', 'i', 'z'),
    kAudioDeviceUnsupportedFormatError = (int32_t)AUDIO_FOUR_CC('!', 'd', 'a', 't'),
    kAudioHardwareUnsupportedOperationError = (int32_t)AUDIO_FOUR_CC('u', 'n', 'o', 'p'),
};
/* HRESULT failure code; its set high bit makes it negative once cast. */
#define E_NOINTERFACE ((HRESULT)0x80000004u)

/* ---- Objects and classes --------------------------------------------------- */

enum {
    /* Object id zero is reserved as unknown; the class IDs are four-character codes. */
    kAudioObjectUnknown = 0,
    kAudioObjectClassID = AUDIO_FOUR_CC('a', 'o', 'b', 'j'),
    kAudioPlugInClassID = AUDIO_FOUR_CC('a', 'p', 'l', 'g'),
    kAudioDeviceClassID = AUDIO_FOUR_CC('a', 'd', 'e', 'v'),
    kAudioStreamClassID = AUDIO_FOUR_CC('a', 's', 't', 'r'),
    kAudioBooleanControlClassID = AUDIO_FOUR_CC('t', 'o', 'g', 'l'),
    kAudioMuteControlClassID = AUDIO_FOUR_CC('m', 'u', 't', 'e'),
};

/* ---- Property addresses ---------------------------------------------------- */

typedef struct AudioObjectPropertyAddress {
    /* Selects the property. The scope picks global, input, output or play-through, and the element
       picks the part of the object addressed. */
    AudioObjectPropertySelector mSelector;
    AudioObjectPropertyScope mScope;
    AudioObjectPropertyElement mElement;
} AudioObjectPropertyAddress;

enum {
    kAudioObjectPropertyScopeGlobal = AUDIO_FOUR_CC('g', 'l', 'o', 'b'),
    kAudioObjectPropertyScopeInput = AUDIO_FOUR_CC('i', 'n', 'p', 't'),
    kAudioObjectPropertyScopeOutput = AUDIO_FOUR_CC('o', 'u', 't', 'p'),
    kAudioObjectPropertyScopePlayThrough = AUDIO_FOUR_CC('p', 't', 'r', 'u'),
    /* Element 0 addresses the object as a whole. */
    kAudioObjectPropertyElementMaster = 0,
};

enum {
    /* every object */
    kAudioObjectPropertyBaseClass = AUDIO_FOUR_CC('b', 'c', 'l', 's'),
    kAudioObjectPropertyClass = AUDIO_FOUR_CC('c', 'l', 'a', 's'),
    kAudioObjectPropertyOwner = AUDIO_FOUR_CC('s', 't', 'd', 'v'),
    kAudioObjectPropertyName = AUDIO_FOUR_CC('l', 'n', 'a', 'm'),
    kAudioObjectPropertyManufacturer = AUDIO_FOUR_CC('l', 'm', 'a', 'k'),
    kAudioObjectPropertyOwnedObjects = AUDIO_FOUR_CC('o', 'w', 'n', 'd'),
    kAudioObjectPropertyControlList = AUDIO_FOUR_CC('c', 't', 'r', 'l'),
    /* plug-in */
    kAudioPlugInPropertyDeviceList = AUDIO_FOUR_CC('d', 'e', 'v', '#'),
    kAudioPlugInPropertyTranslateUIDToDevice = AUDIO_FOUR_CC('u', 'i', 'd', 'd'),
    kAudioPlugInPropertyResourceBundle = AUDIO_FOUR_CC('r', 's', 'r', 'c'),
    /* device */
    kAudioDevicePropertyDeviceUID = AUDIO_FOUR_CC('u', 'i', 'd', ' '),
    kAudioDevicePropertyModelUID = AUDIO_FOUR_CC('m', 'u', 'i', 'd'),
    kAudioDevicePropertyTransportType = AUDIO_FOUR_CC('t', 'r', 'a', 'n'),
    kAudioDevicePropertyRelatedDevices = AUDIO_FOUR_CC('a', 'k', 'i', 'n'),
    kAudioDevicePropertyClockDomain = AUDIO_FOUR_CC('c', 'l', 'k', 'd'),
    kAudioDevicePropertyDeviceIsAlive = AUDIO_FOUR_CC('l', 'i', 'v', 'n'),
    kAudioDevicePropertyDeviceIsRunning = AUDIO_FOUR_CC('g', 'o', 'i', 'n'),
    kAudioDevicePropertyDeviceCanBeDefaultDevice = AUDIO_FOUR_CC('d', 'f', 'l', 't'),
    kAudioDevicePropertyDeviceCanBeDefaultSystemDevice = AUDIO_FOUR_CC('s', 'f', 'l', 't'),
    /* Has the same code as kAudioStreamPropertyLatency, so only the object being asked tells the
       two apart. */
    kAudioDevicePropertyLatency = AUDIO_FOUR_CC('l', 't', 'n', 'c'),
    kAudioDevicePropertySafetyOffset = AUDIO_FOUR_CC('s', 'a', 'f', 't'),
    kAudioDevicePropertyStreams = AUDIO_FOUR_CC('s', 't', 'm', '#'),
    kAudioDevicePropertyNominalSampleRate = AUDIO_FOUR_CC('n', 's', 'r', 't'),
    kAudioDevicePropertyAvailableNominalSampleRates = AUDIO_FOUR_CC('n', 's', 'r', '#'),
    kAudioDevicePropertyIsHidden = AUDIO_FOUR_CC('h', 'i', 'd', 'n'),
    kAudioDevicePropertyPreferredChannelsForStereo = AUDIO_FOUR_CC('d', 'c', 'h', '2'),
    kAudioDevicePropertyPreferredChannelLayout = AUDIO_FOUR_CC('s', 'r', 'n', 'd'),
    kAudioDevicePropertyZeroTimeStampPeriod = AUDIO_FOUR_CC('r', 'i', 'n', 'g'),
    /* stream */
    kAudioStreamPropertyIsActive = AUDIO_FOUR_CC('s', 'a', 'c', 't'),
    kAudioStreamPropertyDirection = AUDIO_FOUR_CC('s', 'd', 'i', 'r'),
    kAudioStreamPropertyTerminalType = AUDIO_FOUR_CC('t', 'e', 'r', 'm'),
    kAudioStreamPropertyStartingChannel = AUDIO_FOUR_CC('s', 'c', 'h', 'n'),
    kAudioStreamPropertyLatency = AUDIO_FOUR_CC('l', 't', 'n', 'c'),
    kAudioStreamPropertyVirtualFormat = AUDIO_FOUR_CC('s', 'f', 'm', 't'),
    kAudioStreamPropertyPhysicalFormat = AUDIO_FOUR_CC('p', 'f', 't', ' '),
    kAudioStreamPropertyAvailableVirtualFormats = AUDIO_FOUR_CC('s', 'f', 'm', 'a'),
    kAudioStreamPropertyAvailablePhysicalFormats = AUDIO_FOUR_CC('p', 'f', 't', 'a'),
    /* controls */
    kAudioControlPropertyScope = AUDIO_FOUR_CC('c', 's', 'c', 'p'),
    kAudioControlPropertyElement = AUDIO_FOUR_CC('c', 'e', 'l', 'm'),
    kAudioBooleanControlPropertyValue = AUDIO_FOUR_CC('b', 'c', 'v', 'l'),
};

enum {
    /* Values for the transport type and stream terminal type properties. */
    kAudioDeviceTransportTypeVirtual = AUDIO_FOUR_CC('v', 'i', 'r', 't'),
    kAudioStreamTerminalTypeMicrophone = AUDIO_FOUR_CC('m', 'i', 'c', 'r'),
    kAudioStreamTerminalTypeSpeaker = AUDIO_FOUR_CC('s', 'p', 'k', 'r'),
};

/* ---- Stream formats and channel layouts ------------------------------------ */

enum {
    kAudioFormatLinearPCM = AUDIO_FOUR_CC('l', 'p', 'c', 'm'),
    /* Bit flags OR-ed into mFormatFlags; packed float without the big-endian bit is 1 | 8 = 9. */
    kAudioFormatFlagIsFloat = 1u,
    kAudioFormatFlagIsBigEndian = 2u,
    kAudioFormatFlagIsSignedInteger = 4u,
    kAudioFormatFlagIsPacked = 8u,
};

/* A pair of doubles bounding a value, such as the sample-rate range in
   AudioStreamRangedDescription. */
typedef struct AudioValueRange {
    double mMinimum;
    double mMaximum;
} AudioValueRange;

/* For the device's two 32-bit channels, mBytesPerFrame is 8, mChannelsPerFrame 2 and
   mBitsPerChannel 32. With one frame per packet, mBytesPerPacket is also 8. */
typedef struct AudioStreamBasicDescription {
    double mSampleRate;
    uint32_t mFormatID;
    uint32_t mFormatFlags;
    uint32_t mBytesPerPacket;
    uint32_t mFramesPerPacket;
    uint32_t mBytesPerFrame;
    uint32_t mChannelsPerFrame;
    uint32_t mBitsPerChannel;
    /* Fills the last four bytes explicitly, so the record is 40 bytes with no hidden padding: 8 +
       8 × 4. */
    uint32_t mReserved;
} AudioStreamBasicDescription;

/* A format plus the sample rates it accepts: 40 + 16 = 56 bytes. */
typedef struct AudioStreamRangedDescription {
    AudioStreamBasicDescription mFormat;
    AudioValueRange mSampleRateRange;
} AudioStreamRangedDescription;

enum {
    /* Tag 0 means the layout is spelled out by its channel descriptions; the left and right labels
       are 1 and 2. */
    kAudioChannelLayoutTag_UseChannelDescriptions = 0,
    kAudioChannelLabel_Left = 1,
    kAudioChannelLabel_Right = 2,
};

typedef struct AudioChannelDescription {
    uint32_t mChannelLabel;
    uint32_t mChannelFlags;
    /* Three floats, making each description 4 + 4 + 12 = 20 bytes. */
    float mCoordinates[3];
} AudioChannelDescription;

/* A channel layout with exactly two channel descriptions. */
typedef struct AudioChannelLayoutStereo {
    uint32_t mChannelLayoutTag;
    uint32_t mChannelBitmap;
    /* Must be 2 to match the fixed array below; the record is 12 + 2 × 20 = 52 bytes. */
    uint32_t mNumberChannelDescriptions;
    AudioChannelDescription mChannelDescriptions[2];
} AudioChannelLayoutStereo;

/* ---- IO ---------------------------------------------------------------------- */

typedef struct AudioTimeStamp {
    double mSampleTime;
    uint64_t mHostTime;
    double mRateScalar;
    uint64_t mWordClockTime;
    /* SMPTE time kept as 24 opaque bytes, holding the record at 4 × 8 + 24 + 4 + 4 = 64 bytes. */
    uint8_t mSMPTETime[24];
    uint32_t mFlags;
    uint32_t mReserved;
} AudioTimeStamp;

/* Per-cycle timing passed to BeginIOOperation, DoIOOperation and EndIOOperation. */
typedef struct AudioServerPlugInIOCycleInfo {
    uint64_t mIOCycleCounter;
    uint32_t mNominalIOBufferFrameSize;
    /* Pads after the 32-bit frame size so the timestamps start at offset 16. */
    uint32_t mReserved;
    AudioTimeStamp mInputTime;
    AudioTimeStamp mOutputTime;
    AudioTimeStamp mDeviceTime;
    AudioTimeStamp mCurrentTime;
    /* Host ticks per frame; with nanosecond ticks at 44.1 kHz this is 1e9 / 44100 ≈ 22675.7. */
    double mMainHostTicksPerFrame;
    double mDeviceHostTicksPerFrame;
} AudioServerPlugInIOCycleInfo;

/* Operation codes given to WillDoIOOperation and to the Begin, Do and End calls, one per stage of
   an IO cycle. */
enum {
    kAudioServerPlugInIOOperationThread = AUDIO_FOUR_CC('t', 'h', 'r', 'd'),
    kAudioServerPlugInIOOperationCycle = AUDIO_FOUR_CC('c', 'y', 'c', 'l'),
    kAudioServerPlugInIOOperationReadInput = AUDIO_FOUR_CC('r', 'e', 'a', 'd'),
    kAudioServerPlugInIOOperationConvertInput = AUDIO_FOUR_CC('c', 'i', 'n', 'p'),
    kAudioServerPlugInIOOperationProcessInput = AUDIO_FOUR_CC('p', 'i', 'n', 'p'),
    kAudioServerPlugInIOOperationProcessOutput = AUDIO_FOUR_CC('p', 'o', 'u', 't'),
    kAudioServerPlugInIOOperationMixOutput = AUDIO_FOUR_CC('m', 'i', 'x', 'o'),
    kAudioServerPlugInIOOperationProcessMix = AUDIO_FOUR_CC('p', 'm', 'i', 'x'),
    kAudioServerPlugInIOOperationConvertMix = AUDIO_FOUR_CC('c', 'm', 'i', 'x'),
    kAudioServerPlugInIOOperationWriteMix = AUDIO_FOUR_CC('r', 'i', 't', 'e'),
};

typedef struct AudioServerPlugInClientInfo {
    uint32_t mClientID;
    ProcessID mProcessID;
    Boolean mIsNativeEndian;
    /* Seven bytes after the one-byte flag place mBundleID at offset 4 + 4 + 1 + 7 = 16, aligned
       for the pointer. */
    uint8_t mReserved[7];
    APStringRef mBundleID;
} AudioServerPlugInClientInfo;

/* ---- The host's callbacks ----------------------------------------------------- */

typedef struct AudioServerPlugInHostInterface AudioServerPlugInHostInterface;
/* Each host callback receives its own table pointer back as the first argument. */
typedef const AudioServerPlugInHostInterface* AudioServerPlugInHostRef;

struct AudioServerPlugInHostInterface {
    /* Tells the host that the listed addresses of objectID changed; numberAddresses counts the
       entries in the array. */
    OSStatus (*PropertiesChanged)(AudioServerPlugInHostRef host, AudioObjectID objectID, uint32_t numberAddresses,
                                  const AudioObjectPropertyAddress* addresses);
    /* *outData receives a retained object (or null) that the caller releases. */
    OSStatus (*CopyFromStorage)(AudioServerPlugInHostRef host, APStringRef key, APTypeRef* outData);
    OSStatus (*WriteToStorage)(AudioServerPlugInHostRef host, APStringRef key, APTypeRef data);
    OSStatus (*DeleteFromStorage)(AudioServerPlugInHostRef host, APStringRef key);
    OSStatus (*RequestDeviceConfigurationChange)(AudioServerPlugInHostRef host, AudioObjectID deviceID,
                                                 uint64_t changeAction, void* changeInfo);
};

/* ---- The driver interface ----------------------------------------------------- */

typedef struct AudioServerPlugInDriverInterface AudioServerPlugInDriverInterface;
/* Points at the driver object, whose first member points to the function table, so calls are
   written (*driver)->Name(driver, ...). */
typedef AudioServerPlugInDriverInterface** AudioServerPlugInDriverRef;

/* Interface identifiers travel as their 16 bytes. */
typedef APUUIDBytes REFIID;

struct AudioServerPlugInDriverInterface {
    /* Occupies slot 0, which places the three IUnknown-style functions at slots 1 to 3. */
    void* _reserved;
    /* Takes the 16 interface-id bytes by value, e.g. IUnknownUUIDBytes or
       kAudioServerPlugInDriverInterfaceUUIDBytes, and returns the matching interface through
       outInterface. */
    HRESULT (*QueryInterface)(void* driver, REFIID uuid, void** outInterface);
    uint32_t (*AddRef)(void* driver);
    uint32_t (*Release)(void* driver);
    OSStatus (*Initialize)(AudioServerPlugInDriverRef driver, AudioServerPlugInHostRef host);
    OSStatus (*CreateDevice)(AudioServerPlugInDriverRef driver, APTypeRef description,
                             const AudioServerPlugInClientInfo* clientInfo, AudioObjectID* outDeviceObjectID);
    OSStatus (*DestroyDevice)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID);
    OSStatus (*AddDeviceClient)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                                const AudioServerPlugInClientInfo* clientInfo);
    OSStatus (*RemoveDeviceClient)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                                   const AudioServerPlugInClientInfo* clientInfo);
    OSStatus (*PerformDeviceConfigurationChange)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                                                 uint64_t changeAction, void* changeInfo);
    OSStatus (*AbortDeviceConfigurationChange)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                                               uint64_t changeAction, void* changeInfo);
    Boolean (*HasProperty)(AudioServerPlugInDriverRef driver, AudioObjectID objectID, ProcessID clientProcessID,
                           const AudioObjectPropertyAddress* address);
    OSStatus (*IsPropertySettable)(AudioServerPlugInDriverRef driver, AudioObjectID objectID, ProcessID clientProcessID,
                                   const AudioObjectPropertyAddress* address, Boolean* outIsSettable);
    /* Property calls carry the client's process id and optional qualifier bytes.
       GetPropertyDataSize reports the size of a value. GetPropertyData gets inDataSize as the room
       in outData and reports the bytes written through outDataSize. */
    OSStatus (*GetPropertyDataSize)(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                    ProcessID clientProcessID, const AudioObjectPropertyAddress* address,
                                    uint32_t qualifierDataSize, const void* qualifierData, uint32_t* outDataSize);
    OSStatus (*GetPropertyData)(AudioServerPlugInDriverRef driver, AudioObjectID objectID, ProcessID clientProcessID,
                                const AudioObjectPropertyAddress* address, uint32_t qualifierDataSize,
                                const void* qualifierData, uint32_t inDataSize, uint32_t* outDataSize, void* outData);
    OSStatus (*SetPropertyData)(AudioServerPlugInDriverRef driver, AudioObjectID objectID, ProcessID clientProcessID,
                                const AudioObjectPropertyAddress* address, uint32_t qualifierDataSize,
                                const void* qualifierData, uint32_t inDataSize, const void* inData);
    /* StartIO and StopIO are counted per client id. GetZeroTimeStamp returns a sample time, the
       matching host time and a seed. */
    OSStatus (*StartIO)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, uint32_t clientID);
    OSStatus (*StopIO)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, uint32_t clientID);
    OSStatus (*GetZeroTimeStamp)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, uint32_t clientID,
                                 double* outSampleTime, uint64_t* outHostTime, uint64_t* outSeed);
    OSStatus (*WillDoIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, uint32_t clientID,
                                  uint32_t operationID, Boolean* outWillDo, Boolean* outWillDoInPlace);
    OSStatus (*BeginIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, uint32_t clientID,
                                 uint32_t operationID, uint32_t ioBufferFrameSize,
                                 const AudioServerPlugInIOCycleInfo* ioCycleInfo);
    /* The only IO call that receives the stream id and the buffers, each sized for
       ioBufferFrameSize frames. */
    OSStatus (*DoIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                              AudioObjectID streamObjectID, uint32_t clientID, uint32_t operationID,
                              uint32_t ioBufferFrameSize, const AudioServerPlugInIOCycleInfo* ioCycleInfo,
                              void* ioMainBuffer, void* ioSecondaryBuffer);
    OSStatus (*EndIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, uint32_t clientID,
                               uint32_t operationID, uint32_t ioBufferFrameSize,
                               const AudioServerPlugInIOCycleInfo* ioCycleInfo);
};

/* The factory that the bundle's information property list names. */
typedef void* (*AudioServerPlugInFactoryFunction)(APAllocatorRef allocator, APUUIDRef requestedTypeUUID);

/* Plug-in type 443ABAB8-E7B3-491A-B985-BEB9187030DB */
#define kAudioServerPlugInTypeUUIDBytes                                                                           \
    {{0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A, 0xB9, 0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB}}
/* Driver interface EEA5773D-CC43-49F1-8E00-8F96E7D23B17 */
#define kAudioServerPlugInDriverInterfaceUUIDBytes                                                                \
    {{0xEE, 0xA5, 0x77, 0x3D, 0xCC, 0x43, 0x49, 0xF1, 0x8E, 0x00, 0x8F, 0x96, 0xE7, 0xD2, 0x3B, 0x17}}
/* IUnknown 00000000-0000-0000-C000-000000000046 */
#define IUnknownUUIDBytes                                                                                         \
    {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}}

#ifdef __cplusplus
}

/* These checks fail the build if field order or padding changes; a property address is three
   32-bit words, 12 bytes. */
static_assert(sizeof(AudioObjectPropertyAddress) == 12);
static_assert(sizeof(AudioValueRange) == 16);
static_assert(sizeof(AudioStreamBasicDescription) == 40);
/* The double comes first, so mFormatID sits at 8 and mBitsPerChannel, the seventh 32-bit field, at
   8 + 6 × 4 = 32. */
static_assert(offsetof(AudioStreamBasicDescription, mFormatID) == 8);
static_assert(offsetof(AudioStreamBasicDescription, mBitsPerChannel) == 32);
static_assert(sizeof(AudioStreamRangedDescription) == 56);
static_assert(sizeof(AudioChannelDescription) == 20);
static_assert(sizeof(AudioChannelLayoutStereo) == 52);
/* The descriptions follow the three 32-bit header words. */
static_assert(offsetof(AudioChannelLayoutStereo, mChannelDescriptions) == 12);
static_assert(sizeof(AudioTimeStamp) == 64);
/* Reference-valued properties, such as strings, are copied into property data as 8-byte pointers. */
static_assert(sizeof(void*) == 8, "string references are 8 bytes in property data");
/* EndIOOperation is the 23rd slot: _reserved, three IUnknown-style functions and nineteen driver
   functions. Its offset is therefore 22 pointers, 176 bytes. */
static_assert(offsetof(AudioServerPlugInDriverInterface, EndIOOperation) == 22 * sizeof(void*));
#endif
