/*
 * Picks the audio system in use and implements the scripted fake that tests drive. OpenAudioSystem
 * hands out the installed test system through a non-owning shared_ptr, or else opens a PulseAudio
 * backend. The fake keeps devices, outputs, scripted failures and call counts under m_mutex, and
 * every scripted call passes through Script first. The Deliver methods take m_deliverMutex, copy
 * the started streams under m_mutex, then run the callbacks without m_mutex. Stop takes the same
 * two locks in the same order, so it waits out a delivery.
 */
#include "Platform/Audio/Audio.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumora::platform {

namespace {

// Null means no test system is installed. Being atomic, the pointer can be installed on one thread
// and read on another.
std::atomic<AudioSystem*> g_installedAudio{nullptr};

} // namespace

AudioInputStream::~AudioInputStream() = default;
AudioSystem::~AudioSystem() = default;

std::shared_ptr<AudioSystem> OpenAudioSystem(const std::string& virtualDeviceUID)
{
    // The no-op deleter leaves ownership with the test, so releasing this handle never deletes the
    // installed system.
    if (AudioSystem* installed = g_installedAudio.load())
        return std::shared_ptr<AudioSystem>(installed, [](AudioSystem*) {});
    int status = 0;
    // The status is dropped here, so callers learn of a missing server only through the null
    // result.
    return OpenPulseAudioSystem(virtualDeviceUID, &status);
}

void InstallAudioSystemForTesting(AudioSystem* system) { g_installedAudio.store(system); }

// ---------------------------------------------------------------------------
// The fake

class FakeAudioSystem::Stream final : public AudioInputStream {
public:
    Stream(FakeAudioSystem* owner, double rate, AudioInputStream::PeriodCallback callback)
        : m_owner(owner), m_rate(rate), m_callback(std::move(callback))
    {
    }
    ~Stream() override
    {
        // Stopping first waits out any delivery. Removing this stream from the list then keeps
        // later deliveries and InputRunning from reaching it. The owner must outlive the stream.
        Stop();
        std::lock_guard lock(m_owner->m_mutex);
        auto& streams = m_owner->m_streams;
        streams.erase(std::remove(streams.begin(), streams.end(), this), streams.end());
    }
    int Start() override
    {
        std::lock_guard lock(m_owner->m_mutex);
        // A scripted StartInput failure leaves the stream stopped and answers that status.
        if (const int status = m_owner->Script(Call::StartInput))
            return status;
        m_started = true;
        return 0;
    }
    int Stop() override
    {
        // A delivery in progress finishes before Stop returns.
        std::lock_guard deliver(m_owner->m_deliverMutex);
        // The lock order is m_deliverMutex, then m_mutex, the same order the Deliver paths use.
        std::lock_guard lock(m_owner->m_mutex);
        m_started = false;
        return 0;
    }
    double SampleRate() const override { return m_rate; }

    FakeAudioSystem* m_owner;
    double m_rate;
    AudioInputStream::PeriodCallback m_callback;
    bool m_started = false; // guarded by the owner's m_mutex
};

FakeAudioSystem::FakeAudioSystem() = default;

FakeAudioSystem::~FakeAudioSystem() = default;

AudioDeviceId FakeAudioSystem::AddDevice(const std::string& name, const std::string& uid, bool output,
                                         std::vector<uint32_t> dataSources, double sampleRate)
{
    std::lock_guard lock(m_mutex);
    // Ids come from a counter starting at 1, so a removed device's id is never handed out again.
    const AudioDeviceId id = m_nextId++;
    m_devices[id] = Device{name, uid, output, std::move(dataSources), 0, sampleRate};
    return id;
}

void FakeAudioSystem::RemoveDevice(AudioDeviceId device)
{
    std::lock_guard lock(m_mutex);
    // Erasing an unknown id does nothing. Outputs that named the removed device keep its id.
    m_devices.erase(device);
}

void FakeAudioSystem::SetOutputsDirectly(AudioDeviceId defaultOutput, AudioDeviceId systemOutput)
{
    std::lock_guard lock(m_mutex);
    m_defaultOutput = defaultOutput;
    m_systemOutput = systemOutput;
}

AudioDeviceId FakeAudioSystem::CurrentDefaultOutput() const
{
    std::lock_guard lock(m_mutex);
    return m_defaultOutput;
}

AudioDeviceId FakeAudioSystem::CurrentSystemOutput() const
{
    std::lock_guard lock(m_mutex);
    return m_systemOutput;
}

void FakeAudioSystem::FailCalls(Call call, int status, int count)
{
    std::lock_guard lock(m_mutex);
    // operator[] creates the entry when needed and keeps any pending throw set by ThrowOnNextCall.
    // A count of 0 switches the failure off.
    Failure& failure = m_failures[call];
    failure.status = status;
    failure.count = count;
}

