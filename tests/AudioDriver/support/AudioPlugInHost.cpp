/*
 * Loads a private copy of the plug-in binary, finds its factory through the bundle's Info.plist
 * and drives the resulting driver interface the way a host would. The manual clock and work queue
 * install themselves as backends for the host clock and work queue, so time and posted work move
 * only when a test moves them. Host callbacks from the plug-in reach the owning AudioPlugInHost
 * through the HostRecord passed at Initialize and record storage writes, property notifications
 * and configuration requests under m_mutex. Property and IO wrappers check the plug-in's replies,
 * and IOCycleRunner pairs a Read and a Write into one IO cycle.
 */
#include "AudioPlugInHost.h"

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lumora::test {

// ---- clock and queue ----

ManualHostClock::ManualHostClock(uint64_t start, APHostTimebase timebase)
    : m_now(start), m_timebase(timebase), m_backend{this, ReadNow, ReadTimebase}
{
    // The backend holds a pointer to this object, so every host-clock read goes through ReadNow
    // and ReadTimebase until the destructor clears it; the clock must outlive any code that reads
    // it.
    APHostClockSetBackend(&m_backend);
}

ManualHostClock::~ManualHostClock() { APHostClockSetBackend(nullptr); }

// Reports whatever m_now holds; nothing in this file advances it.
uint64_t ManualHostClock::ReadNow(void* context) { return static_cast<ManualHostClock*>(context)->m_now; }

APHostTimebase ManualHostClock::ReadTimebase(void* context) { return static_cast<ManualHostClock*>(context)->m_timebase; }

ManualWorkQueue::ManualWorkQueue() : m_backend{this, Post} { APQueueSetBackend(&m_backend); }

ManualWorkQueue::~ManualWorkQueue() { APQueueSetBackend(nullptr); }

// Posting only queues the work; nothing runs until a test calls RunAll on its own thread.
void ManualWorkQueue::Post(void* backendContext, void* workContext, APWorkFunction work)
{
    auto* queue = static_cast<ManualWorkQueue*>(backendContext);
    std::lock_guard<std::mutex> lock(queue->m_mutex);
    queue->m_items.emplace_back(workContext, work);
}

size_t ManualWorkQueue::Pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_items.size();
}

// The queue is swapped out under the lock and run outside it, so work that posts more work does
// not block on m_mutex, and the new items wait for the next RunAll; the return value counts only
// this pass.
size_t ManualWorkQueue::RunAll()
{
    std::deque<std::pair<void*, APWorkFunction>> items;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        items.swap(m_items);
    }
    for (auto& [context, work] : items) {
        work(context);
    }
    return items.size();
}

// ---- loading ----

std::filesystem::path AudioPlugInHost::PlugInBundle() { return AUDIO_PLUGIN_BUNDLE_DIR; }

// The text of the first <string> element after `<key>key</key>` (skipping
// an <array> opening), or "" when there is none.
static std::string StringAfterKey(const std::string& plist, const std::string& key)
{
    // For "<key>K</key><string>V</string>" this returns "V"; if the next <string> lies beyond the
    // following <key>, K has no string of its own and the result is empty.
    const size_t keyAt = plist.find("<key>" + key + "</key>");
    if (keyAt == std::string::npos) {
        return {};
    }
    // Searching from keyAt + 1 skips the matched key itself, so nextKey is the key after it.
    const size_t nextKey = plist.find("<key>", keyAt + 1);
    const size_t open = plist.find("<string>", keyAt);
    if (open == std::string::npos || (nextKey != std::string::npos && open > nextKey)) {
        return {};
    }
    const size_t begin = open + std::strlen("<string>");
    const size_t close = plist.find("</string>", begin);
    return close == std::string::npos ? std::string() : plist.substr(begin, close - begin);
}

std::string AudioPlugInHost::FactoryNameFromInfoPlist()
{
    std::ifstream file(PlugInBundle() / "Info.plist");
    std::stringstream text;
    text << file.rdbuf();
    // CFPlugInTypes: the plug-in type -> [factory UUID]; CFPlugInFactories:
    // factory UUID -> function name.
    const std::string factoryUuid = StringAfterKey(text.str(), "443ABAB8-E7B3-491A-B985-BEB9187030DB");
    // If the first lookup yields nothing, the second is skipped and the result is empty.
    return factoryUuid.empty() ? std::string() : StringAfterKey(text.str(), factoryUuid);
}

