/*
 * Captures audio from the virtual device, converts it to the projector's PCM format, and switches
 * the system outputs to a target device and back. The stream's real-time callback copies periods
 * into a ring of slots under _ringMutex; the convert thread, paced by a gate, pulls slots through
 * the converter's input callback, waiting on _ringCondition when the ring is empty, and hands each
 * converted buffer to AddAudioBuffer. StartCapture runs ConfigureAU, ConfigureConverter, then
 * starts the thread; EndCapture stops the stream, ends the thread, then frees converter, ring and
 * stream.
 */
#include "Engine/Mac/CommonMac/CAudioControllerMac.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "AudioDriver/AudioDeviceConstants.h"
#include "Engine/Mac/CommonMac/AudioDeviceTable.h"
#include "Engine/Mac/CommonMac/AudioInputDevice.h"
#include "Engine/Mac/CommonMac/AudioRenderDebug.h"
#include "Engine/Mac/CommonMac/WaveFileCreator.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CLogManager.h"

using lumora::platform::AudioDeviceId;
using lumora::platform::AudioSystem;
using lumora::platform::PcmFormat;
using lumora::platform::VirtualDeviceState;

namespace {

constexpr uint32_t kFlagsFloatPacked = 9;
constexpr uint32_t kFlagsSignedPacked = 12;
// Restoring an output tries at most 5 times with a 100 ms wait between tries and none after the
// last, so a failing restore takes about 400 ms.
constexpr int kRestoreAttempts = 5;
constexpr unsigned int kRestoreWaitMs = 100;

} // namespace

// Builds a list of channels mono buffers, each of bytesPerBuffer zeroed bytes; if any allocation
// fails the list is destroyed and null is returned. ConfigureAU asks for one buffer per slot.
AudioSlotBufferList* allocateAudioBufferListWithChannels(uint32_t channels, uint32_t bytesPerBuffer)
{
    auto* list = new (std::nothrow) AudioSlotBufferList;
    if (!list)
        return nullptr;
    list->mBuffers.resize(channels);
    for (AudioSlotBuffer& buffer : list->mBuffers) {
        buffer.mNumberChannels = 1;
        buffer.mDataByteSize = bytesPerBuffer;
        buffer.mData = std::calloc(1, bytesPerBuffer);
        if (!buffer.mData) {
            destroyAudioBufferList(list);
            return nullptr;
        }
    }
    return list;
}

void destroyAudioBufferList(AudioSlotBufferList* list)
{
    // Null is ignored. Each mData is handed to free, so it must point at the start of its calloc
    // block; FreeRing puts it back there before calling this.
    if (!list)
        return;
    for (AudioSlotBuffer& buffer : list->mBuffers)
        std::free(buffer.mData);
    delete list;
}

void TraceASBD(const char* label, const AudioStreamBasicDescription& f)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "mSampleRate=%f, mFormatID=%u mFormatFlags=%u mBytesPerPacket=%u mFramesPerPacket=%u "
                  "mBytesPerFrame=%u mChannelsPerFrame=%u mBitsPerChannel=%u mReserved=%u",
                  f.mSampleRate, f.mFormatID, f.mFormatFlags, f.mBytesPerPacket, f.mFramesPerPacket, f.mBytesPerFrame,
                  f.mChannelsPerFrame, f.mBitsPerChannel, f.mReserved);
    g_pAudioLog->outA("%s: asbd=%s", label, text);
}

CAudioControllerMac::CAudioControllerMac()
{
    pthread_mutex_init(&_ringMutex, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&_ringCondition, &attributes);
    pthread_condattr_destroy(&attributes);
}

CAudioControllerMac::~CAudioControllerMac()
{
    // The send thread calls the overrides: it ends while they still exist.
    StopProjection();
    EndCapture();
    pthread_cond_destroy(&_ringCondition);
    pthread_mutex_destroy(&_ringMutex);
}

std::shared_ptr<AudioSystem> CAudioControllerMac::AudioSystemForUse()
{
    // The system is opened on first use under m_systemMutex and shared; a failed open leaves it
    // null, so the next call tries again.
    std::lock_guard lock(m_systemMutex);
    if (!m_system)
        m_system = lumora::platform::OpenAudioSystem(kDevice_UID);
    return m_system;
}

// ---------------------------------------------------------------------------
// Driver state and output switching

