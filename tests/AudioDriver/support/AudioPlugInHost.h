#pragma once
// A stand-in for the audio server: it loads a fresh copy of the plug-in
// library, finds the factory its bundle names for the plug-in type, and
// drives the driver interface as the server does: properties, storage,
// configuration-change requests and IO cycles.
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "AudioDeviceConstants.h"
#include "HostInterface/AudioPlatform.h"
#include "HostInterface/AudioServerPlugIn.h"
#include "support/TempDir.h"

namespace lumora::test {

// A host clock that only moves when told to; installed while it lives.
class ManualHostClock {
public:
    explicit ManualHostClock(uint64_t start = 1000000, APHostTimebase timebase = {1, 1});
    ~ManualHostClock();
    ManualHostClock(const ManualHostClock&) = delete;
    ManualHostClock& operator=(const ManualHostClock&) = delete;

    void Set(uint64_t ticks) { m_now = ticks; }
    void Advance(uint64_t ticks) { m_now += ticks; }
    uint64_t Now() const { return m_now; }

private:
    static uint64_t ReadNow(void* context);
    static APHostTimebase ReadTimebase(void* context);

    uint64_t m_now;
    APHostTimebase m_timebase;
    APHostClockBackend m_backend;
};

// A work queue whose items run only when the test says so; installed while
// it lives.
class ManualWorkQueue {
public:
    ManualWorkQueue();
    ~ManualWorkQueue();
    ManualWorkQueue(const ManualWorkQueue&) = delete;
    ManualWorkQueue& operator=(const ManualWorkQueue&) = delete;

    size_t Pending() const;
    size_t RunAll(); // returns how many ran

private:
    static void Post(void* backendContext, void* workContext, APWorkFunction work);

    mutable std::mutex m_mutex;
    std::deque<std::pair<void*, APWorkFunction>> m_items;
    APQueueBackend m_backend;
};

struct PropertyChange {
    AudioObjectID objectID;
    std::vector<AudioObjectPropertyAddress> addresses;
};

class AudioPlugInHost {
public:
    // Loads a fresh copy of the plug-in and finds its driver interface.
    // Initialize() is separate so that storage can be filled first.
    AudioPlugInHost();
    ~AudioPlugInHost();
    AudioPlugInHost(const AudioPlugInHost&) = delete;
    AudioPlugInHost& operator=(const AudioPlugInHost&) = delete;

    static std::filesystem::path PlugInBundle();   // the built driver bundle's Contents folder
    static std::string FactoryNameFromInfoPlist(); // the factory named for the plug-in type

    // Keeps `value` (taking over the caller's reference) under `key`.
    void SetStorage(const std::string& key, APTypeRef value);
    OSStatus Initialize();

    void* Symbol(const char* name) const;
    AudioServerPlugInFactoryFunction Factory() const { return m_factory; }
    AudioServerPlugInDriverRef Driver() const { return m_driver; }
    const AudioServerPlugInDriverInterface& Interface() const { return **m_driver; }

    // Property calls with the global scope and master element unless given.
    static AudioObjectPropertyAddress Address(AudioObjectPropertySelector selector,
                                              AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal,
                                              AudioObjectPropertyElement element = kAudioObjectPropertyElementMaster);
    bool Has(AudioObjectID objectID, const AudioObjectPropertyAddress& address) const;
    OSStatus IsSettable(AudioObjectID objectID, const AudioObjectPropertyAddress& address, bool& settable) const;
    OSStatus Size(AudioObjectID objectID, const AudioObjectPropertyAddress& address, uint32_t& size,
                  const void* qualifier = nullptr, uint32_t qualifierSize = 0) const;
    // Data into a buffer of `capacity` bytes; `data` gets what was reported.
    OSStatus Data(AudioObjectID objectID, const AudioObjectPropertyAddress& address, uint32_t capacity,
                  std::vector<uint8_t>& data, const void* qualifier = nullptr, uint32_t qualifierSize = 0) const;
    template <typename T>
    OSStatus Get(AudioObjectID objectID, const AudioObjectPropertyAddress& address, T& value) const
    {
        std::vector<uint8_t> data;
        const OSStatus status = Data(objectID, address, sizeof(T), data);
        if (status == kAudioHardwareNoError && data.size() == sizeof(T)) {
            std::memcpy(&value, data.data(), sizeof(T));
        }
        return status;
    }
    // A string property's text ("<not a string>" when it is none).
    std::string GetString(AudioObjectID objectID, const AudioObjectPropertyAddress& address) const;
    OSStatus SetData(AudioObjectID objectID, const AudioObjectPropertyAddress& address, const void* data,
                     uint32_t size) const;
    template <typename T>
    OSStatus Set(AudioObjectID objectID, const AudioObjectPropertyAddress& address, const T& value) const
    {
        return SetData(objectID, address, &value, sizeof(T));
    }