void FakeAudioSystem::ThrowOnNextCall(Call call, const std::string& what)
{
    std::lock_guard lock(m_mutex);
    // This shares the entry with FailCalls. The throw wins in Script and is cleared after one use,
    // leaving the status and count as they were.
    Failure& failure = m_failures[call];
    failure.raise = true;
    failure.throwWhat = what;
}

int FakeAudioSystem::CallCount(Call call) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_counts.find(call);
    return it == m_counts.end() ? 0 : it->second;
}

void FakeAudioSystem::IgnoreSetsOfDefaultOutput(bool ignore)
{
    std::lock_guard lock(m_mutex);
    m_ignoreDefaultSets = ignore;
}

void FakeAudioSystem::SetVirtualDeviceState(VirtualDeviceState state)
{
    std::lock_guard lock(m_mutex);
    m_virtualState = state;
}

int FakeAudioSystem::Script(Call call)
{
    // The call is counted before any failure, so failing and throwing calls still show in
    // CallCount.
    ++m_counts[call];
    auto it = m_failures.find(call);
    if (it == m_failures.end())
        return 0;
    Failure& failure = it->second;
    if (failure.raise) {
        failure.raise = false;
        throw AudioSystemError(failure.throwWhat);
    }
    // Example: FailCalls(c, 5, 2) makes the next two calls answer 5, after which calls succeed. A
    // count of -1 is never decremented, so every call answers 5.
    if (failure.count == 0)
        return 0;
    if (failure.count > 0)
        --failure.count;
    return failure.status;
}

int FakeAudioSystem::Devices(std::vector<AudioDeviceId>* devices)
{
    std::lock_guard lock(m_mutex);
    if (const int status = Script(Call::Devices))
        return status;
    devices->clear();
    for (const auto& entry : m_devices)
        devices->push_back(entry.first);
    return 0;
}

int FakeAudioSystem::DeviceName(AudioDeviceId device, std::string* name)
{
    std::lock_guard lock(m_mutex);
    if (const int status = Script(Call::DeviceName))
        return status;
    auto it = m_devices.find(device);
    if (it == m_devices.end())
        return kAudioStatusBadDevice;
    *name = it->second.name;
    return 0;
}

int FakeAudioSystem::DeviceUID(AudioDeviceId device, std::string* uid)
{
    std::lock_guard lock(m_mutex);
    if (const int status = Script(Call::DeviceUID))
        return status;
    auto it = m_devices.find(device);
    if (it == m_devices.end())
        return kAudioStatusBadDevice;
    *uid = it->second.uid;
    return 0;
}

int FakeAudioSystem::DataSources(AudioDeviceId device, std::vector<uint32_t>* sources)
{
    std::lock_guard lock(m_mutex);
    if (const int status = Script(Call::DataSources))
        return status;
    auto it = m_devices.find(device);
    if (it == m_devices.end())
        return kAudioStatusBadDevice;
    *sources = it->second.dataSources;
    return 0;
}

// Neither scripted nor counted. A source the device does not list answers kAudioStatusBadDevice. A
// listed source 3 is named "source 3".
int FakeAudioSystem::DataSourceName(AudioDeviceId device, uint32_t source, std::string* name)
{
    std::lock_guard lock(m_mutex);
    auto it = m_devices.find(device);
    if (it == m_devices.end())
        return kAudioStatusBadDevice;
    const auto& sources = it->second.dataSources;
    if (std::find(sources.begin(), sources.end(), source) == sources.end())
        return kAudioStatusBadDevice;
    *name = "source " + std::to_string(source);
    return 0;
}

int FakeAudioSystem::SetDataSource(AudioDeviceId device, uint32_t source)
{
    std::lock_guard lock(m_mutex);
    if (const int status = Script(Call::SetDataSource))
        return status;
    auto it = m_devices.find(device);
    if (it == m_devices.end())
        return kAudioStatusBadDevice;
    it->second.dataSource = source;
    return 0;
}

// Neither scripted nor counted; answers the rate given to AddDevice.
int FakeAudioSystem::InputSampleRate(AudioDeviceId device, double* rate)
{
    std::lock_guard lock(m_mutex);
    auto it = m_devices.find(device);
    if (it == m_devices.end())
        return kAudioStatusBadDevice;
    *rate = it->second.sampleRate;
    return 0;
}

int FakeAudioSystem::DefaultOutput(AudioDeviceId* device)
{
    std::lock_guard lock(m_mutex);
    if (const int status = Script(Call::DefaultOutput))
        return status;
    *device = m_defaultOutput;
    return 0;
}

