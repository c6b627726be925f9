#pragma once
// A recording double of a session client's owners: the projector answers
// scripted values and records every notice (code, the record's bytes and
// length, the engine tick) in the order they arrive; the manager and the
// controller answer their scripted connect mode and dongle flag.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "CToolMac.h"
#include "SessionOwners.h"
#include "VaskProjectionNotice.h"

namespace lumora::test {

struct RecordedNotice {
    int code = 0;
    std::vector<uint8_t> bytes;
    int length = 0;
    uint64_t tick = 0;

    // The connect record's fields; zero when the record is not one.
    CONNECT_RETINFO ConnectRecord() const
    {
        CONNECT_RETINFO info{};
        if (bytes.size() == sizeof info)
            std::memcpy(&info, bytes.data(), sizeof info);
        return info;
    }
};

class RecordingSessionController : public ISessionController {
public:
    bool IsMartenMode() override { return marten.load(); }
    std::atomic<bool> marten{false};
};

class RecordingSessionManager : public ISessionProjectorManager {
public:
    int GetConncectMode() override { return connectMode.load(); }
    ISessionController* GetProjectionController() override { return controller; }
    std::atomic<int> connectMode{0};
    ISessionController* controller = nullptr;
};

class RecordingSessionProjector : public ISessionProjector {
public:
    _CProjectorInfo* GetProjectorInfo() override { return hasRecord ? &record : nullptr; }
    int GetProjectorID() override { return hasRecord ? projectorId : -1; }
    Capability* GetCapability() override { return capability; }
    ISessionProjectorManager* GetProjectorManager() override { return manager; }
    int CallbackMessage(int code, void* data, int size) override
    {
        RecordedNotice notice;
        notice.code = code;
        notice.length = size;
        notice.tick = CToolMac::GetTickCount();
        if (data && size > 0)
            notice.bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        {
            std::lock_guard lock(m_mutex);
            m_notices.push_back(notice);
        }
        if (onNotice)
            onNotice(code);
        return 0;
    }
    void UpdateCanAudioSendingFlg(bool force) override
    {
        ++audioUpdates;
        if (force)
            ++forcedAudioUpdates;
    }
    void SetWaitFCNOnlyReconnect(bool wait) override
    {
        std::lock_guard lock(m_mutex);
        fcnWaits.push_back(wait);
    }

    std::vector<RecordedNotice> Notices() const
    {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }
    int CountNotices(int code) const
    {
        std::lock_guard lock(m_mutex);
        int count = 0;
        for (const auto& notice : m_notices)
            count += notice.code == code;
        return count;
    }

    bool hasRecord = true;
    _CProjectorInfo record;
    int projectorId = 7;
    Capability* capability = nullptr;
    ISessionProjectorManager* manager = nullptr;
    // Runs on the posting thread after the notice is recorded.
    std::function<void(int code)> onNotice;
    std::atomic<int> audioUpdates{0};
    std::atomic<int> forcedAudioUpdates{0};
    std::vector<bool> fcnWaits;

private:
    mutable std::mutex m_mutex;
    std::vector<RecordedNotice> m_notices;
};

} // namespace lumora::test
