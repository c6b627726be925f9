#pragma once
// Shared pieces of the dongle NIC-manager tests: a scripted mock dongle, a
// pairing-report builder, a cancel-owner and a clock that counts sleeps.
#include <gmock/gmock.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>

#include "Engine/Mac/NetworkManager/CNICManagerMartenDongle.h"
#include "Engine/common/INICManagerOwner.h"
#include "Engine/common/MartenDongleProtocol.h"
#include "Engine/common/MockMartenDongle.h"
#include "Platform/Clock/Clock.h"

namespace dongle_nic_test {

using ::testing::_;
using ::testing::NiceMock;

// A dongle whose requests succeed (or are refused) and whose channel and
// pairing calls are counted in one ordered trace.
class ScriptedDongle : public NiceMock<MockMartenDongle> {
public:
    ScriptedDongle()
    {
        ON_CALL(*this, Send(_, _)).WillByDefault([this](dongle_ctrl_command* message, unsigned long) {
            Note(message->commandId == _e_MartenCtrlCmd_RequestPairingConnection ? 'R' : '?');
            if (message->commandId == _e_MartenCtrlCmd_RequestPairingConnection && onPairingRequest)
                onPairingRequest();
            return refuse.load() ? -1 : 0;
        });
        ON_CALL(*this, GetSendResult(_)).WillByDefault([](int* written) {
            *written = 12;
            return 1;
        });
        ON_CALL(*this, DisconnectImagePcon()).WillByDefault([this] { return Note('I'), 0; });
        ON_CALL(*this, DisconnectAudioPcon()).WillByDefault([this] { return Note('A'), 0; });
        ON_CALL(*this, DisconnectVask()).WillByDefault([this] { return Note('V'), 0; });
    }

    std::string Trace()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_trace;
    }

    std::atomic<bool> refuse{false};
    std::function<void()> onPairingRequest;

private:
    void Note(char c)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_trace += c;
    }
    std::mutex m_mutex;
    std::string m_trace;
};

inline dongle_ctrl_command_data_pairing_status Report(uint32_t status, const uint8_t (&address)[4])
{
    dongle_ctrl_command_data_pairing_status record{};
    record.pairingStatus = status;
    std::memcpy(record.pcAddress, address, 4);
    return record;
}

// The network manager's side of a join: only the cancel question matters.
class CancelOwner : public INICManagerOwner {
public:
    bool IsCancel() override
    {
        ++asked;
        return cancelAfter >= 0 && asked > cancelAfter;
    }
    bool AddRapidStartPJtoPJList(_ESSID_NAME_RSSI_W*, wchar_t*, CIPAddress&, CIPAddress&, unsigned char*, bool,
                                 bool) override
    {
        return false;
    }
    void NotifyUpdateList() override {}

    int cancelAfter = -1; // answer true once asked more than this many times
    std::atomic<int> asked{0};
};

// Engine time moves only by the sleeps, each of which is counted and may run
// a hook first (the hook sees the sleep's number, from 1).
class ScriptedClock final : public lumora::platform::Clock {
public:
    ScriptedClock() : m_previous(lumora::platform::InstallClockForTesting(this)) {}
    ~ScriptedClock() override { lumora::platform::InstallClockForTesting(m_previous); }

    uint64_t NowMicroseconds() override { return m_now.load(); }
    void SleepMicroseconds(uint64_t duration) override
    {
        const int number = ++m_sleeps;
        m_slept += duration;
        m_now += duration;
        if (onSleep)
            onSleep(number);
    }
    uint64_t RealWaitMicroseconds(uint64_t) override { return 1000; }

    int Sleeps() const { return m_sleeps.load(); }
    uint64_t Slept() const { return m_slept.load(); }

    std::function<void(int)> onSleep;

private:
    lumora::platform::Clock* m_previous;
    std::atomic<uint64_t> m_now{1'000'000'000};
    std::atomic<int> m_sleeps{0};
    std::atomic<uint64_t> m_slept{0};
};

} // namespace dongle_nic_test
