/*
 * Builds dongle messages as byte vectors, feeds them into a CMartenDongle link and records what
 * the link does. Message lays out a report byte, a flag byte, two zero bytes, a little-endian id
 * and payload length, then the payload and zero fill. FakeDongle overrides the device calls to log
 * their names and return scripted results; its Send logs the bytes and then, on the same thread,
 * delivers answers into its own receive path. CallbackRecorder serves as context for the link's
 * callbacks and wakes waiting tests through a condition variable; SleepCountingClock counts each
 * sleep before really sleeping.
 */
#pragma once
// Helpers of the dongle link tests: message bytes, a scripted in-process
// dongle, a recorder for the link's callbacks and a clock that counts sleeps.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "CMartenDongle.h"
#include "Platform/Clock/Clock.h"
#include "support/Hex.h"
#include "support/ScopedTestHook.h"

namespace dongle_test {

using Bytes = std::vector<uint8_t>;
using lumora::test::FromHex;
using lumora::test::ToHex;

inline void PutU32(Bytes& bytes, uint32_t value)
{
    // Appends the value low byte first whatever the host order; 0x01020304 gives 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A message as the dongle sends it: header, payload, zero fill up to `size`
// (0: header and payload only).
inline Bytes Message(uint32_t id, const Bytes& payload, uint8_t flag = 0, uint8_t report = 1, size_t size = 128)
{
    // Example: id 2 with a 16-byte payload gives 4 + 4 + 4 + 16 = 28 bytes, then zero fill to 128;
    // a message already longer than `size` is kept whole.
    Bytes bytes{report, flag, 0, 0};
    PutU32(bytes, id);
    PutU32(bytes, static_cast<uint32_t>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    if (bytes.size() < size)
        bytes.resize(size, 0);
    return bytes;
}

inline Bytes Fields(std::initializer_list<int32_t> values)
{
    Bytes bytes;
    // A negative value keeps its two's-complement bits, so -1 gives FF FF FF FF.
    for (int32_t value : values)
        PutU32(bytes, static_cast<uint32_t>(value));
    return bytes;
}

inline int Deliver(CMartenDongle& link, Bytes bytes)
{
    // The bytes are taken by value, so the link gets a writable buffer that lives until the call
    // returns.
    return link.AnalysisRecvCtrlDeviceData(reinterpret_cast<char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// Counts the link's callbacks and keeps what they were given.
struct CallbackRecorder {
    std::mutex mutex;
    std::condition_variable changed;
    int errors = 0;
    int disconnects = 0;
    std::vector<Bytes> pairingRecords;
    std::vector<int> pairingIds;
    std::vector<int> pairingLengths;
    std::vector<dongle_ctrl_command_dongle_info> pairingInfos;
    std::function<void()> onError; // runs inside the error callback

    static int Pairing(void* context, int id, void* record, int length, dongle_ctrl_command_dongle_info* info)
    {
        auto* self = static_cast<CallbackRecorder*>(context);
        // The record and info are copied under the mutex because their pointers need not outlive
        // the callback; `info` is dereferenced, so it must be non-null.
        std::lock_guard<std::mutex> lock(self->mutex);
        self->pairingIds.push_back(id);
        self->pairingLengths.push_back(length);
        const auto* bytes = static_cast<const uint8_t*>(record);
        self->pairingRecords.emplace_back(bytes, bytes + length);
        self->pairingInfos.push_back(*info);
        self->changed.notify_all();
        return 0;
    }
    static int Error(void* context, int, void*, int)
    {
        auto* self = static_cast<CallbackRecorder*>(context);
        // onError runs before the mutex is taken, so it may use the recorder's locking accessors;
        // the callback returns 7 whatever its input.
        if (self->onError)
            self->onError();
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->errors;
        self->changed.notify_all();
        return 7;
    }
    static int Disconnect(void* context)
    {
        auto* self = static_cast<CallbackRecorder*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->disconnects;
        self->changed.notify_all();
        return 0;
    }

    int Errors()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return errors;
    }
    size_t PairingCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pairingRecords.size();
    }
    // Waits (bounded, real time) until the predicate holds.
    bool WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        // The predicate is checked under the mutex at once and after each notify; false means it
        // still failed when the limit passed.
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, predicate);
    }
};

// Engine time is real monotonic time; every sleep is counted first.
class SleepCountingClock final : public lumora::platform::Clock {
public:
    // Time reads come from the real monotonic clock; only sleeps are observed, not sped up.
    uint64_t NowMicroseconds() override { return m_real.NowMicroseconds(); }
    void SleepMicroseconds(uint64_t duration) override
    {
        {
            // The count and notify come before the hook and the real sleep, so a waiter in
            // WaitForSleeps wakes while the sleeper is about to sleep.
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_sleeps;
            m_changed.notify_all();
        }
        // The hook runs outside the mutex, so it may call Sleeps or WaitForSleeps.
        if (m_beforeSleep)
            m_beforeSleep();
        m_real.SleepMicroseconds(duration);
    }
    uint64_t RealWaitMicroseconds(uint64_t duration) override { return duration; }

    uint64_t Sleeps()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sleeps;
    }
    bool WaitForSleeps(uint64_t count, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Counts all sleeps so far, including those before the call, so it returns at once if
        // enough already happened.
        return m_changed.wait_for(lock, limit, [&] { return m_sleeps >= count; });
    }
    // Runs on the sleeping thread before each sleep (set before installing).
    std::function<void()> m_beforeSleep;

private:
    lumora::platform::MonotonicClock m_real;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_sleeps = 0;
};

