#pragma once
// Helpers of the USB dongle tests: a clock whose sleeps first let the fake
// host's loops finish their work, a dongle firmware that answers control
// reports the way the dongle's message tables say, and a rig that makes the
// process's dongle object over the fake host.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine/common/CMartenDongle.h"
#include "Engine/Mac/CommonMac/CMartenDongleReallyMac.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Usb/FakeUsb.h"
#include "Engine/Mac/CommonMac/USBCommunication.h"
#include "support/Hex.h"
#include "support/ScopedTestHook.h"
#include "support/WaitUntil.h"

namespace usb_test {

using Bytes = std::vector<uint8_t>;
using lumora::platform::usb::FakeDeviceConfig;
using lumora::platform::usb::FakeScsiCall;
using lumora::platform::usb::FakeScsiOutcome;
using lumora::platform::usb::FakeUsbHost;
using lumora::platform::usb::IOReturnCode;
using lumora::test::FromHex;
using lumora::test::ToHex;

// The dongle as it presents itself.
inline FakeDeviceConfig DongleConfig()
{
    FakeDeviceConfig config;
    config.vendorId = marten_usb::kDongleVendorId;
    config.productId = marten_usb::kDongleProductId;
    config.diskVendor = "Corvane";
    config.diskModel = "Velacast Wireless";
    return config;
}

// Engine time moves only by sleeps. A sleep on a thread that is not one of
// the host's loops first waits (real time, bounded) until the loops are
// idle, so whatever the device answered has been delivered before the
// sleeper looks again; no outcome depends on how fast a thread runs.
class QuiescentClock final : public lumora::platform::Clock {
public:
    explicit QuiescentClock(FakeUsbHost& host) : m_host(host), m_caller(std::this_thread::get_id()) {}

    uint64_t NowMicroseconds() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_now;
    }
    void SleepMicroseconds(uint64_t duration) override
    {
        int callerSleep = 0;
        std::function<void(int)> hook;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (std::this_thread::get_id() == m_caller) {
                callerSleep = ++m_callerSleeps;
                hook = beforeCallerSleep;
            }
        }
        if (hook)
            hook(callerSleep);
        m_host.WaitUntilIdle();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_now += duration;
    }
    uint64_t RealWaitMicroseconds(uint64_t) override { return 1000; }

    int CallerSleeps()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_callerSleeps;
    }
    // Runs on the test's thread before each of its sleeps, with the sleep's
    // number from 1 (set before the clock is used).
    std::function<void(int)> beforeCallerSleep;

private:
    FakeUsbHost& m_host;
    std::thread::id m_caller;
    std::mutex m_mutex;
    uint64_t m_now = 1000000000;
    int m_callerSleeps = 0;
};

using ScopedClock = lumora::test::ScopedTestHook<lumora::platform::Clock*>;
using ScopedHost = lumora::test::ScopedTestHook<lumora::platform::usb::UsbHost*>;

inline uint32_t U32At(const Bytes& bytes, size_t offset)
{
    uint32_t value = 0;
    if (bytes.size() >= offset + 4)
        std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

inline void PutU32(Bytes& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A message of the dongle: header, payload, zero fill to its size class.
inline Bytes Message(uint32_t id, const Bytes& payload, uint8_t flag = 0, uint8_t report = 1)
{
    Bytes bytes{report, flag, 0, 0};
    PutU32(bytes, id);
    PutU32(bytes, static_cast<uint32_t>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes.resize(marten::MessageSizeOfReportId(report), 0);
    return bytes;
}

inline Bytes Fields(std::initializer_list<int32_t> values)
{
    Bytes bytes;
    for (int32_t value : values)
        PutU32(bytes, static_cast<uint32_t>(value));
    return bytes;
}

// The dongle's control side: every report written is kept, and requests
// that await an answer are answered with input reports.
class DongleFirmware {
public:
    explicit DongleFirmware(FakeUsbHost& host) : m_host(host)
    {
        host.SetReportHandler([this](const Bytes& report) { return OnReport(report); });
    }
    ~DongleFirmware() { m_host.SetReportHandler(nullptr); }

    // Delivers a message as the device's input report.
    void Send(const Bytes& message)
    {
        m_host.SendInputValue(message[0], static_cast<uint32_t>(message.size() - 1),
                              Bytes(message.begin() + 1, message.end()));
    }

    std::vector<Bytes> Reports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }
    std::vector<uint32_t> ReportIds()
    {
        std::vector<uint32_t> ids;
        for (const Bytes& report : Reports())
            ids.push_back(U32At(report, 4));
        return ids;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.clear();
    }
    void SetReplies(uint32_t id, std::vector<Bytes> replies)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_replies[id] = std::move(replies);
    }
    std::atomic<IOReturnCode> writeResult{0};

private:
    IOReturnCode OnReport(const Bytes& report)
    {
        if (writeResult.load() != 0)
            return writeResult.load();
        const uint32_t id = U32At(report, 4);
        const int32_t kind = static_cast<int32_t>(U32At(report, 12));
        std::vector<Bytes> answers;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reports.push_back(report);
            auto own = m_replies.find(id);
            if (own != m_replies.end())
                answers = own->second;
            else
                answers = TableAnswers(id, kind);
        }
        for (const Bytes& answer : answers)
            Send(answer);
        return 0;
    }
    static std::vector<Bytes> TableAnswers(uint32_t id, int32_t kind)
    {
        switch (id) {
        case 1: return {Message(2, FromHex("56 45 52 2D 30 30 30 31 53 55 42 2D 30 32 00 00"))};
        case 7: return {Message(8, Fields({0, 0}))};
        case 9: return {Message(10, Fields({0, 0}))};
        case 11: return {Message(12, Fields({0, 0}))};
        case 15: return {Message(16, Fields({kind, 0, 0}))};
        case 17: return {Message(18, Fields({kind, 0, 0}))};
        case 21: return {Message(22, Fields({0}))};
        default: return {};
        }
    }

    FakeUsbHost& m_host;
    std::mutex m_mutex;
    std::vector<Bytes> m_reports;
    std::map<uint32_t, std::vector<Bytes>> m_replies;
};

// Counts the link's callbacks.
struct LinkCallbacks {
    std::atomic<int> errors{0};
    std::atomic<int> disconnects{0};
    std::mutex mutex;
    std::vector<Bytes> pairingRecords;

    static int Pairing(void* context, int, void* record, int length, dongle_ctrl_command_dongle_info*)
    {
        auto* self = static_cast<LinkCallbacks*>(context);
        const auto* bytes = static_cast<const uint8_t*>(record);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->pairingRecords.emplace_back(bytes, bytes + length);
        return 0;
    }
    static int Error(void* context, int, void*, int)
    {
        ++static_cast<LinkCallbacks*>(context)->errors;
        return 0;
    }
    static int Disconnect(void* context)
    {
        ++static_cast<LinkCallbacks*>(context)->disconnects;
        return 0;
    }
};

// Waits (real time, bounded) until the object is gone.
template <class T>
bool WaitExpired(const std::weak_ptr<T>& object, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    return lumora::test::WaitUntil([&] { return object.expired(); }, limit);
}

} // namespace usb_test