AudioPlugInHost::AudioPlugInHost()
{
    // A private copy per host: the plug-in keeps its state in globals, and
    // a new file is a new image with those globals as loaded.
    const std::filesystem::path copy = m_copyDir / "CorvaneProjectionAudio";
    // copy_file without options throws if the target already exists.
    std::filesystem::copy_file(PlugInBundle() / "MacOS" / "CorvaneProjectionAudio", copy);
    // RTLD_NOW resolves every symbol at load time, so a missing one fails here; RTLD_LOCAL keeps
    // this copy's symbols out of other images' lookups.
    m_library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_library == nullptr) {
        throw std::runtime_error(std::string("cannot load the plug-in: ") + dlerror());
    }
    m_factory = reinterpret_cast<AudioServerPlugInFactoryFunction>(Symbol(FactoryNameFromInfoPlist().c_str()));
    if (m_factory == nullptr) {
        throw std::runtime_error("the plug-in has no factory for its type");
    }
    // The type object lives only for the factory call and is released right after.
    APUUIDRef type = APUUIDCreateFromBytes(nullptr, APUUIDBytes kAudioServerPlugInTypeUUIDBytes);
    void* unknown = m_factory(nullptr, type);
    APRelease(type);
    if (unknown == nullptr) {
        throw std::runtime_error("the factory refused the plug-in type");
    }
    void* driver = nullptr;
    // The object's first word points to its function table, so the table is read through it.
    auto* table = *static_cast<AudioServerPlugInDriverInterface**>(unknown);
    // A nonzero status and a null result both count as failure.
    if (table->QueryInterface(unknown, APUUIDBytes kAudioServerPlugInDriverInterfaceUUIDBytes, &driver) != 0 ||
        driver == nullptr) {
        throw std::runtime_error("the plug-in has no driver interface");
    }
    m_driver = static_cast<AudioServerPlugInDriverRef>(driver);
    // Initialize hands the plug-in &m_host.interface, and OwnerOf casts that pointer back to
    // HostRecord, which holds only while the interface is HostRecord's first member.
    m_host.interface = AudioServerPlugInHostInterface{OnPropertiesChanged, OnCopyFromStorage, OnWriteToStorage,
                                                      OnDeleteFromStorage, OnRequestDeviceConfigurationChange};
    m_host.owner = this;
}

AudioPlugInHost::~AudioPlugInHost()
{
    // Each StopIO removes one run of client 1; the loop ends at the first call that fails, or
    // after 1000 calls.
    if (m_driver != nullptr) {
        // Stop every client still running, so the loopback store is freed.
        for (int i = 0; i < 1000 && StopIO() == kAudioHardwareNoError; ++i) {
        }
        Interface().Release(m_driver);
    }
    // Requests still queued for the worker thread must not outlive the image.
    APQueueWaitIdle(2000);
    // Stored values are released only after the driver is released and the queue is idle, so no
    // callback can still reach them.
    for (auto& [key, value] : m_storage) {
        APRelease(value);
    }
    if (m_library != nullptr) {
        // Closing the image comes last, after every call into its code.
        dlclose(m_library);
    }
}

void* AudioPlugInHost::Symbol(const char* name) const { return dlsym(m_library, name); }

void AudioPlugInHost::SetStorage(const std::string& key, APTypeRef value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The map owns one reference per value: a replaced value is released, and the caller passes a
    // reference already retained, as OnWriteToStorage does.
    APRelease(m_storage[key]);
    m_storage[key] = value;
}

OSStatus AudioPlugInHost::Initialize() { return Interface().Initialize(m_driver, &m_host.interface); }

// ---- host callbacks ----

AudioPlugInHost* AudioPlugInHost::OwnerOf(AudioServerPlugInHostRef host)
{
    return reinterpret_cast<const HostRecord*>(host)->owner;
}

OSStatus AudioPlugInHost::OnPropertiesChanged(AudioServerPlugInHostRef host, AudioObjectID objectID, uint32_t count,
                                              const AudioObjectPropertyAddress* addresses)
{
    AudioPlugInHost* self = OwnerOf(host);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    // Every notification is appended in arrival order with its own copy of the addresses; nothing
    // here clears the list.
    self->m_changes.push_back(PropertyChange{objectID, {addresses, addresses + count}});
    return kAudioHardwareNoError;
}

OSStatus AudioPlugInHost::OnCopyFromStorage(AudioServerPlugInHostRef host, APStringRef key, APTypeRef* outData)
{
    AudioPlugInHost* self = OwnerOf(host);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    const char* name = APStringGetUTF8(key);
    auto found = name == nullptr ? self->m_storage.end() : self->m_storage.find(name);
    *outData = found == self->m_storage.end() ? nullptr : APRetain(found->second);
    return kAudioHardwareNoError;
}

