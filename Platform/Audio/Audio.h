#pragma once
// The system's audio devices as the capture side uses them: the device list
// (name, UID, data sources), the default and the system output, an input
// stream that delivers periods of mono 32-bit float at the device's rate, and
// the virtual capture device. Backends: PulseAudio (a null sink named by the
// virtual device's UID, recorded from its monitor) and a scripted fake that
// tests drive. Engine code uses only this interface.
//
// Calls answer a status: 0 on success, a non-zero code when the system
// refused the call. A lookup whose connection to the system breaks raises
// AudioSystemError instead.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"

namespace lumora::platform {

// Device ids start at 1 and are never reused within the process; 0 is none.
using AudioDeviceId = uint32_t;

// Status codes of refused calls.
enum : int {
    kAudioStatusOk = 0,
    kAudioStatusBadDevice = 0x21646576,  // no such device, or not of that kind
    kAudioStatusRefused = 0x6e6f7065,    // the system refused the call
    kAudioStatusNoServer = 0x21737276,   // no audio system answers
    kAudioStatusBadFormat = 0x21666d74,  // the stream format cannot be made
};

class LUMORA_EXPORT AudioSystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One input stream on a device. The period callback runs on the backend's
// real-time thread with the samples of one delivered chunk; it must not
// block long and must not allocate. Once Stop returns, it is not called again.
class LUMORA_EXPORT AudioInputStream {
public:
    using PeriodCallback = std::function<void(const float* samples, size_t frames)>;
    virtual ~AudioInputStream();
    virtual int Start() = 0;
    virtual int Stop() = 0;
    // Frames per second delivered.
    virtual double SampleRate() const = 0;
};

// What the virtual capture device's state answers (engine parameter 9).
enum class VirtualDeviceState {
    Ready = 0,
    NotInstalled = 1, // no audio system answers
    NotLoaded = 2,    // the system answers but refuses to make the device
};

class LUMORA_EXPORT AudioSystem {
public:
    virtual ~AudioSystem();

    // Every device; a status of 0 with an empty list when there is none.
    virtual int Devices(std::vector<AudioDeviceId>* devices) = 0;
    // Name and UID; non-zero for an unknown device.
    virtual int DeviceName(AudioDeviceId device, std::string* name) = 0;
    virtual int DeviceUID(AudioDeviceId device, std::string* uid) = 0;
    // The device's data sources (ports); an empty list when it has none.
    virtual int DataSources(AudioDeviceId device, std::vector<uint32_t>* sources) = 0;
    virtual int DataSourceName(AudioDeviceId device, uint32_t source, std::string* name) = 0;
    virtual int SetDataSource(AudioDeviceId device, uint32_t source) = 0;
    // The nominal rate of the device's input side.
    virtual int InputSampleRate(AudioDeviceId device, double* rate) = 0;

    virtual int DefaultOutput(AudioDeviceId* device) = 0;
    virtual int SetDefaultOutput(AudioDeviceId device) = 0;
    virtual int SystemOutput(AudioDeviceId* device) = 0;
    virtual int SetSystemOutput(AudioDeviceId device) = 0;

    // An input stream on the device delivering mono float in chunks of about
    // `framesPerPeriod` frames; null with a status when it cannot be made.
    virtual std::unique_ptr<AudioInputStream> OpenInput(AudioDeviceId device, size_t framesPerPeriod,
                                                        AudioInputStream::PeriodCallback callback,
                                                        int* status) = 0;

    // Whether the virtual capture device (found by its UID) stands ready.
    virtual VirtualDeviceState VirtualDevice() = 0;
};

// The PulseAudio backend on the default server ($PULSE_SERVER and the usual
// lookup; a server is never spawned). It makes the virtual device, a null
// sink named `virtualDeviceUID`, when it is missing and removes it when the
// object goes, only if it made it. Null with *status kAudioStatusNoServer
// when no server answers.
LUMORA_EXPORT std::unique_ptr<AudioSystem> OpenPulseAudioSystem(const std::string& virtualDeviceUID,
                                                               int* status);

// The audio system in use: the installed test system when there is one,
// otherwise a new PulseAudio backend; null when none answers.
LUMORA_EXPORT std::shared_ptr<AudioSystem> OpenAudioSystem(const std::string& virtualDeviceUID);
// Test-only hook (null restores the default). The caller keeps the system
// alive while it is installed and while handles opened from it live.
LUMORA_EXPORT void InstallAudioSystemForTesting(AudioSystem* system);

// The scripted fake: a registry of devices, outputs that move only when a
// call succeeds, a sample source fed by the test, and failing calls on demand.
class LUMORA_EXPORT FakeAudioSystem final : public AudioSystem {
public:
    enum class Call {
        Devices,
        DeviceName,
        DeviceUID,
        DataSources,
        SetDataSource,
        DefaultOutput,
        SetDefaultOutput,
        SystemOutput,
        SetSystemOutput,
        OpenInput,
        StartInput,
    };

