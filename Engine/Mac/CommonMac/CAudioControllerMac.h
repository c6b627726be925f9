#pragma once
// The platform class of the audio controller. It records what the system
// plays into the virtual audio device: an input stream on the device's
// monitor fills a ring of periods of mono float on the backend's real-time
// thread, a convert thread pulls the ring through a converter into the
// projector's PCM and queues each converted block. It also switches the
// system's default and system output to the device and restores them.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AudioDriver/AudioDeviceConstants.h"
#include "Engine/common/CAudioController.h"
#include "Platform/Audio/Audio.h"
#include "Platform/Audio/AudioConverter.h"

class AudioRenderDebug;
class WaveFileCreator;

struct AudioSlotBuffer {
    uint32_t mNumberChannels = 0;
    uint32_t mDataByteSize = 0;
    void* mData = nullptr;
};

struct AudioSlotBufferList {
    std::vector<AudioSlotBuffer> mBuffers;
};

// Null when an allocation fails (the partial list freed).
AudioSlotBufferList* allocateAudioBufferListWithChannels(uint32_t channels, uint32_t bytesPerBuffer);
void destroyAudioBufferList(AudioSlotBufferList* list);
void TraceASBD(const char* label, const AudioStreamBasicDescription& format);

class LUMORA_EXPORT CAudioControllerMac : public CAudioController {
public:
    static constexpr double kCallbackInterval = 100.0;
    static constexpr int kSlotCount = static_cast<int>(1000 / kCallbackInterval) + 1; // 11
    static constexpr uint32_t kFramesPerPeriod = 2204;
    static constexpr uint32_t kSlotBytes = kFramesPerPeriod * sizeof(float); // 8816
    static constexpr long kOutputPacketCount = 1024;
    static constexpr int kConvertThreadPriority = 48;

    CAudioControllerMac();
    ~CAudioControllerMac() override;

    int CaptureAudio() override { return 0; }
    bool IsAudioDriverInstalled() override;
    bool IsAudioDriverLoaded() override;
    bool EnableAudioDriver(bool enable) override;
    void DestroyAccumulatedData() override;
    // 1 when configured and the convert thread runs, 0 otherwise.
    int StartCapture() override;
    int EndCapture() override;

    int ConfigureAU();
    int ConfigureConverter();
    bool Convert();
    static void* ConvertThread(void* controller);
    // The stream's period callback and its body.
    static int AUInputCallback(void* controller, const float* samples, size_t frames);
    int AUInputCallbackIoActionFlags(const float* samples, size_t frames);
    // The converter's input and its body: hands at most `wantedPackets`
    // frames of the oldest filled slot; -1 once stopping.
    static long ConverterInputCallback(void* controller, long wantedPackets, const float** data);
    long ConverterInputCallbackAudioConverterRef(long wantedPackets, const float** data);

    bool EnableAudioDriverSub_Enable();
    bool EnableAudioDriverSub_Disable();

    // The audio system in use, opened on first need (null while none answers).
    std::shared_ptr<lumora::platform::AudioSystem> AudioSystemForUse();

    // Test-only hooks: a converted format used without a bound projector,
    // the ring's indexes, and a gate that holds the convert thread before
    // each step while closed.
    void SetConvertedFormatForTesting(const AudioProjectorFormat& format);
    void GetRingIndexesForTesting(int* input, int* convert);
    void SetConvertGateForTesting(bool open);
    bool ConvertThreadRunningForTesting() const { return m_bConvertThreadRunning.load(); }
    lumora::platform::AudioDeviceId SavedDefaultOutputForTesting() const { return _oldDeviceID; }
    lumora::platform::AudioDeviceId SavedSystemOutputForTesting() const { return _oldSystemDeviceID; }

private:
    void FreeRing();
    bool BuildConvertedFormat(AudioProjectorFormat* format);
    void LogPriorityRefusedOnce(int error);

    AudioStreamBasicDescription _inputFormat{};
    AudioStreamBasicDescription _outputFormat{}; // the capture format
    std::unique_ptr<lumora::platform::AudioInputStream> _audioUnit;
    // The ring; slots, indexes and the stop flag under _ringMutex.
    std::vector<AudioSlotBufferList*> _audioBufferList;
    std::vector<AudioSlotBuffer> _initialBuffers;
    uint32_t _audioBufferSize = kSlotBytes;
    int _audioBufferCount = 0;
    int _inputIndex = 0;
    bool _stop = false;
    std::atomic<bool> _unitStarted{false};
    pthread_mutex_t _ringMutex;
    pthread_cond_t _ringCondition;
    // Output switching.
    lumora::platform::AudioDeviceId _newDeviceID = 0;
    lumora::platform::AudioDeviceId _oldDeviceID = 0;
    lumora::platform::AudioDeviceId _newSystemDeviceID = 0;
    lumora::platform::AudioDeviceId _oldSystemDeviceID = 0;
    // The converter.
    AudioStreamBasicDescription _convertedFormat{};
    std::unique_ptr<lumora::platform::AudioPcmConverter> _converter;
    int _convertIndex = 0;
    std::vector<uint8_t> _convertedBuffer;
    std::vector<float> _handedFrames; // what the converter reads, copied out of the slot
    pthread_t _convertThread{};
    std::atomic<bool> m_bConvertThreadRunning{false};
    bool _hasConvertThread = false;
    long _outputPacketCount = kOutputPacketCount;
    double _callbackInterval = kCallbackInterval;
    AudioRenderDebug* _renderDebug = nullptr;   // never attached
    WaveFileCreator* _waveFileCreator = nullptr; // never attached
    long _bytesHanded = 0;
    uint64_t _lastStepTick = 0;
    int _reserved = 0;

    std::mutex m_unitMutex; // starting and stopping the stream
    // The send thread and the engine thread (parameter 5) both switch.
    std::mutex m_switchMutex;
    std::mutex m_systemMutex;
    std::shared_ptr<lumora::platform::AudioSystem> m_system;
    std::optional<AudioProjectorFormat> m_testFormat;
    std::mutex m_gateMutex;
    std::condition_variable m_gateChanged;
    bool m_gateOpen = true;
    std::atomic<bool> m_bStopRequested{false};
    std::atomic<bool> m_priorityLogged{false};
};