// An in-process dongle: records every device operation and every message
// written, and answers requests at once (on the writing thread) from the
// dongle's message tables unless a test replaces an answer.
class FakeDongle : public CMartenDongle {
public:
    struct PictureWrite {
        Bytes command;
        Bytes data;
    };

    // The comma operator logs the call before the scripted result is read, so the log holds every
    // call whatever it returns.
    bool FindDevice(_MARTEN_INFO*) override { return Record("FindDevice"), findResult; }
    int ConnectCtrlDevice() override { return Record("ConnectCtrlDevice"), connectResult; }
    int DisconnectCtrlDevice() override { return Record("DisconnectCtrlDevice"), 0; }
    int StartRecvCtrlDeviceProcessing() override { return Record("StartRecv"), startResult; }
    int EndRecvCtrlDeviceProcessing() override { return Record("EndRecv"), 0; }
    int ConnectImagePconDevice() override { return Record("ConnectImagePconDevice"), imageConnectResult; }
    int DisconnectImagePconDevice() override { return Record("DisconnectImagePconDevice"), 0; }

    int Send(dongle_ctrl_command* message, unsigned long size) override
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(message);
        Bytes sent(bytes, bytes + size);
        uint32_t id = message->commandId;
        uint32_t kind = 0;
        // The first 4 payload bytes are copied out as the kind, which the tables echo back for
        // requests 15 and 17.
        std::memcpy(&kind, message->payload, 4);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            sends.push_back(sent);
            calls.push_back("Send " + std::to_string(id));
        }
        // A negative sendResult fails before any answer, and GetSendResult then reports -1
        // written.
        if (sendResult < 0) {
            m_lastCount = -1;
            return sendResult;
        }
        m_lastCount = static_cast<int>(size);
        // Answers are delivered before Send returns, on the calling thread, so the link handles a
        // reply while its own Send is still running; the mutex was released first so callbacks
        // reached through Deliver can use the fake's accessors.
        for (const Bytes& reply : Answers(id, kind))
            Deliver(*this, reply);
        return 0;
    }

    int GetSendResult(int* written) override
    {
        *written = m_lastCount;
        // `written` must be non-null; it gets the size of the last successful Send or -1, while
        // the return is completionResult.
        return completionResult;
    }

    int SendImagePconDevice(char* command, int commandLength, char* data, int dataLength) override
    {
        PictureWrite write{Bytes(command, command + commandLength), Bytes(data, data + dataLength)};
        std::lock_guard<std::mutex> lock(m_mutex);
        pictureWrites.push_back(write);
        // The write number given to pictureResult counts this write, so the first is 1; with no
        // function set the result is 12 plus the data length.
        return pictureResult ? pictureResult(static_cast<int>(pictureWrites.size())) : 12 + dataLength;
    }

    // Answers to a request: a test's own when given, else the tables'.
    std::vector<Bytes> Answers(uint32_t id, uint32_t kind)
    {
        auto own = replies.find(id);
        // A test's entry replaces the table answer for that id wholly; an empty vector there means
        // no answer.
        if (own != replies.end())
            return own->second;
        switch (id) {
        case 1: return {Message(2, FromHex("56 45 52 2D 30 30 30 31 53 55 42 2D 30 32 00 00"))};
        case 7: return {Message(8, Fields({0, 0}))};
        case 9: return {Message(10, Fields({0, 0}))};
        case 11: return {Message(12, Fields({0, 0}))};
        case 15: return {Message(16, Fields({static_cast<int32_t>(kind), 0, 0}))};
        case 17: return {Message(18, Fields({static_cast<int32_t>(kind), 0, 0}))};
        case 21: return {Message(22, Fields({0}))};
        // Unlisted ids get no answer, so the link receives nothing back.
        default: return {};
        }
    }

    std::vector<Bytes> Sends()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return sends;
    }
    std::vector<uint32_t> SentIds()
    {
        std::vector<uint32_t> ids;
        for (const Bytes& sent : Sends())
            ids.push_back(sent[4] | sent[5] << 8 | sent[6] << 16 | static_cast<uint32_t>(sent[7]) << 24);
        return ids;
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return calls;
    }
    void ClearRecords()
    {
        // Clears the logs but keeps the scripted results and replies.
        std::lock_guard<std::mutex> lock(m_mutex);
        sends.clear();
        calls.clear();
        pictureWrites.clear();
    }

    bool findResult = true;
    int connectResult = 0;
    int startResult = 0;
    int imageConnectResult = 0;
    int sendResult = 0;
    int completionResult = 1;
    std::function<int(int)> pictureResult; // by write number, from 1
    std::map<uint32_t, std::vector<Bytes>> replies;

    // Written under the private mutex; Sends and Calls return copies taken under it.
    std::vector<Bytes> sends;
    std::vector<std::string> calls;
    std::vector<PictureWrite> pictureWrites;

private:
    void Record(const char* call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        calls.emplace_back(call);
    }

    std::mutex m_mutex;
    // Written by Send and read by GetSendResult; atomic so each read sees a whole value.
    std::atomic<int> m_lastCount{0};
};

} // namespace dongle_test
