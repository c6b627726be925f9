/*
 * Lets a test drive a CVaskSearchManager without a network: TestSearchManager exposes its client
 * and record list, seeds records, and feeds raw bytes through AnalysisVaskSearchData as if they
 * had arrived from a given address. EventRecorder registers as both the search and the network
 * callback, and collects events under a mutex until Take empties them. ReplyFields describes a
 * projector's answer. SearchReply and CapabilityReply each place a 20-byte header from Header in
 * front of a body that holds the 26-byte record from Record26 and a block specific to the command.
 */
#pragma once
// Helpers of the search-manager tests: a search manager whose list and client
// the test can reach, an owner stub, a recorder of the manager's events, and
// search replies (command 3) and capability replies (command 21) written from
// the protocol's tables.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/common/CNetworkAdapterInfoW.h"
#include "Engine/common/CVaskSearchManager.h"
#include "Engine/common/ISearchPassOwner.h"
#include "Engine/common/TRVEngineSearchRetInfo.h"

namespace lumora::test {

class TestSearchManager : public CVaskSearchManager {
public:
    CVaskClient& Client() { return m_cVaskClient; }
    std::vector<_CProjectorInfo*>& Records() { return m_vecProjectorInfo; }
    // Appends an owned record; the id is given as for a new record.
    _CProjectorInfo* AddRecord(const wchar_t* name, const char* address, const uint8_t (&unique)[6] = kNoUnique)
    {
        // The name copy stops at kProjectorNameLength - 1 wide characters, so the array's last
        // element is never written.
        auto* info = new _CProjectorInfo();
        std::wcsncpy(info->m_szProjectorName, name, kProjectorNameLength - 1);
        // A null address leaves the record's address as constructed.
        if (address)
            info->m_cProjectorIPAddr.SetAddr(address);
        std::memcpy(info->m_ucUniqueInfo, unique, 6);
        // The id is made last, after name, address and unique bytes are in place, because
        // MakeProjectorID is handed the filled record.
        info->m_ProjectorID = MakeProjectorID(info);
        m_vecProjectorInfo.push_back(info);
        return info;
    }
    // Hands a message to the client as received on `local` from `from`.
    void Receive(const std::vector<uint8_t>& message, const char* from, const char* local = "127.0.0.1")
    {
        // Both addresses carry port 0.
        CIPAddress sender(from, 0);
        CIPAddress own(local, 0);
        // The analysis takes a non-const pointer, so it works on a copy and the caller's message
        // stays as it was.
        std::vector<uint8_t> copy = message;
        AnalysisVaskSearchData(sender, own, copy.data(), static_cast<int>(copy.size()), nullptr);
    }
    static constexpr uint8_t kNoUnique[6] = {};
};

// A new search on the loopback interface: 127.0.0.1/8, broadcast 127.255.255.255.
inline void StartLoopbackSearch(CVaskSearchManager& manager, int port)
{
    manager.InitSearch(port);
    CNetworkAdapterInfoW nic;
    nic.m_cIPAddr.SetAddr("127.0.0.1");
    nic.m_cSubnetMask.SetAddr("255.0.0.0");
    nic.m_cGatewayAddr.SetAddr("127.0.0.254");
    nic.m_cBloadcastAddr.SetAddr("127.255.255.255");
    manager.SetNetworkInfo(&nic, nullptr);
}

class FakeOwner : public ISearchPassOwner {
public:
    bool IsMartenMode() override { return marten.load(); }
    bool IsRunUDPServer() override { return udpRunning.load(); }
    std::atomic<bool> marten{false};
    std::atomic<bool> udpRunning{true};
};

// Records every event; keeps a copy of each engine record.
class EventRecorder {
public:
    struct Event {
        int event;
        std::vector<uint8_t> record; // empty without data
    };

    // `user` is the recorder passed in Attach; both callbacks always return 0 and differ only in
    // argument order.
    static int OnSearch(int event, void* data, void* user)
    {
        static_cast<EventRecorder*>(user)->Add(event, data);
        return 0;
    }
    static int OnNetwork(void* user, int event, void* data, int)
    {
        static_cast<EventRecorder*>(user)->Add(event, data);
        return 0;
    }

    void Attach(CVaskSearchManager& manager)
    {
        manager.SetCallBackFunc(&EventRecorder::OnSearch, this);
        manager.SetNwCallBackFunc(&EventRecorder::OnNetwork, this);
    }
    // Swapping with an empty vector clears the recorder, so each call returns only the events
    // since the previous Take.
    std::vector<Event> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Event> events;
        events.swap(m_events);
        return events;
    }
    static int Count(const std::vector<Event>& events, int event)
    {
        int count = 0;
        for (const Event& e : events)
            count += e.event == event ? 1 : 0;
        return count;
    }

private:
    void Add(int event, void* data)
    {
        Event e{event, {}};
        // Only found and projector-info events have their data copied, as kSize bytes of an engine
        // record; every other event keeps an empty record.
        if (data && (event == CVaskSearchManager::kSearchEventFound || event == CVaskSearchManager::kNmEventProjectorInfo)) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            e.record.assign(bytes, bytes + _TRVENGINE_SEARCHPRJ_RETINFO::kSize);
        }
        // The mutex guards m_events, which Add appends to and Take swaps out.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(e));
    }

    std::mutex m_mutex;
    std::vector<Event> m_events;
};

