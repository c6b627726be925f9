/*
 * Supplies network-generation doubles for projector and manager tests. TestManager::MakeProjector
 * returns a TestProjector when the application type is TRV or TRV10. Each TestProjector, on
 * Initialize, installs a fresh RecordingProjectionClient as its session client, so the projector's
 * session calls land in that client's vectors and counters. TestProjector replaces picture and
 * audio sending with counting stubs, answers key values from public fields, and reads its encoders
 * under the shared encryption lock. MakeProjectorInfo and ConnectList build the inputs for adding
 * and connecting projectors.
 */
#pragma once
// Test generation classes for the projector and manager layers: a session
// client that records what the projector asks of it, a network projector
// whose sending is counted, a manager that makes those projectors, and
// records for the connect path.
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/common/CPictureControlCommand.h"
#include "Engine/common/CProjectorManagerNetwork.h"
#include "Engine/common/CProjectorNetwork.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CVaskProjectionClientNetwork.h"
#include "Engine/common/ProjectionControlRecords.h"

namespace lumora::test {

// A network session client that records the calls of its projector.
class RecordingProjectionClient : public CVaskProjectionClientNetwork {
public:
    struct Connect {
        std::wstring keyword;
        int encryptType = -1;
        bool key = false;
        bool audio = false;
    };

    RecordingProjectionClient() = default;

    // Records the keyword, with the text <null> for a null pointer, plus the encryption type,
    // whether a key pointer was given and the audio flag. It then returns connectResult. The
    // display and capability list are ignored.
    int ConnectProjector(CDisplay*, wchar_t* keyword, CapabilityList*, bool audio, int encryptType,
                         unsigned char* key) override
    {
        std::lock_guard lock(mutex);
        connects.push_back({keyword ? std::wstring(keyword) : std::wstring(L"<null>"), encryptType, key != nullptr,
                            audio});
        return connectResult;
    }
    // Only counted; the counter is atomic, so tests can read it from another thread without the
    // mutex.
    int DisconnectProjector(bool, bool) override
    {
        ++disconnects;
        return 0;
    }
    // Returns the code it was given, so the caller sees the notice code echoed as the result.
    int NotifyMessage(int code, void*, int) override
    {
        ++notifies;
        return code;
    }
    // Copies the first 24 bytes as six 32-bit ints and keeps the fourth, fifth and sixth as return
    // code, category and cause. A null or shorter record is logged with zeros.
    int CallbackMessage(int code, void* data, int size) override
    {
        std::lock_guard lock(mutex);
        if (data && size >= 24) {
            int32_t fields[6];
            std::memcpy(fields, data, sizeof fields);
            callbacks.push_back({code, fields[3], fields[4], fields[5]});
        } else {
            callbacks.push_back({code, 0, 0, 0});
        }
        return callbackResult;
    }
    int U2UCommandKeyEmuration(unsigned int number) override
    {
        keyNumbers.push_back(static_cast<int>(number));
        return 0;
    }
    // Keeps the id widened to int and returns updateResult.
    int SendUpdateClientResolution(unsigned char id) override
    {
        updates.push_back(id);
        return updateResult;
    }
    int SendXCMQRCommand(int) override { return commandResult; }
    int SendProjectorCommand(int, void*, int) override { return commandResult; }
    void SetEncryptMode(int mode) override { encryptModes.push_back(mode); }

    // Test seams on the client's own state.
    void SetStatus(VaskClientStatus status) { m_nConnectStatus = status; }
    // Sets the base class's own connecting flag directly, so a test can put the client in that
    // state without a real connect.
    void SetInteractiveConnecting(bool on) { m_bConnectingPconInteractive = on; }

    struct Callback {
        int code;
        int retCode;
        int category;
        int cause;
    };
    // Guards connects and callbacks while they are appended and read.
    std::mutex mutex;
    std::vector<Connect> connects;
    std::vector<Callback> callbacks;
    std::vector<int> keyNumbers;
    std::vector<int> updates;
    std::vector<int> encryptModes;
    std::atomic<int> disconnects{0};
    std::atomic<int> notifies{0};
    // Return values for the matching overrides, zero by default; set them before the projector
    // makes the call.
    int connectResult = 0;
    int callbackResult = 0;
    int updateResult = 0;
    int commandResult = 0;
};

// A network projector of a test generation: sends nothing, counts frames.
class TestProjector : public CProjectorNetwork {
public:
    explicit TestProjector(CProjectorManager* manager) : CProjectorNetwork(manager) {}
    // Stops the send thread in this destructor, so the thread ends while the TestProjector
    // overrides it may call are still intact.
    ~TestProjector() override { StopSendThread(); }

    // The base Initialize runs first. A new client is then handed to the projector, and client
    // keeps a raw pointer to it for tests to read the records.
    void Initialize(_CProjectorInfo* info) override
    {
        CProjectorNetwork::Initialize(info);
        client = new RecordingProjectionClient();
        SetVaskProjectionClientForTesting(client);
    }
    int SendPictureData(CEncodeChunkList*) override
    {
        ++sentFrames;
        return 0;
    }
    int SendAudioData(CMemList*) override { return 0; }
    bool GetNewUpdateCanAudioSendingFlg() override { return canAudio.load(); }
    // With failBuilders set, no builder is made and nullptr is returned; otherwise the base
    // builder is returned.
    std::unique_ptr<CPictureControlCommand> CreatePictureControlCommand() override
    {
        if (failBuilders)
            return nullptr;
        return CProjectorNetwork::CreatePictureControlCommand();
    }
    uint64_t GetRC() override { return rc; }
    uint64_t GetRS() override { return rs; }
    uint64_t GetTK() override { return tk; }
    // Without hasDEK the key is reported absent as nullptr. With it, the caller gets the 128-byte
    // dek buffer itself, not a copy.
    unsigned char* GetDEK() override { return hasDEK ? dek : nullptr; }