bool CAudioControllerMac::IsAudioDriverInstalled()
{
    // The server application type counts as installed when the server reports the virtual device
    // in any state but NotInstalled; other types look for a file, and a type missing from the
    // table counts as not installed.
    if (m_nAppType == kAudioDriverServerAppType) {
        auto system = AudioSystemForUse();
        return system && system->VirtualDevice() != VirtualDeviceState::NotInstalled;
    }
    for (const AudioDriverInstallPaths& entry : kAudioDriverInstallTable) {
        if (entry.appType != m_nAppType)
            continue;
        for (const char* path : entry.paths) {
            struct stat info;
            if (path && stat(path, &info) == 0)
                return true;
        }
    }
    return false;
}

bool CAudioControllerMac::IsAudioDriverLoaded()
{
    auto system = AudioSystemForUse();
    // Loaded is stricter than installed: the virtual device must be Ready and also appear among
    // the listed devices by UID.
    if (!system || system->VirtualDevice() != VirtualDeviceState::Ready)
        return false;
    return AudioInputDevice::findAudioInputDevice(system.get(), 0).has_value();
}

bool CAudioControllerMac::EnableAudioDriver(bool enable)
{
    // m_switchMutex keeps an enable and a disable from interleaving their reads and writes of the
    // saved output IDs.
    std::lock_guard lock(m_switchMutex);
    return enable ? EnableAudioDriverSub_Enable() : EnableAudioDriverSub_Disable();
}

bool CAudioControllerMac::EnableAudioDriverSub_Enable()
{
    auto system = AudioSystemForUse();
    if (!system)
        return false;
    const auto device = IsMartenMode()
                            ? AudioInputDevice::findAudioInputDeviceWithName(system.get(), kDongleAudioDeviceName)
                            : AudioInputDevice::findAudioInputDevice(system.get(), 0);
    // When the lookup finds nothing the target ID is 0.
    const AudioDeviceId id = device ? device->deviceID() : 0;

    // An output is saved only when none is and it is not the target already,
    // so a second switch keeps the user's own output to restore.
    _newDeviceID = id;
    AudioDeviceId current = 0;
    if (system->DefaultOutput(&current) != 0)
        return false;
    // Example: the user's output is 42 and the target 77, so 42 is saved; a repeat enable sees 77
    // as current and _oldDeviceID already set, so 42 stays.
    if (_oldDeviceID == 0 && current != id)
        _oldDeviceID = current;
    if (system->SetDefaultOutput(id) != 0)
        return false;

    // The system output gets the same save-then-set with its own saved ID. Any failing step
    // returns false at once, leaving the steps before it in place.
    _newSystemDeviceID = id;
    if (system->SystemOutput(&current) != 0)
        return false;
    if (_oldSystemDeviceID == 0 && current != id)
        _oldSystemDeviceID = current;
    return system->SetSystemOutput(id) == 0;
}

bool CAudioControllerMac::EnableAudioDriverSub_Disable()
{
    auto system = AudioSystemForUse();
    if (!system)
        return true;
    // Sets the saved output, reads it back, and counts a try as good only when the read-back ID
    // matches. On success saved becomes 0, so a second disable restores nothing and the log shows
    // 0; on failure the ID is kept and logged with the try count and last status.
    auto restore = [&](AudioDeviceId& saved, int (AudioSystem::*set)(AudioDeviceId),
                       int (AudioSystem::*get)(AudioDeviceId*), const char* line) {
        int retry = 0;
        long err = 0;
        while (retry < kRestoreAttempts) {
            err = ((*system).*set)(saved);
            if (err == 0) {
                AudioDeviceId readBack = 0;
                err = ((*system).*get)(&readBack);
                if (err == 0 && readBack == saved) {
                    saved = 0;
                    break;
                }
            }
            ++retry;
            if (retry < kRestoreAttempts)
                CToolMac::Sleep(kRestoreWaitMs);
        }
        g_pAudioLog->outA(line, static_cast<long>(saved), retry, err);
    };
    if (_oldDeviceID != 0)
        restore(_oldDeviceID, &AudioSystem::SetDefaultOutput, &AudioSystem::DefaultOutput,
                "_oldDeviceID restore(%ld): retryCounter=%d err=%ld");
    if (_oldSystemDeviceID == 0)
        return true;
    restore(_oldSystemDeviceID, &AudioSystem::SetSystemOutput, &AudioSystem::SystemOutput,
            "_oldSystemDeviceID restore(%ld): retryCounter=%d err=%ld");
    return true;
}

// ---------------------------------------------------------------------------
// Discarding

void CAudioControllerMac::DestroyAccumulatedData()
{
    // SetPauseThread calls this holding the audio-control lock already.
    DiscardQueuedBlocks(CallerHoldsAudioControlLock());
}