// What a projector answers.
struct ReplyFields {
    std::string name;
    std::string address;          // header address field and record value
    uint8_t unique[6] = {};
    uint8_t status = 1;
    uint8_t keyword = 0;          // byte 37
    uint8_t type = 5;             // byte 38
    uint8_t otherApp = 0;         // byte 40
    uint8_t connectType = 0;      // byte 41
    uint8_t platform = 5;         // capability item 1
    uint8_t rectFlags = 0;        // capability item 8, special rectangle encoding
    uint8_t connectionExtra = 0;  // capability item 8, special connection extra
    uint8_t multiPCFlags = 0;     // capability item 10 (omitted when 0)
    uint8_t multiPCMaxVersion = 0;
    uint16_t panelWidth = 1920;
    uint16_t panelHeight = 1080;
};

// Writes little-endian: command 21 at offset 12 gives bytes 15 00 00 00.
inline void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Layout: 8-byte magic, the address in network order at 8, the command at 12, the body length at
// 16.
inline std::vector<uint8_t> Header(uint32_t command, const std::string& address, uint32_t length)
{
    std::vector<uint8_t> out(20, 0);
    std::memcpy(out.data(), "TQLS0100", 8);
    CIPAddress ip(address.c_str(), 0);
    ip.GetAddrNB(out.data() + 8, 4);
    PutU32(out, 12, command);
    PutU32(out, 16, length);
    return out;
}

inline std::vector<uint8_t> Record26(const ReplyFields& replyFields)
{
    std::vector<uint8_t> out(26, 0);
    std::memcpy(out.data(), replyFields.unique, 6);
    // The name is cut at 16 bytes; unused name bytes and bytes 6-21 stay zero.
    std::memcpy(out.data() + 6, replyFields.name.data(), std::min<size_t>(replyFields.name.size(), 16));
    CIPAddress ip(replyFields.address.c_str(), 0);
    ip.GetAddrNB(out.data() + 22, 4);
    return out;
}

inline std::vector<uint8_t> SearchReply(const ReplyFields& replyFields)
{
    std::vector<uint8_t> block(48, 0);
    block[0] = 1;
    // At most 31 name bytes, so byte 35 is always zero before the status at 36.
    std::memcpy(block.data() + 4, replyFields.name.data(), std::min<size_t>(replyFields.name.size(), 31));
    block[36] = replyFields.status;
    block[37] = replyFields.keyword;
    block[38] = replyFields.type;
    block[40] = replyFields.otherApp;
    block[41] = replyFields.connectType;
    std::vector<uint8_t> body = block;
    const auto record = Record26(replyFields);
    body.insert(body.end(), record.begin(), record.end());
    // The body is the 48-byte block plus the 26-byte record, so the length field reads 74.
    auto out = Header(3, replyFields.address, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline std::vector<uint8_t> CapabilityBlock(const ReplyFields& replyFields)
{
    // Item 1 carries the platform, item 3 the panel size little-endian: 1920 becomes 0x80 0x07,
    // 1080 becomes 0x38 0x04.
    std::vector<uint8_t> items = {1, 4, replyFields.platform, 0, 0, 0, 3, 6};
    items.push_back(static_cast<uint8_t>(replyFields.panelWidth));
    items.push_back(static_cast<uint8_t>(replyFields.panelWidth >> 8));
    items.push_back(static_cast<uint8_t>(replyFields.panelHeight));
    items.push_back(static_cast<uint8_t>(replyFields.panelHeight >> 8));
    items.insert(items.end(), {0, 0});
    items.insert(items.end(), {8, 8, 0, 0, replyFields.rectFlags, replyFields.connectionExtra, 0, 0, 0, 0});
    if (replyFields.multiPCFlags)
        items.insert(items.end(), {10, 10, 0, replyFields.multiPCFlags, replyFields.multiPCMaxVersion, 1, 4, 1, 1, 0, 0, 0, 0});
    // Bytes 1-2 hold the item count plus one, little-endian: without item 10 that is 24 + 1 = 25,
    // with it 37 + 1 = 38.
    std::vector<uint8_t> block = {0, static_cast<uint8_t>(items.size() + 1), static_cast<uint8_t>((items.size() + 1) >> 8), 0};
    block.insert(block.end(), items.begin(), items.end());
    // The block is zero-padded to a fixed 1024 bytes whatever the items.
    block.resize(1024, 0);
    return block;
}

inline std::vector<uint8_t> CapabilityReply(const ReplyFields& replyFields)
{
    std::vector<uint8_t> body = Record26(replyFields);
    const auto block = CapabilityBlock(replyFields);
    body.insert(body.end(), block.begin(), block.end());
    // The body is 26 + 1024 = 1050 bytes, which is the length written in the header.
    auto out = Header(21, replyFields.address, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace lumora::test
