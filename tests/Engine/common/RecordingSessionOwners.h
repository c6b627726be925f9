/*
 * Implements the three session-owner interfaces for tests. Each answers from public fields the
 * test sets beforehand, using atomics where session threads may read them. What each is asked to
 * do goes into mutex-guarded lists: the manager keeps reported statuses, and the projector keeps
 * notices plus a text line for each call such as InitFCN or SetClientResolution. A test points
 * projector.manager and manager.controller at the other doubles, drives the session, then reads
 * Notices, Calls and the counters.
 */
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
#include <string>
#include <vector>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/SessionOwners.h"
#include "Engine/common/VaskProjectionNotice.h"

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
        // Decodes only a payload of exactly sizeof(CONNECT_RETINFO); any other length, empty
        // included, returns all-zero fields, so a record is never read in part.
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

    // Data channels and common commands.
    bool IsDisconnecting() override { return disconnecting.load(); }
    IFCNTranslater* GetFCNTranslater() override { return translater; }
    bool IsTRVManager() override { return trvManager.load(); }
    // Keeps each status as an int in call order under the lock, and always returns 0.
    int ReportSessionStatus(ManagerStatus status) override
    {
        std::lock_guard lock(m_mutex);
        trv10Statuses.push_back(static_cast<int>(status));
        return 0;
    }
    std::vector<int> Trv10Statuses()
    {
        std::lock_guard lock(m_mutex);
        return trv10Statuses;
    }
    std::atomic<bool> disconnecting{false};
    std::atomic<bool> trvManager{false};
    IFCNTranslater* translater = nullptr;

private:
    std::mutex m_mutex;
    std::vector<int> trv10Statuses;
};

class RecordingSessionProjector : public ISessionProjector {
public:
    // With hasRecord false, both the record and the id report absence, as nullptr and -1.
    _CProjectorInfo* GetProjectorInfo() override { return hasRecord ? &record : nullptr; }
    int GetProjectorID() override { return hasRecord ? projectorId : -1; }
    Capability* GetCapability() override { return capability; }
    ISessionProjectorManager* GetProjectorManager() override { return manager; }
    // Stamps each notice with the engine tick on arrival and copies the payload. A null payload or
    // non-positive size copies nothing, though length keeps the size given. onNotice runs after
    // the lock is released, so it may call Notices or CountNotices without deadlocking.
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
    // Counts every call, and counts forced ones again separately.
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

    // Data channels and common commands: scripted answers, recorded calls.
    bool IsNetworkProjector() override { return networkProjector.load(); }
    bool IsAudioSending() override { return audioSending.load(); }
    bool IsAllowFCN() override { return allowFCN.load(); }
    int InitFCN(int projectorIdArgument, CIPAddress& computer, CIPAddress& projector, int port,
                IFCNTranslater* translaterArgument, bool identifier, unsigned int authenticationId) override
    {
        // Logs the arguments as one space-separated line, with the translater as T or - and
        // identifier as 1 or 0. Example: id 7, port 4000, no translater, identifier true and
        // authentication 0 give InitFCN 7 <computer> <projector> 4000 - 1 0.
        Call("InitFCN " + std::to_string(projectorIdArgument) + " " + computer.GetString() + " " +
             projector.GetString() + " " + std::to_string(port) + " " + (translaterArgument ? "T" : "-") + " " +
             std::to_string(identifier) + " " + std::to_string(authenticationId));
        return initFCNResult.load();
    }
    int StartFCN() override
    {
        Call("StartFCN");
        return startFCNResult.load();
    }
    int StopFCN() override
    {
        Call("StopFCN");
        return 0;
    }
    // Writes useFCN in order protocol, connection type, version, port; all four pointers must be
    // non-null.
    void GetUseFCNInfo(int* protocol, int* connectionType, int* version, int* port) override
    {
        *protocol = useFCN[0];
        *connectionType = useFCN[1];
        *version = useFCN[2];
        *port = useFCN[3];
    }
    void SetUseFCNInfo(int protocol, int connectionType, int version, int port, int deviceCount) override
    {
        Call("SetUseFCNInfo " + std::to_string(protocol) + " " + std::to_string(connectionType) + " " +
             std::to_string(version) + " " + std::to_string(port) + " " + std::to_string(deviceCount));
    }
    void SetupPictureControlImage() override { Call("SetupPictureControlImage"); }
    void SetupPictureControlAudio() override { Call("SetupPictureControlAudio"); }
    int CreateIdentifierPicture(unsigned char* id, unsigned char parameter, unsigned char* out,
                                unsigned int* length) override
    {
        return Identifier(0, id, parameter, out, length);
    }
    int CreateIdentifierAudio(unsigned char* id, unsigned char parameter, unsigned char* out,
                              unsigned int* length) override
    {
        return Identifier(1, id, parameter, out, length);
    }
    void GetEncryptInfo(encrypt_info* info) override
    {
        Call("GetEncryptInfo");
        // Sets only type, leaving the caller's other fields as they were.
        info->type = 2;
    }
    void SetSharedWBPinCode(unsigned int length, unsigned char* pin) override
    {
        std::lock_guard lock(m_mutex);
        // Copies length bytes from pin, while a null pin clears the stored code.
        if (pin)
            sharedPin.assign(pin, pin + length);
        else
            sharedPin.clear();
    }
    unsigned int GetSharedWBPinCode(unsigned char* pin) override
    {
        std::lock_guard lock(m_mutex);
        // A null pin returns 0 without copying. Otherwise the whole stored code is copied, so the
        // buffer must hold the length last set, and that length is returned.
        if (!pin)
            return 0;
        if (!sharedPin.empty())
            std::memcpy(pin, sharedPin.data(), sharedPin.size());
        return static_cast<unsigned int>(sharedPin.size());
    }
    bool CheckEndMovieWaitFlag() override { return endMovieWait.load(); }
    void SetEndMovieWaitFlag(bool wait) override
    {
        // Stored before logging, so CheckEndMovieWaitFlag already sees the new value when the log
        // line appears.
        endMovieWait = wait;
        Call(std::string("SetEndMovieWaitFlag ") + (wait ? "1" : "0"));
    }
    void NotifyClientResolutionList(unsigned char* ids, int count) override
    {
        std::string text = "NotifyClientResolutionList " + std::to_string(count);
        // Logs count, then each id; ids must hold count entries, and a count of 0 or below logs
        // only the count.
        for (int i = 0; i < count; ++i)
            text += " " + std::to_string(ids[i]);
        Call(text);
    }
    void NotifyAcceptClientResolution(unsigned char id) override
    {
        Call("NotifyAcceptClientResolution " + std::to_string(id));
    }
    void NotifyRejectClientResolution(unsigned char id, int category, int cause) override
    {
        Call("NotifyRejectClientResolution " + std::to_string(id) + " " + std::to_string(category) + " " +
             std::to_string(cause));
    }
    void NotifyClientResolution(unsigned char id) override { Call("NotifyClientResolution " + std::to_string(id)); }
    bool IsRequiredDynamicClientResolution() override { return dynamicResolution.load(); }
    void SetClientResolution(unsigned char id) override { Call("SetClientResolution " + std::to_string(id)); }
    void SetClientResolutionStatus(int status) override
    {
        Call("SetClientResolutionStatus " + std::to_string(status));
    }