// ---------------------------------------------------------------------------
// Capture set-up

int CAudioControllerMac::StartCapture()
{
    // _stop is cleared under the ring mutex because the converter's input callback reads it under
    // that lock.
    _unitStarted = false;
    _callbackInterval = kCallbackInterval;
    _audioBufferCount = kSlotCount;
    pthread_mutex_lock(&_ringMutex);
    _stop = false;
    pthread_mutex_unlock(&_ringMutex);
    m_bStopRequested = false;
    // This returns 1 for success and 0 for failure, while ConfigureAU and ConfigureConverter
    // return 0 for success.
    if (ConfigureAU() != 0)
        return 0;
    if (ConfigureConverter() != 0)
        return 0;

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The convert thread first asks for round-robin real-time scheduling at
    // kConvertThreadPriority; when that create fails it is retried with default attributes.
    pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attributes, SCHED_RR);
    sched_param priority{};
    priority.sched_priority = kConvertThreadPriority;
    pthread_attr_setschedparam(&attributes, &priority);
    m_bConvertThreadRunning = true;
    int error = pthread_create(&_convertThread, &attributes, &CAudioControllerMac::ConvertThread, this);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        // Without the right to real-time scheduling: normal scheduling.
        LogPriorityRefusedOnce(error);
        error = pthread_create(&_convertThread, nullptr, &CAudioControllerMac::ConvertThread, this);
    }
    if (error != 0) {
        m_bConvertThreadRunning = false;
        return 0;
    }
    _hasConvertThread = true;
    return 1;
}

void CAudioControllerMac::LogPriorityRefusedOnce(int error)
{
    if (!m_priorityLogged.exchange(true))
        g_pAudioLog->outA("Convert thread: round-robin priority %d refused (%d); normal scheduling is used.",
                          kConvertThreadPriority, error);
}

int CAudioControllerMac::ConfigureAU()
{
    g_pAudioLog->outW(L"%ls Start()", L"CAudioControllerMac::ConfigureAU");
    int err = 0;
    auto system = AudioSystemForUse();
    AudioDeviceId device = 0;
    uint32_t dataSource = 0;
    if (system) {
        // With no matching device both IDs stay 0, and the sample-rate query on device 0 decides
        // whether set-up goes on.
        if (auto found = AudioInputDevice::findAudioInputDevice(system.get(), 0)) {
            device = found->deviceID();
            dataSource = found->dataSource();
        }
    } else {
        err = lumora::platform::kAudioStatusNoServer;
    }
    if (err == 0 && dataSource != 0)
        err = system->SetDataSource(device, dataSource);
    double rate = 0;
    if (err == 0)
        err = system->InputSampleRate(device, &rate);
    if (err == 0) {
        // Input format: 2 float channels, 8 bytes per frame; output format: 1 float channel, 4
        // bytes per frame, both at the device's rate. The stream callback delivers one float per
        // frame, matching the output format the converter reads.
        _inputFormat = AudioStreamBasicDescription{rate, kAudioFormatLinearPCM, kFlagsFloatPacked, 8, 1, 8, 2, 32, 0};
        _outputFormat =
            AudioStreamBasicDescription{rate, kAudioFormatLinearPCM, kFlagsFloatPacked, 4, 1, 4, 1, 32, 0};
        TraceASBD("_outputFormat", _outputFormat);
        // The callback captures this, so the stream must stop before the controller goes;
        // EndCapture stops it first.
        _audioUnit = system->OpenInput(device, kFramesPerPeriod,
                                       [this](const float* samples, size_t frames) {
                                           AUInputCallback(this, samples, frames);
                                       },
                                       &err);
    }
    if (err == 0) {
        g_pAudioLog->outA("audioSamples=%d callbackInterval=%f", static_cast<int>(kFramesPerPeriod),
                          kFramesPerPeriod * 1000.0 / rate);
        g_pAudioLog->outA("_callbackInterval=%f", _callbackInterval);
        pthread_mutex_lock(&_ringMutex);
        _audioBufferCount = kSlotCount;
        _audioBufferSize = kSlotBytes;
        // Each slot's original buffer is kept in _initialBuffers because the convert side moves
        // mData forward inside a slot. On an allocation failure err becomes -1 and the slots made
        // so far stay listed for FreeRing to free.
        for (int i = 0; i < _audioBufferCount && err == 0; ++i) {
            AudioSlotBufferList* slot = allocateAudioBufferListWithChannels(1, kSlotBytes);
            if (!slot) {
                err = -1;
                break;
            }
            _audioBufferList.push_back(slot);
            _initialBuffers.push_back(slot->mBuffers[0]);
        }
        _inputIndex = 0;
        _convertIndex = 0;
        pthread_mutex_unlock(&_ringMutex);
        _handedFrames.assign(kFramesPerPeriod, 0.0f);
    }
    g_pAudioLog->outW(L"%ls end err = %d", L"CAudioControllerMac::ConfigureAU", err);
    return err;
}