    FakeAudioSystem();
    ~FakeAudioSystem() override;

    // Adds a device and answers its id. An output device can be a default
    // or system output; every device can be opened for input.
    AudioDeviceId AddDevice(const std::string& name, const std::string& uid, bool output = true,
                            std::vector<uint32_t> dataSources = {}, double sampleRate = 44100.0);
    void RemoveDevice(AudioDeviceId device);
    // Sets both outputs without a call being counted.
    void SetOutputsDirectly(AudioDeviceId defaultOutput, AudioDeviceId systemOutput);
    AudioDeviceId CurrentDefaultOutput() const;
    AudioDeviceId CurrentSystemOutput() const;

    // The next `count` calls of this kind answer `status` (for the setters
    // nothing changes); a negative count fails every call.
    void FailCalls(Call call, int status, int count = 1);
    // The next call of this kind raises AudioSystemError.
    void ThrowOnNextCall(Call call, const std::string& what);
    // How many calls of this kind were made.
    int CallCount(Call call) const;
    // A set call that succeeds but whose read-back keeps the old value.
    void IgnoreSetsOfDefaultOutput(bool ignore);
    void SetVirtualDeviceState(VirtualDeviceState state);

    // The sample source: hands frames to every started input stream in
    // chunks of at most `chunkFrames`, on the calling thread, which plays
    // the real-time thread. Answers how many streams received them.
    int Deliver(const float* samples, size_t frames, size_t chunkFrames = 0);
    // A tone of the given frequency and amplitude, `frames` long, at the
    // input's rate; the phase runs on from one call to the next.
    int DeliverTone(double frequency, double amplitude, size_t frames, size_t chunkFrames = 0);
    int DeliverSilence(size_t frames, size_t chunkFrames = 0);
    // Whether a stream is open and started.
    bool InputRunning() const;

    int Devices(std::vector<AudioDeviceId>* devices) override;
    int DeviceName(AudioDeviceId device, std::string* name) override;
    int DeviceUID(AudioDeviceId device, std::string* uid) override;
    int DataSources(AudioDeviceId device, std::vector<uint32_t>* sources) override;
    int DataSourceName(AudioDeviceId device, uint32_t source, std::string* name) override;
    int SetDataSource(AudioDeviceId device, uint32_t source) override;
    int InputSampleRate(AudioDeviceId device, double* rate) override;
    int DefaultOutput(AudioDeviceId* device) override;
    int SetDefaultOutput(AudioDeviceId device) override;
    int SystemOutput(AudioDeviceId* device) override;
    int SetSystemOutput(AudioDeviceId device) override;
    std::unique_ptr<AudioInputStream> OpenInput(AudioDeviceId device, size_t framesPerPeriod,
                                                AudioInputStream::PeriodCallback callback,
                                                int* status) override;
    VirtualDeviceState VirtualDevice() override;

private:
    class Stream;
    friend class Stream;
    struct Device {
        std::string name;
        std::string uid;
        bool output = true;
        std::vector<uint32_t> dataSources;
        uint32_t dataSource = 0;
        double sampleRate = 44100.0;
    };
    struct Failure {
        int status = 0;
        int count = 0;
        std::string throwWhat;
        bool raise = false;
    };
    // Counts the call and answers a scripted failure status, or 0; raises
    // when asked to. Called with m_mutex held.
    int Script(Call call);
    int DeliverChunks(const float* samples, size_t frames, size_t chunkFrames);

    mutable std::mutex m_mutex;
    std::map<AudioDeviceId, Device> m_devices;
    AudioDeviceId m_nextId = 1;
    AudioDeviceId m_defaultOutput = 0;
    AudioDeviceId m_systemOutput = 0;
    bool m_ignoreDefaultSets = false;
    VirtualDeviceState m_virtualState = VirtualDeviceState::Ready;
    std::map<Call, Failure> m_failures;
    std::map<Call, int> m_counts;
    std::vector<Stream*> m_streams; // guarded by m_mutex
    std::mutex m_deliverMutex;      // one delivering thread at a time
    double m_tonePhase = 0.0;       // guarded by m_deliverMutex
    std::vector<float> m_scratch;   // guarded by m_deliverMutex
};

} // namespace lumora::platform