OSStatus AudioPlugInHost::OnWriteToStorage(AudioServerPlugInHostRef host, APStringRef key, APTypeRef data)
{
    const char* name = APStringGetUTF8(key);
    if (name != nullptr) {
        OwnerOf(host)->SetStorage(name, APRetain(data));
    }
    return kAudioHardwareNoError;
}

OSStatus AudioPlugInHost::OnDeleteFromStorage(AudioServerPlugInHostRef host, APStringRef key)
{
    AudioPlugInHost* self = OwnerOf(host);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    const char* name = APStringGetUTF8(key);
    auto found = name == nullptr ? self->m_storage.end() : self->m_storage.find(name);
    if (found != self->m_storage.end()) {
        APRelease(found->second);
        self->m_storage.erase(found);
    }
    return kAudioHardwareNoError;
}

OSStatus AudioPlugInHost::OnRequestDeviceConfigurationChange(AudioServerPlugInHostRef host, AudioObjectID deviceID,
                                                             uint64_t changeAction, void*)
{
    AudioPlugInHost* self = OwnerOf(host);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    // Requests for any other object are refused; device requests wait here until
    // PerformConfigurationChanges runs them.
    if (deviceID != kObjectID_Device) {
        return kAudioHardwareBadObjectError;
    }
    self->m_configurationChanges.push_back(changeAction);
    return kAudioHardwareNoError;
}

std::vector<PropertyChange> AudioPlugInHost::PropertyChanges() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_changes;
}

std::vector<uint64_t> AudioPlugInHost::PendingConfigurationChanges() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_configurationChanges;
}

std::vector<OSStatus> AudioPlugInHost::PerformConfigurationChanges()
{
    std::vector<uint64_t> pending;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The driver is called outside the lock, since a callback it makes during the change takes
        // m_mutex again and a std::mutex is not recursive.
        pending.swap(m_configurationChanges);
    }
    std::vector<OSStatus> results;
    for (uint64_t action : pending) {
        // Results come back in the order the requests arrived.
        results.push_back(Interface().PerformDeviceConfigurationChange(m_driver, kObjectID_Device, action, nullptr));
    }
    return results;
}

// ---- properties ----

AudioObjectPropertyAddress AudioPlugInHost::Address(AudioObjectPropertySelector selector,
                                                    AudioObjectPropertyScope scope, AudioObjectPropertyElement element)
{
    return AudioObjectPropertyAddress{selector, scope, element};
}

bool AudioPlugInHost::Has(AudioObjectID objectID, const AudioObjectPropertyAddress& address) const
{
    // Client process ID 0 and no qualifier; any nonzero reply counts as true.
    return Interface().HasProperty(m_driver, objectID, 0, &address) != 0;
}

OSStatus AudioPlugInHost::IsSettable(AudioObjectID objectID, const AudioObjectPropertyAddress& address,
                                     bool& settable) const
{
    // Any value other than exactly 1, including the initial byte if the plug-in writes nothing,
    // reads as not settable.
    Boolean value = 0xEE;
    const OSStatus status = Interface().IsPropertySettable(m_driver, objectID, 0, &address, &value);
    settable = value == 1;
    return status;
}

OSStatus AudioPlugInHost::Size(AudioObjectID objectID, const AudioObjectPropertyAddress& address, uint32_t& size,
                               const void* qualifier, uint32_t qualifierSize) const
{
    return Interface().GetPropertyDataSize(m_driver, objectID, 0, &address, qualifierSize, qualifier, &size);
}

OSStatus AudioPlugInHost::Data(AudioObjectID objectID, const AudioObjectPropertyAddress& address, uint32_t capacity,
                               std::vector<uint8_t>& data, const void* qualifier, uint32_t qualifierSize) const
{
    // Guard bytes past the buffer show writes beyond what the caller allowed.
    constexpr uint8_t kGuard = 0xA5;
    // With capacity 8 the buffer holds 24 bytes, and bytes 8 through 23 must still hold the guard
    // after the call.
    std::vector<uint8_t> buffer(capacity + 16u, kGuard);
    uint32_t reported = 0xDEADBEEF;
    const OSStatus status = Interface().GetPropertyData(m_driver, objectID, 0, &address, qualifierSize, qualifier,
                                                        capacity, &reported, buffer.data());
    for (size_t i = capacity; i < buffer.size(); ++i) {
        if (buffer[i] != kGuard) {
            throw std::runtime_error("the plug-in wrote past the property buffer");
        }
    }
    data.clear();
    // On failure data stays empty; on success it holds exactly the reported byte count, which may
    // not exceed capacity.
    if (status == kAudioHardwareNoError) {
        if (reported > capacity) {
            throw std::runtime_error("the plug-in reported more bytes than the buffer holds");
        }
        data.assign(buffer.begin(), buffer.begin() + reported);
    }
    return status;
}