bool CAudioControllerMac::BuildConvertedFormat(AudioProjectorFormat* format)
{
    // A format set by the test hook takes precedence over the projector's.
    if (m_testFormat) {
        *format = *m_testFormat;
        return true;
    }
    return GetProjectorAudioFormat(Projector(), format);
}

int CAudioControllerMac::ConfigureConverter()
{
    g_pAudioLog->outW(L"%ls start", L"CAudioControllerMac::ConfigureConverter");
    AudioProjectorFormat format;
    // Without a format this returns 0 with no converter made; Convert then gets status -1 on its
    // first pass and the thread ends.
    if (!BuildConvertedFormat(&format)) {
        g_pAudioLog->outW(L"%ls end err = %d", L"CAudioControllerMac::ConfigureConverter", 0);
        return 0;
    }
    // One layout for both halves: packed interleaved PCM of the send side's
    // mapping, bytes per frame = channels × bytes per sample.
    const uint32_t bytesPerFrame = static_cast<uint32_t>(format.BytesPerFrame());
    // Example: 48000 Hz, 16 bits, 2 channels gives 4 bytes per frame and the signed packed flags;
    // 8-bit samples get flags 0.
    _convertedFormat = AudioStreamBasicDescription{static_cast<double>(format.nFrequency),
                                                   kAudioFormatLinearPCM,
                                                   format.nQuantize == 8 ? 0u : kFlagsSignedPacked,
                                                   bytesPerFrame,
                                                   1,
                                                   bytesPerFrame,
                                                   static_cast<uint32_t>(format.nChannel),
                                                   static_cast<uint32_t>(format.nQuantize),
                                                   0};
    TraceASBD("ConvertedFormat", _convertedFormat);
    int err = 0;
    _converter = lumora::platform::AudioPcmConverter::Create(
        _outputFormat.mSampleRate, PcmFormat{static_cast<double>(format.nFrequency), format.nQuantize, format.nChannel},
        _outputPacketCount, &err);
    if (_converter) {
        // The converted buffer holds _outputPacketCount frames of the converted format, e.g. 1024
        // frames × 4 bytes = 4096 bytes.
        _convertedBuffer.assign(static_cast<size_t>(_outputPacketCount) * bytesPerFrame, 0);
        _convertIndex = 0;
    }
    g_pAudioLog->outW(L"%ls end err = %d", L"CAudioControllerMac::ConfigureConverter", err);
    return err;
}

// ---------------------------------------------------------------------------
// The real-time callback

int CAudioControllerMac::AUInputCallback(void* controller, const float* samples, size_t frames)
{
    return static_cast<CAudioControllerMac*>(controller)->AUInputCallbackIoActionFlags(samples, frames);
}

int CAudioControllerMac::AUInputCallbackIoActionFlags(const float* samples, size_t frames)
{
    // While paused, delivered frames are dropped and the ring is left alone.
    if (IsPauseThread())
        return 0; // dropped unread
    pthread_mutex_lock(&_ringMutex);
    // Delivered frames are split into periods of at most kFramesPerPeriod, one per slot. One slot
    // always stays empty to tell full from empty: with 8 slots at most 7 hold data, and when next
    // would meet _convertIndex the rest of this delivery is dropped.
    while (frames > 0 && _audioBufferCount > 0 && !_audioBufferList.empty()) {
        const int next = (_inputIndex + 1) % _audioBufferCount;
        if (next == _convertIndex) {
            g_pAudioLog->outA("AudioUnitCallback fail. _inputIndex=%d _convertIndex=%d", _inputIndex, _convertIndex);
            break;
        }
        const size_t n = std::min<size_t>(frames, kFramesPerPeriod);
        AudioSlotBuffer& slot = _audioBufferList[static_cast<size_t>(_inputIndex)]->mBuffers[0];
        const AudioSlotBuffer& initial = _initialBuffers[static_cast<size_t>(_inputIndex)];
        // The slot is pointed back at its buffer's start, since the convert side may have left it
        // advanced, and its size is set to the frames copied.
        slot.mData = initial.mData;
        slot.mDataByteSize = static_cast<uint32_t>(n * sizeof(float));
        std::memcpy(slot.mData, samples, n * sizeof(float));
        if (_renderDebug)
            _renderDebug->writeAU(slot.mData, slot.mDataByteSize);
        _inputIndex = next;
        samples += n;
        frames -= n;
    }
    pthread_mutex_unlock(&_ringMutex);
    // Signalling after unlocking wakes a converter waiting for a filled slot.
    pthread_cond_signal(&_ringCondition);
    return 0;
}