    // What the plug-in told the host.
    std::vector<PropertyChange> PropertyChanges() const;
    std::vector<uint64_t> PendingConfigurationChanges() const;
    // Performs every pending configuration change as the server would once
    // the device is idle; returns the plug-in's results.
    std::vector<OSStatus> PerformConfigurationChanges();

    // IO on the device with client 1.
    OSStatus StartIO() const;
    OSStatus StopIO() const;
    OSStatus ZeroTimeStamp(double& sampleTime, uint64_t& hostTime, uint64_t& seed) const;
    OSStatus Write(double sampleTime, const std::vector<uint32_t>& samples) const; // interleaved stereo
    OSStatus Read(double sampleTime, std::vector<uint32_t>& samples) const;        // keeps samples.size()

private:
    struct HostRecord {
        AudioServerPlugInHostInterface interface; // first: the plug-in sees its address
        AudioPlugInHost* owner;
    };
    static AudioPlugInHost* OwnerOf(AudioServerPlugInHostRef host);
    static OSStatus OnPropertiesChanged(AudioServerPlugInHostRef host, AudioObjectID objectID, uint32_t count,
                                        const AudioObjectPropertyAddress* addresses);
    static OSStatus OnCopyFromStorage(AudioServerPlugInHostRef host, APStringRef key, APTypeRef* outData);
    static OSStatus OnWriteToStorage(AudioServerPlugInHostRef host, APStringRef key, APTypeRef data);
    static OSStatus OnDeleteFromStorage(AudioServerPlugInHostRef host, APStringRef key);
    static OSStatus OnRequestDeviceConfigurationChange(AudioServerPlugInHostRef host, AudioObjectID deviceID,
                                                       uint64_t changeAction, void* changeInfo);

    TempDir m_copyDir;
    void* m_library = nullptr;
    AudioServerPlugInFactoryFunction m_factory = nullptr;
    AudioServerPlugInDriverRef m_driver = nullptr;
    HostRecord m_host;

    mutable std::mutex m_mutex;
    std::map<std::string, APTypeRef> m_storage;
    std::vector<PropertyChange> m_changes;
    std::vector<uint64_t> m_configurationChanges;
};

// Runs IO cycles the way the server does: each cycle reads the input for
// the buffer just past and writes the mix for a buffer ahead, so what is
// written comes back two buffers later.
class IOCycleRunner {
public:
    IOCycleRunner(AudioPlugInHost& host, uint32_t framesPerBuffer) : m_host(host), m_frames(framesPerBuffer) {}

    // The stereo frame the output carries at `sampleTime` (never silence).
    static uint32_t Sample(int64_t sampleTime, int channel)
    {
        const uint32_t t = static_cast<uint32_t>(sampleTime);
        return channel == 0 ? (t | 0x80000000u) : ~t;
    }

    // One cycle at host sample time `now`; returns what the input read gave.
    std::vector<uint32_t> Cycle(int64_t now);
    uint32_t Frames() const { return m_frames; }

private:
    AudioPlugInHost& m_host;
    uint32_t m_frames;
};

} // namespace lumora::test