std::string AudioPlugInHost::GetString(AudioObjectID objectID, const AudioObjectPropertyAddress& address) const
{
    APStringRef string = nullptr;
    // Failure and non-string results both give placeholder text rather than an exception.
    if (Get(objectID, address, string) != kAudioHardwareNoError || APGetTypeID(string) != kAPTypeIDString) {
        return "<not a string>";
    }
    std::string text = APStringGetUTF8(string);
    // Released only after the text is copied into the std::string.
    APRelease(string); // the caller owns what a property hands out
    return text;
}

OSStatus AudioPlugInHost::SetData(AudioObjectID objectID, const AudioObjectPropertyAddress& address, const void* data,
                                  uint32_t size) const
{
    // Sets with no qualifier and client process ID 0.
    return Interface().SetPropertyData(m_driver, objectID, 0, &address, 0, nullptr, size, data);
}

// ---- IO ----

OSStatus AudioPlugInHost::StartIO() const { return Interface().StartIO(m_driver, kObjectID_Device, 1); }

// Each call undoes one StartIO of client 1, so a device started twice keeps running after one
// stop.
OSStatus AudioPlugInHost::StopIO() const { return Interface().StopIO(m_driver, kObjectID_Device, 1); }

OSStatus AudioPlugInHost::ZeroTimeStamp(double& sampleTime, uint64_t& hostTime, uint64_t& seed) const
{
    // The device's zero time stamp comes back through the three out-parameters for client 1.
    return Interface().GetZeroTimeStamp(m_driver, kObjectID_Device, 1, &sampleTime, &hostTime, &seed);
}

OSStatus AudioPlugInHost::Write(double sampleTime, const std::vector<uint32_t>& samples) const
{
    AudioServerPlugInIOCycleInfo cycle{};
    cycle.mOutputTime.mSampleTime = sampleTime;
    // Samples are interleaved, so the frame count is the value count divided by the channels per
    // frame; with two channels, 512 values make 256 frames.
    const uint32_t frames = static_cast<uint32_t>(samples.size() / kDevice_ChannelsPerFrame);
    std::vector<uint32_t> buffer = samples; // the host's buffer is its own
    return Interface().DoIOOperation(m_driver, kObjectID_Device, kObjectID_Stream_Output, 1,
                                     kAudioServerPlugInIOOperationWriteMix, frames, &cycle, buffer.data(), nullptr);
}

OSStatus AudioPlugInHost::Read(double sampleTime, std::vector<uint32_t>& samples) const
{
    AudioServerPlugInIOCycleInfo cycle{};
    // Only the input sample time is set; every other field of the cycle stays zeroed.
    cycle.mInputTime.mSampleTime = sampleTime;
    const uint32_t frames = static_cast<uint32_t>(samples.size() / kDevice_ChannelsPerFrame);
    return Interface().DoIOOperation(m_driver, kObjectID_Device, kObjectID_Stream_Input, 1,
                                     kAudioServerPlugInIOOperationReadInput, frames, &cycle, samples.data(), nullptr);
}

// With 256 frames and now 10000, it reads frames 9744 through 9999 and writes frames 10256 through
// 10511, each value taken from Sample(time, channel), and returns the input so the caller can
// compare it with Sample.
std::vector<uint32_t> IOCycleRunner::Cycle(int64_t now)
{
    const int64_t frames = m_frames;
    // The input buffer starts filled with noise, as a reused host buffer is.
    std::vector<uint32_t> input(m_frames * 2u, 0x5A5A5A5Au);
    m_host.Read(static_cast<double>(now - frames), input);
    std::vector<uint32_t> output(m_frames * 2u);
    const int64_t outputTime = now + frames;
    for (int64_t f = 0; f < frames; ++f) {
        output[2 * f] = Sample(outputTime + f, 0);
        output[2 * f + 1] = Sample(outputTime + f, 1);
    }
    m_host.Write(static_cast<double>(outputTime), output);
    return input;
}

} // namespace lumora::test