// ---------------------------------------------------------------------------
// The convert thread

void* CAudioControllerMac::ConvertThread(void* controller)
{
    auto* self = static_cast<CAudioControllerMac*>(controller);
    for (;;) {
        {
            std::unique_lock gate(self->m_gateMutex);
            // The thread converts only while the gate is open; a stop request also releases it,
            // and Convert then returns false, which ends the loop.
            self->m_gateChanged.wait(gate, [self] { return self->m_gateOpen || self->m_bStopRequested.load(); });
        }
        if (!self->Convert())
            break;
    }
    self->m_bConvertThreadRunning = false;
    return nullptr;
}

bool CAudioControllerMac::Convert()
{
    // The stream starts on the thread's first pass, under m_unitMutex so it cannot interleave with
    // EndCapture's stop; once a stop is requested it is never started.
    if (!_unitStarted) {
        std::lock_guard lock(m_unitMutex);
        if (m_bStopRequested || !_audioUnit || _audioUnit->Start() != 0)
            return false;
        _unitStarted = true;
    }
    _lastStepTick = CToolMac::GetTickCount();
    _bytesHanded = 0;
    long packets = 0;
    // Fill draws its input through ConverterInputCallback and writes converted frames to
    // _convertedBuffer, reporting their count in packets; without a converter the status is -1.
    long status = _converter ? _converter->Fill(_outputPacketCount, &CAudioControllerMac::ConverterInputCallback, this,
                                                _convertedBuffer.data(), &packets)
                             : -1;
    if (status != 0) {
        g_pAudioLog->outA("AudioConverterFillComplexBuffer fail(%ld)", status);
        return false;
    }
    if (packets > 0) {
        // Example: 1024 packets of 4 bytes give a 4096-byte block whose nSize is 4128. The block
        // points into _convertedBuffer, which the next pass overwrites.
        const uint32_t bytes = static_cast<uint32_t>(packets) * _convertedFormat.mBytesPerFrame;
        _TRVENGINE_AUDIOBUFFER block{};
        block.nSize = bytes + 32;
        block.nChannel = static_cast<uint16_t>(_convertedFormat.mChannelsPerFrame);
        block.nDataSize = bytes;
        block.pData = _convertedBuffer.data();
        if (const long added = AddAudioBuffer(&block); added != 0)
            g_pAudioLog->outA("AddAudioBuffer fail(%ld)", added);
        if (_waveFileCreator)
            _waveFileCreator->writeWithBytes(block.pData, bytes);
    }
    g_pAudioLog->outA("\t,\t%d,\t%d,\t%d,\t%d,\t%d,\tSOUND", static_cast<int>(_lastStepTick),
                      static_cast<int>(_bytesHanded), static_cast<int>(packets), static_cast<int>(packets), _reserved);
    return true;
}

long CAudioControllerMac::ConverterInputCallback(void* controller, long wantedPackets, const float** data)
{
    return static_cast<CAudioControllerMac*>(controller)->ConverterInputCallbackAudioConverterRef(wantedPackets, data);
}