    bool HasSessionEncoder()
    {
        // Reads under the same named lock the encoder pointers are shared under. The lock covers
        // only the read: an encoder returned by SessionEncoder or CounterEncoder can be replaced
        // once the lock is released.
        CStLock lock(&stSYNCRO_NAME_ENCRYPT_SHARE_INFORMATION, true);
        return m_pSessionEncoder != nullptr;
    }
    bool HasCounterEncoder()
    {
        CStLock lock(&stSYNCRO_NAME_ENCRYPT_SHARE_INFORMATION, true);
        return m_pCounterEncoder != nullptr;
    }
    CEncoder* SessionEncoder()
    {
        CStLock lock(&stSYNCRO_NAME_ENCRYPT_SHARE_INFORMATION, true);
        return m_pSessionEncoder;
    }
    CEncoder* CounterEncoder()
    {
        CStLock lock(&stSYNCRO_NAME_ENCRYPT_SHARE_INFORMATION, true);
        return m_pCounterEncoder;
    }
    // dynamic_cast leaves client null if the replacement is not a RecordingProjectionClient, while
    // the projector still uses the replacement.
    void ReplaceClient(CVaskProjectionClient* replacement)
    {
        client = dynamic_cast<RecordingProjectionClient*>(replacement);
        SetVaskProjectionClientForTesting(replacement);
    }
    void MakeBuilders(bool audio)
    {
        // Both builders come from the overridable factory, so with failBuilders set both are null.
        // The audio builder is made only when audio is true.
        ReplaceControlCommands(CreatePictureControlCommand(), audio ? CreatePictureControlCommand() : nullptr);
    }

    RecordingProjectionClient* client = nullptr;
    std::atomic<int> sentFrames{0};
    std::atomic<bool> canAudio{false};
    bool failBuilders = false;
    uint64_t rc = 0;
    uint64_t rs = 0;
    uint64_t tk = 0;
    bool hasDEK = false;
    unsigned char dek[128] = {};
};

// A manager of the test generation: makes TestProjectors for types 0 and 3.
class TestManager : public CProjectorManagerNetwork {
public:
    // Clears the projectors here, while this is still a whole TestManager, rather than leaving
    // them to a base destructor.
    ~TestManager() override { ClearProjectorListCore(); }
    CProjector* MakeProjector(_CProjectorInfo*) override
    {
        // Any other application type yields nullptr, and no projector is made.
        int type = GetApplicationType();
        if (type != kApplicationTypeTRV && type != kApplicationTypeTRV10)
            return nullptr;
        return new TestProjector(this);
    }
    // static_cast assumes every projector came from MakeProjector; an unknown id's null passes
    // through as null.
    TestProjector* Test(int id) { return static_cast<TestProjector*>(GetProjector(id)); }
    using CProjectorManager::ClearProjectorListCore;
};

// A search record for a projector of a newer family (its own capability
// block) with the given addresses and panel.
inline _CProjectorInfo MakeProjectorInfo(int id, const std::string& local, const std::string& projector,
                                         uint32_t panelWidth = 1920, uint32_t panelHeight = 1080)
{
    _CProjectorInfo info;
    info.m_ProjectorID = id;
    info.m_cLocalIPAddr.SetAddr(local.c_str());
    info.m_cProjectorIPAddr.SetAddr(projector.c_str());
    info.m_nProjectorType = 5;
    info.m_nPanelWidth = panelWidth;
    info.m_nPanelHeight = panelHeight;
    Capability block;
    block.setPlatform(7);
    // The panel size goes both into the record fields and into the capability block, where it is
    // narrowed to unsigned short. A width of 70000 becomes 4464 in the block but stays 70000 in
    // m_nPanelWidth.
    block.setPanelWidth(static_cast<unsigned short>(panelWidth));
    block.setPanelHeight(static_cast<unsigned short>(panelHeight));
    CapBytes bytes = block.serialize();
    // Copies at most the capability buffer's size, so a longer serialization is cut.
    std::memcpy(info.m_ucCapability, bytes.data(), std::min<size_t>(bytes.size(), sizeof info.m_ucCapability));
    return info;
}

// A connect list with room for `count` entries.
class ConnectList {
public:
    // Zero-fills a buffer sized for count entries, so an entry Set never touches keeps nSize 0 and
    // projector id 0.
    explicit ConnectList(uint32_t count) : m_bytes(ConnectProjListSize(count), 0)
    {
        list()->nSize = static_cast<uint32_t>(m_bytes.size());
        list()->nCount = count;
    }
    _TRVENGINE_CONNECTPROJLIST* list() { return reinterpret_cast<_TRVENGINE_CONNECTPROJLIST*>(m_bytes.data()); }
    _TRVENGINE_CONNECTPROJ_ENTRY* entry(uint32_t index)
    {
        return CProjectorManagerNetwork::ConnectEntry(list(), index);
    }
    // Sets only size, projector id and display id; the keyword stays empty.
    void Set(uint32_t index, int projectorId, int displayId)
    {
        entry(index)->nSize = sizeof(_TRVENGINE_CONNECTPROJ_ENTRY);
        entry(index)->nProjectorID = projectorId;
        entry(index)->nDisplayID = displayId;
    }

private:
    std::vector<uint8_t> m_bytes; // 4-byte aligned enough for the record on every allocator
};

} // namespace lumora::test