    // The calls recorded above, in order.
    std::vector<std::string> Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void ClearCalls()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }
    std::vector<uint8_t> SharedPin() const
    {
        std::lock_guard lock(m_mutex);
        return sharedPin;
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

    // By default a record is present with id 7, and capability and manager stay null until the
    // test sets them.
    bool hasRecord = true;
    _CProjectorInfo record;
    int projectorId = 7;
    Capability* capability = nullptr;
    ISessionProjectorManager* manager = nullptr;
    // Runs on the posting thread after the notice is recorded.
    std::function<void(int code)> onNotice;
    std::atomic<int> audioUpdates{0};
    std::atomic<int> forcedAudioUpdates{0};
    // Appended under the mutex but read directly, so read it only once the session's threads have
    // stopped.
    std::vector<bool> fcnWaits;
    std::atomic<bool> networkProjector{true};
    std::atomic<bool> audioSending{false};
    std::atomic<bool> allowFCN{false};
    std::atomic<bool> endMovieWait{false};
    std::atomic<bool> dynamicResolution{false};
    std::atomic<int> initFCNResult{0};
    std::atomic<int> startFCNResult{0};
    std::atomic<int> identifierResult{0};
    // Answers for GetUseFCNInfo, in the order protocol, connection type, version, port.
    int useFCN[4] = {1, 1, 0, 0};

private:
    void Call(const std::string& text)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(text);
    }
    // The identifier message: 36 bytes, byte 28 the channel (0 picture,
    // 1 audio), bytes 29..32 the id bytes as handed over.
    int Identifier(int channel, unsigned char* id, unsigned char parameter, unsigned char* out, unsigned int* length)
    {
        Call("CreateIdentifier " + std::to_string(channel) + " " + std::to_string(parameter));
        // A nonzero identifierResult is returned before id is checked or out is written. A null id
        // gives -1, and out is left untouched.
        if (identifierResult.load() != 0)
            return identifierResult.load();
        if (!id)
            return -1;
        // out must hold 36 bytes. Every byte first gets a known value, 0xA0 plus its index, before
        // byte 28 and bytes 29 to 32 are overwritten; byte 27, for example, stays 0xBB.
        for (int i = 0; i < 36; ++i)
            out[i] = static_cast<unsigned char>(0xA0 + i);
        out[28] = static_cast<unsigned char>(channel);
        std::memcpy(out + 29, id, 4);
        *length = 36;
        return 0;
    }

    // Mutable so the const readers can lock it. It guards notices, calls, the shared pin and
    // fcnWaits.
    mutable std::mutex m_mutex;
    std::vector<RecordedNotice> m_notices;
    std::vector<std::string> m_calls;
    std::vector<uint8_t> sharedPin;
};

} // namespace lumora::test