long CAudioControllerMac::ConverterInputCallbackAudioConverterRef(long wantedPackets, const float** data)
{
    pthread_mutex_lock(&_ringMutex);
    // Waits while the ring is empty; _stop makes the callback return -1, so Fill fails and the
    // thread ends.
    while (_inputIndex == _convertIndex && !_stop)
        pthread_cond_wait(&_ringCondition, &_ringMutex);
    if (_stop) {
        pthread_mutex_unlock(&_ringMutex);
        return -1;
    }
    AudioSlotBufferList* slot = _audioBufferList[static_cast<size_t>(_convertIndex)];
    const uint32_t remainder = slot->mBuffers[0].mDataByteSize;
    for (const AudioSlotBuffer& buffer : slot->mBuffers)
        if (buffer.mDataByteSize != remainder)
            g_pAudioLog->outA("WARNING: buffer size mismatch.");
    // At least one packet is asked for. Example: 256 packets × 4 bytes = 1024 bytes from a
    // 2048-byte slot hands 1024 and moves the slot's pointer on; the next call hands the other
    // 1024, resets the slot and advances _convertIndex.
    const uint64_t wantedBytes = static_cast<uint64_t>(std::max(1L, wantedPackets)) * _outputFormat.mBytesPerPacket;
    bool whole = false;
    uint32_t handed = 0;
    for (size_t b = 0; b < slot->mBuffers.size(); ++b) {
        AudioSlotBuffer& buffer = slot->mBuffers[b];
        const uint32_t size = buffer.mDataByteSize;
        const uint32_t n = wantedBytes < size ? static_cast<uint32_t>(wantedBytes) : size;
        if (b == 0) {
            // The converter reads the frames after the ring lock is gone:
            // they are copied out of the slot, which may then refill.
            std::memcpy(_handedFrames.data(), buffer.mData, n);
            handed = n;
        }
        if (wantedBytes < size) {
            buffer.mData = static_cast<uint8_t*>(buffer.mData) + n;
            buffer.mDataByteSize = size - n;
        } else {
            buffer = _initialBuffers[static_cast<size_t>(_convertIndex)];
            buffer.mDataByteSize = _audioBufferSize;
            whole = true;
        }
    }
    _bytesHanded += handed;
    if (whole)
        _convertIndex = (_convertIndex + 1) % _audioBufferCount;
    pthread_mutex_unlock(&_ringMutex);
    *data = _handedFrames.data();
    // Returns frames: bytes over channels over 4, e.g. 1024 / 1 / 4 = 256.
    return static_cast<long>(handed / slot->mBuffers[0].mNumberChannels / sizeof(float));
}

// ---------------------------------------------------------------------------
// Ending

int CAudioControllerMac::EndCapture()
{
    // The stream stops before the convert thread, so no callback runs while
    // the ring is freed.
    {
        std::lock_guard lock(m_unitMutex);
        m_bStopRequested = true;
        // Stopping under m_unitMutex means a Convert pass either has started the stream already or
        // will see m_bStopRequested and not start it.
        if (_audioUnit)
            _audioUnit->Stop();
        _unitStarted = false;
    }
    {
        // Taking and dropping the gate mutex before notifying means a thread between its predicate
        // check and its wait cannot miss the notification.
        std::lock_guard gate(m_gateMutex);
    }
    m_gateChanged.notify_all();
    if (_hasConvertThread) {
        // _stop set under the ring mutex plus the broadcast wakes a converter waiting for a slot;
        // the join then ensures the thread has ended before the converter and ring are freed
        // below.
        pthread_mutex_lock(&_ringMutex);
        _stop = true;
        pthread_mutex_unlock(&_ringMutex);
        pthread_cond_broadcast(&_ringCondition);
        pthread_join(_convertThread, nullptr);
        _hasConvertThread = false;
    }
    _converter.reset();
    _convertedBuffer.clear();
    FreeRing();
    _audioUnit.reset();
    return 1;
}

void CAudioControllerMac::FreeRing()
{
    // The indexes return to 0 so a new capture starts with an empty ring.
    pthread_mutex_lock(&_ringMutex);
    for (size_t i = 0; i < _audioBufferList.size(); ++i) {
        // A slot's pointer may stand inside its buffer: free the start.
        _audioBufferList[i]->mBuffers[0] = _initialBuffers[i];
        destroyAudioBufferList(_audioBufferList[i]);
    }
    _audioBufferList.clear();
    _initialBuffers.clear();
    _inputIndex = 0;
    _convertIndex = 0;
    pthread_mutex_unlock(&_ringMutex);
}

// ---------------------------------------------------------------------------
// Test hooks

void CAudioControllerMac::SetConvertedFormatForTesting(const AudioProjectorFormat& format) { m_testFormat = format; }

void CAudioControllerMac::GetRingIndexesForTesting(int* input, int* convert)
{
    pthread_mutex_lock(&_ringMutex);
    *input = _inputIndex;
    *convert = _convertIndex;
    pthread_mutex_unlock(&_ringMutex);
}

void CAudioControllerMac::SetConvertGateForTesting(bool open)
{
    {
        std::lock_guard gate(m_gateMutex);
        // Opening the gate lets the convert thread run passes; closing it holds the thread before
        // its next pass.
        m_gateOpen = open;
    }
    m_gateChanged.notify_all();
}