int FakeAudioSystem::SetDefaultOutput(AudioDeviceId device)
{
    std::lock_guard lock(m_mutex);
    if (const int status = Script(Call::SetDefaultOutput))
        return status;
    auto it = m_devices.find(device);
    // The script runs before this check, so a scripted failure is counted and answered even for a
    // non-output device.
    if (it == m_devices.end() || !it->second.output)
        return kAudioStatusBadDevice;
    // With ignoring on, a valid set answers 0 but the read-back keeps the old output.
    if (!m_ignoreDefaultSets)
        m_defaultOutput = device;
    return 0;
}

int FakeAudioSystem::SystemOutput(AudioDeviceId* device)
{
    std::lock_guard lock(m_mutex);
    if (const int status = Script(Call::SystemOutput))
        return status;
    *device = m_systemOutput;
    return 0;
}

int FakeAudioSystem::SetSystemOutput(AudioDeviceId device)
{
    std::lock_guard lock(m_mutex);
    if (const int status = Script(Call::SetSystemOutput))
        return status;
    auto it = m_devices.find(device);
    if (it == m_devices.end() || !it->second.output)
        return kAudioStatusBadDevice;
    m_systemOutput = device;
    return 0;
}

std::unique_ptr<AudioInputStream> FakeAudioSystem::OpenInput(AudioDeviceId device, size_t,
                                                             AudioInputStream::PeriodCallback callback,
                                                             int* status)
{
    std::lock_guard lock(m_mutex);
    int ignored = 0;
    // status may be null; the result then goes to a local variable.
    int& result = status ? *status : ignored;
    result = Script(Call::OpenInput);
    if (result != 0)
        return nullptr;
    auto it = m_devices.find(device);
    if (it == m_devices.end()) {
        result = kAudioStatusBadDevice;
        return nullptr;
    }
    auto stream = std::make_unique<Stream>(this, it->second.sampleRate, std::move(callback));
    // Only a raw pointer is kept here; the stream's destructor removes it again. The chunk size
    // comes from each Deliver call.
    m_streams.push_back(stream.get());
    return stream;
}

VirtualDeviceState FakeAudioSystem::VirtualDevice()
{
    std::lock_guard lock(m_mutex);
    return m_virtualState;
}

bool FakeAudioSystem::InputRunning() const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_streams.begin(), m_streams.end(), [](const Stream* s) { return s->m_started; });
}

int FakeAudioSystem::DeliverChunks(const float* samples, size_t frames, size_t chunkFrames)
{
    // Called with m_deliverMutex held, so Stop waits for a delivery to end.
    std::vector<Stream*> started;
    {
        // The started streams are copied under m_mutex, and the callbacks run after it is
        // released.
        std::lock_guard lock(m_mutex);
        for (Stream* stream : m_streams)
            if (stream->m_started)
                started.push_back(stream);
    }
    // A chunkFrames of 0 delivers everything as one chunk. For example, 1000 frames with
    // chunkFrames 256 are delivered as chunks of 256, 256, 256 and 232.
    if (chunkFrames == 0)
        chunkFrames = frames;
    for (Stream* stream : started) {
        for (size_t at = 0; at < frames; at += chunkFrames)
            stream->m_callback(samples + at, std::min(chunkFrames, frames - at));
    }
    // Each started stream receives the whole sequence in turn. The answer is how many streams
    // received it.
    return static_cast<int>(started.size());
}

int FakeAudioSystem::Deliver(const float* samples, size_t frames, size_t chunkFrames)
{
    std::lock_guard deliver(m_deliverMutex);
    return DeliverChunks(samples, frames, chunkFrames);
}

int FakeAudioSystem::DeliverTone(double frequency, double amplitude, size_t frames, size_t chunkFrames)
{
    std::lock_guard deliver(m_deliverMutex);
    // With no stream open the rate stays 44100. Otherwise the first registered stream's rate is
    // used, whether or not that stream is started.
    double rate = 44100.0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_streams.empty())
            rate = m_streams.front()->m_rate;
    }
    m_scratch.resize(frames);
    // Radians per frame. For example, 440 Hz at 44100 gives a step of about 0.0627.
    const double step = 2.0 * std::numbers::pi * frequency / rate;
    for (size_t i = 0; i < frames; ++i) {
        m_scratch[i] = static_cast<float>(amplitude * std::sin(m_tonePhase));
        // Wrapping keeps the phase within one turn. Because the phase is kept from call to call,
        // consecutive tones join without a jump.
        m_tonePhase = std::fmod(m_tonePhase + step, 2.0 * std::numbers::pi);
    }
    return DeliverChunks(m_scratch.data(), frames, chunkFrames);
}

int FakeAudioSystem::DeliverSilence(size_t frames, size_t chunkFrames)
{
    std::lock_guard deliver(m_deliverMutex);
    m_scratch.assign(frames, 0.0f);
    return DeliverChunks(m_scratch.data(), frames, chunkFrames);
}

} // namespace lumora::platform
