/*
 * Finds projectors on the network and keeps one CLIENTINFO record for each, keyed by the six-byte
 * unique info in the first record of its replies. Searches go out as UDP datagrams through
 * SendUDP, or through a CVaskSearchTcpThread for each TCP target, and a separate thread sends the
 * display keyword. Received datagrams enter AnalysisVaskSearchData, which merges search replies
 * and capability replies into the same record and marks it updated whenever a stored value
 * changes; break-into messages fill a list of addresses that sets the notBreak flag on matching
 * records. The global mutex gSYNCRO_VASKCLIENT guards the lists and network settings: public
 * methods take it, while helpers named Locked, and the parse helpers, expect the caller to hold
 * it. Initialize stops the TCP threads before it takes the lock, because those threads take it to
 * hand their replies over.
 */
#include "Engine/common/CVaskClient.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <netinet/in.h>

#include "Base/ByteReader.h"
#include "Engine/common/CEasyCommand.h"
#include "Engine/common/CVaskExtParam.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CVaskDisplayKeywordTcpThread.h"
#include "Engine/common/CVaskSearchTcpThread.h"
#include "Engine/common/CWQSSocketWrapping.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/SearchRequestText.h"
#include "Engine/common/VaskCommands.h"
#include "Engine/common/VaskExtParam.h"

// One mutex shared by every CVaskClient, guarding the client list, the break-into address list,
// the TCP thread list, the display-keyword thread and the network settings.
LUMORA_SYNCRO_MUTEX(gSYNCRO_VASKCLIENT);

namespace {

// A datagram shorter than the 20-byte header is never read for its command id.
constexpr int kHeaderSize = 20;
// Length of the command block that the break-into parser is allowed to read.
constexpr int kBlockSize = 48;
// Bytes of unique info that identify a projector; FindClient compares exactly this many.
constexpr int kUniqueInfoSize = 6;
// Reply block offsets.
constexpr int kBlockName = 4;
// The name field is 32 bytes; copies keep at most 31, so a terminator always fits.
constexpr int kBlockNameSize = 32;
// Single-byte fields of the reply block, which ClientinfoToVaskInfo widens into the record's
// fields.
constexpr int kBlockStatus = 36;
constexpr int kBlockByte37 = 37;
constexpr int kBlockType = 38;
constexpr int kBlockNotBreak = 39;
constexpr int kBlockSubStatus = 40;
constexpr int kBlockByte41 = 41;
constexpr int kBlockByte42 = 42;
constexpr int kBlockByte43 = 43;
// Masks 0x02, 0x04 and 0x08 on this byte give replyBit1 to replyBit3; bit 0 is not read.
constexpr int kBlockBits = 44;
// Break-into information: count at 4, addresses from 12 to the end of the block.
constexpr int kBreakIntoCount = 4;
// Addresses are 4 bytes each from offset 12, so a 48-byte block holds at most (48 - 12) / 4 = 9 of
// them, whatever count it claims.
constexpr int kBreakIntoFirst = 12;
// The platform code in a capability block: the first item's first payload byte.
constexpr int kCapabilityPlatform = 6;

// The value of the first element `id` of a message, or null.
template <typename Value>
Value* Element(CEasyCommand& command, uint32_t id, Value* (CVaskExtParam::*getter)() const)
{
    // Returns null when the message lacks the element, so every caller must test the pointer.
    CVaskExtParam* parameter = command.GetExtParamObject(id);
    return parameter ? (parameter->*getter)() : nullptr;
}

using lumora::search::SameAddress;

// Copies an address and tells whether the value changed.
bool AssignAddress(CIPAddress& field, CIPAddress& value)
{
    // Compares first so the return value can feed the change flag that marks a record updated.
    if (SameAddress(field, value))
        return false;
    field.Copy(value);
    return true;
}

template <typename T>
bool Assign(T& field, T value)
{
    // Same compare-then-store pattern for plain values; returns true only on a real change.
    if (field == value)
        return false;
    field = value;
    return true;
}

bool AssignText(char* field, size_t size, const char* value, size_t valueSize)
{
    // Copies at most min(size - 1, valueSize, 63) bytes: for a 33-byte field and a 32-byte source
    // that is 32, and the 64-byte zeroed buffer still ends in a terminator.
    char next[64] = {};
    const size_t count = std::min({size - 1, valueSize, sizeof(next) - 1});
    std::memcpy(next, value, count);
    // Cuts the text at the first NUL inside the copied span, so bytes after an embedded terminator
    // never reach the field.
    next[strnlen(next, count)] = '\0';
    // Unchanged text returns false without touching the field.
    if (std::strncmp(field, next, size) == 0)
        return false;
    // The whole field is zeroed first so a shorter new name leaves no tail of the old one;
    // strlen(next) is at most size - 1, keeping the terminator.
    std::memset(field, 0, size);
    std::memcpy(field, next, std::strlen(next));
    return true;
}

} // namespace

// ---------------------------------------------------------------- records

bool MIRROR_INFO::IsEmpty() const
{
    // A slot counts as empty only when all three parts are blank; ClientinfoToVaskInfo uses this
    // to clear only slots that hold something.
    static const unsigned char kZero[sizeof(uniqueInfo)] = {};
    return std::memcmp(uniqueInfo, kZero, sizeof(uniqueInfo)) == 0 && name[0] == '\0' && address.IsInvalid();
}

void MIRROR_INFO::Clear()
{
    std::memset(uniqueInfo, 0, sizeof(uniqueInfo));
    std::memset(name, 0, sizeof(name));
    address.SetInvalid();
}

// ---------------------------------------------------------------- lifecycle

CVaskClient::CVaskClient()
{
    // Starts from the same reset state as Initialize, with connect type 0 and no dongle.
    Initialize(0, nullptr);
}

CVaskClient::~CVaskClient()
{
    // Stops the TCP threads and empties the lists first; the display-keyword thread is then ended
    // and deleted under the lock.
    Initialize(0, nullptr);
    CStLock lock(&gSYNCRO_VASKCLIENT, true);
    DeleteDisplayKeywordThreadLocked();
}

void CVaskClient::Initialize(int connectType, CMartenDongle* dongle)
{
    // The TCP search threads take the client lock while they hand a reply
    // over: stop them before taking it.
    ClearSearchTCPThreadList();
    // Reset runs only after the threads have stopped. The addresses stored by SetSvrIPAddr are not
    // reset here.
    CStLock lock(&gSYNCRO_VASKCLIENT, true);
    m_bSearching = false;
    m_nLastError = 0;
    m_nRSSI = 0;
    std::memset(m_szSSID, 0, sizeof(m_szSSID));
    m_nNetworkNumber = UINT32_MAX;
    m_bNetworkFlag1 = m_bNetworkFlag2 = m_bNetworkFlag3 = false;
    m_nConnectType = connectType;
    // Connect type and dongle are passed to every socket wrapper and thread created afterwards.
    m_pcMartenDongle = dongle;
    ClearClientListLocked();
    ClearNotBreakProjectorIPListLocked();
}

void CVaskClient::SetSvrIPAddr(CIPAddress& own, CIPAddress& subnetMask, CIPAddress& router, CIPAddress& broadcast)
{
    // The own address becomes the source of search commands and the filter on the local interface
    // of replies; the broadcast address is the target of broadcast searches; the mask decides
    // sameSubnet.
    CStLock lock(&gSYNCRO_VASKCLIENT, true);
    m_cOwnAddr = own;
    m_cSubnetMask = subnetMask;
    m_cRouterAddr = router;
    m_cBroadcastAddr = broadcast;
}

bool CVaskClient::SetESSID(const char* ssid, bool flag1, unsigned int number, bool flag2, bool flag3)
{
    CStLock lock(&gSYNCRO_VASKCLIENT, true);
    // strnlen is bounded by the buffer, so a length equal to its size means no terminator fits;
    // such an SSID is refused and the earlier SSID and flags stay.
    const size_t length = ssid ? strnlen(ssid, sizeof(m_szSSID)) : 0;
    if (length >= sizeof(m_szSSID))
        return false;
    std::memset(m_szSSID, 0, sizeof(m_szSSID));
    if (length)
        std::memcpy(m_szSSID, ssid, length);
    m_nNetworkNumber = number;
    m_bNetworkFlag1 = flag1;
    m_bNetworkFlag2 = flag2;
    m_bNetworkFlag3 = flag3;
    return true;
}

void CVaskClient::SetRSSI(int rssi)
{
    CStLock lock(&gSYNCRO_VASKCLIENT, true);
    // The RSSI is copied into each record when its reply is merged.
    m_nRSSI = rssi;
}

void CVaskClient::SetSearchFlg(bool searching)
{
    CStLock lock(&gSYNCRO_VASKCLIENT, true);
    // While this is false, AnalysisVaskSearchData drops every reply.
    m_bSearching = searching;
}

int CVaskClient::GetLastError()
{
    CStLock lock(&gSYNCRO_VASKCLIENT, true);
    return m_nLastError;
}

// ---------------------------------------------------------------- sending

int CVaskClient::SendVaskSearch(bool broadcast, CIPAddress* target, int port)
{
    CStLock lock(&gSYNCRO_VASKCLIENT, true);
    // The command carries the own address; a unicast search without a target fails before anything
    // is built.
    CEasyCommand command(broadcast ? e_cmd_search_broadcast : e_cmd_search_unicast, m_cOwnAddr);
    CIPAddress destination;
    if (broadcast)
        destination.SetAddr(m_cBroadcastAddr.GetAddrN32());
    else if (target)
        destination = *target;
    else
        return kErrorSend;

    // Two-call pattern: a null buffer asks only for the size, and the second call fills a buffer
    // of that size.
    int size = 0;
    command.GetCreateCmdData(nullptr, &size);
    if (size <= 0)
        return kErrorNoMessageSize;
    unsigned char* buffer = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
    if (!buffer)
        return kErrorNoMemory;
    int result = 0;
    if (!command.GetCreateCmdData(buffer, &size))
        result = kErrorSerialise;
    else if (!SendUDP(&m_cOwnAddr, &destination, port, buffer, size))
        result = kErrorSend;
    // The buffer is freed on every path that allocated it.
    delete[] buffer;
    return result;
}

bool CVaskClient::SendUDP(CIPAddress* own, CIPAddress* target, int port, unsigned char* data, int length)
{
    static constexpr wchar_t kName[] = L"CVaskClient::SendUDP()";
    (void)own;   // the datagram leaves from an ephemeral port of the system's choice
    if (!target)
        return false;
    // A fresh socket wrapper for each send, built from the stored connect type and dongle.
    CWQSSocketWrapping facade;
    if (!facade.Create(m_nConnectType, WQS_PROTOCOL_VASK, m_pcMartenDongle))
        return false;
    CWQSSocketWrapping* socket = facade.GetInstance();
    CIPAddress destination(*target);
    // The port is set on a copy, so the caller's target is left unchanged.
    destination.SetPort(static_cast<unsigned short>(port), true);
    int addressLength = 0;
    sockaddr* address = destination.GetSockaddr(addressLength);

    // One datagram socket per send; it is closed below on every path after it is created.
    const int fd = socket->socket(AF_INET, SOCK_DGRAM, 0);
    if (fd == -1) {
        SearchThreadLog(L"%ls INVALID_SOCKET Error!!", kName);
        return false;
    }
    bool sent = false;
    const int on = 1;
    // Options are set in order and the first failure logs and skips the send, so the call returns
    // false.
    if (socket->setsockopt(fd, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof(on)) == -1) {
        SearchThreadLog(L"%ls SO_BROADCAST Error!!", kName);
    } else if (socket->setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof(on)) ==
               -1) {
        SearchThreadLog(L"%ls SO_REUSEADDR Error!!", kName);
    } else if (socket->setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, reinterpret_cast<const char*>(&on), sizeof(on)) ==
               -1) {
        SearchThreadLog(L"%ls SO_NOSIGPIPE Error!!", kName);
    } else {
        SearchThreadLog(L"%ls UDP sendto %ls", kName, destination.GetWString());
        // Without a sockaddr no send is tried, and the case is treated like EADDRNOTAVAIL, which
        // still counts as sent.
        const int result = address ? socket->sendto(fd, reinterpret_cast<const char*>(data), length, 0, address,
                                                    addressLength)
                                   : -1;
        const int error = address ? socket->GetLastError() : EADDRNOTAVAIL;
        // A target that cannot be reached from here is not a failure of the
        // search: the pass goes on with the other targets.
        if (result != -1 || error == EADDRNOTAVAIL || error == EHOSTUNREACH || error == ENETUNREACH ||
            error == EHOSTDOWN)
            sent = true;
        else
            SearchThreadLog(L"%ls sendto Error!!(%d:%d)", kName, result, error);
    }
    socket->closesocket(fd);
    return sent;
}

int CVaskClient::SendVaskSearchTCP(CIPAddress& target, int port)
{
    CStLock lock(&gSYNCRO_VASKCLIENT, true);
    // The thread is owned by m_listTcpThread until ClearSearchTCPThreadList ends and deletes it;
    // if it fails to start it is deleted here.
    CVaskSearchTcpThread* thread = new (std::nothrow) CVaskSearchTcpThread(this);
    if (!thread)
        return kErrorAllocation;
    if (thread->StartSearch(m_cOwnAddr, target, port, m_nConnectType, m_pcMartenDongle) != 0) {
        delete thread;
        return kErrorThreadStart;
    }
    m_listTcpThread.push_back(thread);
    return 0;
}

int CVaskClient::SendVaskDisplayKeyword(CIPAddress* own, CIPAddress* projector, int port)
{
    CStLock lock(&gSYNCRO_VASKCLIENT, true);
    // Only one display-keyword thread exists at a time; the previous one is ended even when the
    // new arguments then turn out null.
    DeleteDisplayKeywordThreadLocked();
    if (!own || !projector)
        return kErrorThreadStart;
    CVaskDisplayKeywordTcpThread* thread = new (std::nothrow) CVaskDisplayKeywordTcpThread();
    if (!thread)
        return kErrorAllocation;
    if (thread->StartSendCommand(*own, *projector, port, m_nConnectType, m_pcMartenDongle) != 0) {
        delete thread;
        return kErrorThreadStart;
    }
    m_pDisplayKeywordThread = thread;
    return 0;
}

// ---------------------------------------------------------------- parsing

bool CVaskClient::AcceptsReplyFor(const unsigned char* header)
{
    (void)header;
    // A projector writes its own interface address into the address field of
    // its replies, so that field never equals ours; the field is only there to
    // tell IPv4 senders apart. A reply is accepted whenever this client
    // searches from a valid IPv4 address, whatever the field holds.
    return m_cOwnAddr.IsIPv4() && m_cOwnAddr.IsValid();
}

void CVaskClient::AnalysisVaskSearchData(CIPAddress& local, CIPAddress& sender, unsigned char* data, int length,
                                         _TRVENGINE_ANALYSIS_SEARCHDATA_OPTION* option)
{
    // The whole analysis holds the client lock; every helper called from here relies on that.
    CStLock lock(&gSYNCRO_VASKCLIENT, true);
    // Cleared first so the caller sees only the flags this datagram sets.
    if (option)
        *option = {};

    // A search broadcast or keepalive is marked notReply and dropped before the searching check,
    // so the flag is set even when no search runs.
    vask_header header{};
    if (data && length >= kHeaderSize && CEasyCommand::AnalysisHeader(header, data, length)) {
        ByteReader reader(data, static_cast<size_t>(length));
        reader.skip(12);
        const uint32_t id = reader.u32le();
        if (id == e_cmd_search_broadcast || id == e_cmd_keepalive) {
            if (option)
                option->notReply = 1;
            return;
        }
    }
    // Only datagrams received on the interface of the own address are parsed.
    if (!m_bSearching || !data || length <= 0 || !m_cOwnAddr.Equals(local, false))
        return;

    // The parsed command is freed on return; a datagram that does not parse is dropped.
    std::unique_ptr<CEasyCommand> command(CEasyCommand::ParseReceivedCommand(data, length));
    if (!command)
        return;
    switch (command->GetVaskCommandID()) {
    case e_cmd_break_into_info:
        // New addresses go into the list first, then existing records are marked from it.
        AddNotBreakProjectorIP(reinterpret_cast<const unsigned char*>(command->GetVaskCommand()));
        UpdateNotBreakProjectorIP();
        break;
    case e_cmd_search_reply:
        // At least one record is required, because record 0 carries the key that FindClient
        // matches.
        if (command->GetRecordNum() > 0 && AcceptsReplyFor(data))
            AnalyseSearchReply(*command, sender, option);
        break;
    case e_cmd_capability:
        if (command->GetRecordNum() > 0 && AcceptsReplyFor(data))
            AnalyseCapabilityReply(*command, option);
        break;
    default:
        break;
    }
}

void CVaskClient::AnalyseSearchReply(CEasyCommand& command, CIPAddress& sender,
                                     _TRVENGINE_ANALYSIS_SEARCHDATA_OPTION* option)
{
    static constexpr wchar_t kName[] = L"CVaskClient::AnalysisVaskSearchData()";
    const unsigned char* block = reinterpret_cast<const unsigned char*>(command.GetVaskCommand());
    const unsigned char* record0 = reinterpret_cast<const unsigned char*>(command.GetVaskRecord(0));
    // Zeroed 32-byte buffer with 31 bytes copied, so the logged name is always terminated.
    char name[kBlockNameSize] = {};
    std::memcpy(name, block + kBlockName, kBlockNameSize - 1);
    SearchThreadLog(L"%ls OnReceive [%hs]", kName, name);

    // The mirror list element may be absent; a null pointer then clears every mirror slot of the
    // record.
    const std::vector<VASK_PARAM_DATA_PJ_ID>* mirrors =
        Element(command, VASK_PARAM_PJ_LIST, &CVaskExtParam::GetExtParamPjList);
    CLIENTINFO* record = FindClient(record0);
    // Known projector: merge into its record. The search flag is set just before the test, so
    // mergedReply is set whenever option is given.
    if (record) {
        record->flags |= CLIENTINFO::kFlagSearchReply;
        ClientinfoToVaskInfo(record, block, mirrors, sender);
        ReadReplyElements(command, record);
        if (option && (record->flags & (CLIENTINFO::kFlagSearchReply | CLIENTINFO::kFlagCapabilityReply)))
            option->mergedReply = 1;
        return;
    }

    // A new record starts with only the search flag and an all-zero capability, and is marked
    // updated so the consumer sees it.
    std::unique_ptr<CLIENTINFO> added(new (std::nothrow) CLIENTINFO());
    if (!added) {
        m_nLastError = kErrorAllocation;
        SearchThreadLog(L"%ls Lock Memory Error!!", kName);
        return;
    }
    added->flags = CLIENTINFO::kFlagSearchReply;
    std::memcpy(added->uniqueInfo, record0, kUniqueInfoSize);
    ClientinfoToVaskInfo(added.get(), block, mirrors, sender);
    ReadReplyElements(command, added.get());
    std::memset(added->capability, 0, sizeof(added->capability));
    added->updated = true;
    m_listClient.push_back(std::move(added));
}

void CVaskClient::ReadReplyElements(CEasyCommand& command, CLIENTINFO* record)
{
    static constexpr wchar_t kName[] = L"CVaskClient::AnalysisVaskSearchData()";
    // Each element is optional; an absent one leaves the stored value as it was.
    if (const uint32_t* value = Element(command, VASK_PARAM_MAX_USER_NUM, &CVaskExtParam::GetExtParamMaxUserNum)) {
        record->maxUserNum = *value;
        SearchThreadLog(L"%ls GetExtParamMaxUserNum [%d]", kName, static_cast<int>(*value));
    }
    if (const uint32_t* value =
            Element(command, VASK_PARAM_CURRENT_USER_NUM, &CVaskExtParam::GetExtParamCurrentUserNum)) {
        record->currentUserNum = *value;
        SearchThreadLog(L"%ls GetExtParamCurrentUserNum [%d]", kName, static_cast<int>(*value));
    }
    if (const uint8_t* value = Element(command, VASK_PARAM_DYNAMIC_CLIENT_RESOLUTION,
                                       &CVaskExtParam::GetExtParamDynamicClientResolution)) {
        record->dynamicClientResolution = *value;
        SearchThreadLog(L"%ls GetExtParamDynamicClientResolution [%d]", kName, static_cast<int>(*value));
    }
    // The parameter keeps the first bytes of the element in a zeroed buffer of 12.
    if (const uint8_t* value = Element(command, VASK_PARAM_RANDOM_DATA, &CVaskExtParam::GetExtParamRandomDataTQLS))
        std::memcpy(record->randomData, value, sizeof(record->randomData));
}

void CVaskClient::AnalyseCapabilityReply(CEasyCommand& command, _TRVENGINE_ANALYSIS_SEARCHDATA_OPTION* option)
{
    // Capability replies are matched by the same key; an unknown key creates a record from the
    // capability alone.
    const unsigned char* record0 = reinterpret_cast<const unsigned char*>(command.GetVaskRecord(0));
    const unsigned char* capability = reinterpret_cast<const unsigned char*>(command.GetVaskCapability());
    CLIENTINFO* record = FindClient(record0);
    if (!record) {
        AddCapability(record0, capability);
        return;
    }
    UpdateCpability(record, capability);
    if (option && (record->flags & (CLIENTINFO::kFlagSearchReply | CLIENTINFO::kFlagCapabilityReply)))
        option->mergedReply = 1;
}

void CVaskClient::ClientinfoToVaskInfo(CLIENTINFO* record, const unsigned char* block,
                                       const std::vector<VASK_PARAM_DATA_PJ_ID>* mirrors, CIPAddress& sender)
{
    // ORs together the results of every compare-then-store; updated is set only here and cleared
    // only through LockedClients::ClearUpdated.
    bool changed = false;
    // The projector address comes from the first reply only; later replies from another sender
    // address leave it alone.
    if (record->pjAddress.IsInvalid())
        changed |= AssignAddress(record->pjAddress, sender);

    changed |= Assign(record->status, static_cast<uint32_t>(block[kBlockStatus]));
    changed |= Assign(record->replyByte37, block[kBlockByte37] != 0);
    changed |= Assign(record->type, static_cast<uint32_t>(block[kBlockType]));
    changed |= AssignText(record->name, sizeof(record->name), reinterpret_cast<const char*>(block + kBlockName),
                          kBlockNameSize);

    // Each record gets a snapshot of the current network settings, so a later SetESSID marks
    // records changed on their next reply.
    changed |= AssignText(record->ssid, sizeof(record->ssid), m_szSSID, sizeof(m_szSSID));
    changed |= Assign(record->networkNumber, m_nNetworkNumber);
    changed |= Assign(record->networkFlag1, m_bNetworkFlag1);
    changed |= Assign(record->networkFlag2, m_bNetworkFlag2);
    changed |= Assign(record->networkFlag3, m_bNetworkFlag3);

    // Unlike UpdateNotBreakProjectorIP, this can set the flag back to false when neither the list
    // nor the block byte holds it.
    const bool notBreak = IsNotBreakIPLocked(record->pjAddress) || block[kBlockNotBreak] != 0;
    changed |= Assign(record->notBreak, notBreak);

    changed |= Assign(record->subStatus, static_cast<uint32_t>(block[kBlockSubStatus]));
    changed |= Assign(record->replyByte41, static_cast<uint32_t>(block[kBlockByte41]));
    changed |= Assign(record->replyByte42, static_cast<uint32_t>(block[kBlockByte42]));
    changed |= Assign(record->replyByte43, static_cast<uint32_t>(block[kBlockByte43]));
    changed |= Assign(record->replyBit1, (block[kBlockBits] & 0x02) != 0);
    changed |= Assign(record->replyBit2, (block[kBlockBits] & 0x04) != 0);
    changed |= Assign(record->replyBit3, (block[kBlockBits] & 0x08) != 0);

    // Up to kMirrorCount entries are copied and extra entries are ignored; slots past the listed
    // count are cleared below.
    const size_t listed = mirrors ? std::min<size_t>(mirrors->size(), CLIENTINFO::kMirrorCount) : 0;
    for (size_t index = 0; index < listed; ++index) {
        const VASK_PARAM_DATA_PJ_ID& entry = (*mirrors)[index];
        MIRROR_INFO& mirror = record->mirror[index];
        changed |= AssignText(mirror.name, sizeof(mirror.name), entry.name, sizeof(entry.name));
        if (std::memcmp(mirror.uniqueInfo, entry.uniqueInfo, sizeof(mirror.uniqueInfo)) != 0) {
            std::memcpy(mirror.uniqueInfo, entry.uniqueInfo, sizeof(mirror.uniqueInfo));
            changed = true;
        }
        // As with pjAddress, a mirror address is stored only while the slot's address is invalid.
        if (mirror.address.IsInvalid()) {
            CIPAddress address;
            address.SetAddr(entry.ipAddress, sizeof(entry.ipAddress));
            changed |= AssignAddress(mirror.address, address);
        }
    }
    for (size_t index = listed; index < CLIENTINFO::kMirrorCount; ++index) {
        if (!record->mirror[index].IsEmpty()) {
            record->mirror[index].Clear();
            changed = true;
        }
    }

    changed |= AssignAddress(record->ownAddress, m_cOwnAddr);
    changed |= AssignAddress(record->subnetMask, m_cSubnetMask);
    changed |= AssignAddress(record->routerAddress, m_cRouterAddr);
    // sameSubnet only turns on; this method never clears it.
    if (!record->sameSubnet && m_cOwnAddr.IsSameSubnet(record->pjAddress, m_cSubnetMask)) {
        record->sameSubnet = true;
        changed = true;
    }
    changed |= Assign(record->rssi, m_nRSSI);
    if (changed)
        record->updated = true;
}

// Marks the capability as received even when the bytes are unchanged; only a difference copies the
// bytes, overwrites type from the platform byte at offset 6 and sets updated.
void CVaskClient::UpdateCpability(CLIENTINFO* record, const unsigned char* capability)
{
    record->capabilityReceived = true;
    record->flags |= CLIENTINFO::kFlagCapabilityReply;
    if (std::memcmp(record->capability, capability, CLIENTINFO::kCapabilitySize) == 0)
        return;
    std::memcpy(record->capability, capability, CLIENTINFO::kCapabilitySize);
    record->type = capability[kCapabilityPlatform];
    record->updated = true;
}

// Record built from a capability reply alone: it carries network settings and capability but no
// projector address from a sender.
bool CVaskClient::AddCapability(const unsigned char* record0, const unsigned char* capability)
{
    static constexpr wchar_t kName[] = L"CVaskClient::AddCapability()";
    std::unique_ptr<CLIENTINFO> added(new (std::nothrow) CLIENTINFO());
    if (!added) {
        m_nLastError = kErrorAllocation;
        SearchThreadLog(L"%ls Lock Memory Error!!", kName);
        return false;
    }
    added->flags = CLIENTINFO::kFlagCapabilityReply;
    if (record0)
        std::memcpy(added->uniqueInfo, record0, kUniqueInfoSize);
    std::memcpy(added->ssid, m_szSSID, sizeof(added->ssid));
    added->networkNumber = m_nNetworkNumber;
    added->rssi = m_nRSSI;
    added->ownAddress = m_cOwnAddr;
    added->subnetMask = m_cSubnetMask;
    added->routerAddress = m_cRouterAddr;
    UpdateCpability(added.get(), capability);
    m_listClient.push_back(std::move(added));
    return true;
}

void CVaskClient::AddNotBreakProjectorIP(const unsigned char* block)
{
    // The reader is limited to the 48-byte block; the count is a little-endian u32 at offset 4,
    // then the 4 bytes up to offset 12 are skipped.
    ByteReader reader(block, kBlockSize);
    reader.skip(kBreakIntoCount);
    const uint32_t count = reader.u32le();
    reader.skip(kBreakIntoFirst - kBreakIntoCount - 4);
    // Stops at the claimed count or at the end of the block, whichever comes first.
    for (uint32_t index = 0; index < count && reader.has(4); ++index) {
        uint32_t word = 0;
        reader.read(&word, sizeof(word));   // network byte order, kept as it is
        CIPAddress address;
        address.SetAddr(word);
        // Invalid addresses are skipped, and an address already in the list is not added twice.
        if (address.IsInvalid())
            continue;
        const bool listed = std::any_of(m_listNotBreak.begin(), m_listNotBreak.end(),
                                        [&word](NOT_BREAK_IP& entry) { return entry.address.Equals(&word, 1); });
        if (!listed)
            m_listNotBreak.push_back(NOT_BREAK_IP{address});
    }
}

// Marks existing records whose projector address is now listed; it only sets the flag and marks
// them updated.
void CVaskClient::UpdateNotBreakProjectorIP()
{
    for (auto& record : m_listClient) {
        if (!record->notBreak && IsNotBreakIPLocked(record->pjAddress)) {
            record->notBreak = true;
            record->updated = true;
        }
    }
}

bool CVaskClient::IsNotBreakIP(CIPAddress& address)
{
    CStLock lock(&gSYNCRO_VASKCLIENT, true);
    // Locked variant for callers that already hold the mutex, such as ClientinfoToVaskInfo.
    return IsNotBreakIPLocked(address);
}

bool CVaskClient::IsNotBreakIPLocked(CIPAddress& address)
{
    return std::any_of(m_listNotBreak.begin(), m_listNotBreak.end(),
                       [&address](NOT_BREAK_IP& entry) { return entry.address.Equals(address, false); });
}

// ---------------------------------------------------------------- queries

CLIENTINFO* CVaskClient::FindClient(const unsigned char* uniqueInfo)
{
    // Linear search returning the first record whose six key bytes match; a null key finds
    // nothing.
    if (!uniqueInfo)
        return nullptr;
    for (auto& record : m_listClient) {
        if (std::memcmp(record->uniqueInfo, uniqueInfo, kUniqueInfoSize) == 0)
            return record.get();
    }
    return nullptr;
}

int CVaskClient::GetClientCount()
{
    CStLock lock(&gSYNCRO_VASKCLIENT, true);
    return static_cast<int>(m_listClient.size());
}

bool CVaskClient::GetClientInfo(int index, CLIENTINFO* out)
{
    CStLock lock(&gSYNCRO_VASKCLIENT, true);
    if (!out || index < 0 || index >= static_cast<int>(m_listClient.size()))
        return false;
    *out = *m_listClient[static_cast<size_t>(index)];
    return true;
}

bool CVaskClient::GetClientInfoByUniqInfo(const unsigned char* uniqueInfo, CLIENTINFO* out)
{
    CStLock lock(&gSYNCRO_VASKCLIENT, true);
    CLIENTINFO* record = FindClient(uniqueInfo);
    if (!record || !out)
        return false;
    *out = *record;
    return true;
}

int CVaskClient::GetClientCountEX(int categories, int* old, int* awaiting, int* capabilityOnly, int* complete)
{
    CStLock lock(&gSYNCRO_VASKCLIENT, true);
    static constexpr uint32_t kLastOldPlatform = 4;
    // Slots: 0 old platform (type at most 4, with a search reply, whatever its capability), 1
    // reply awaiting capability, 2 capability only, 3 both. A record with neither flag is not
    // counted.
    int counts[4] = {};
    for (auto& record : m_listClient) {
        const bool reply = record->flags & CLIENTINFO::kFlagSearchReply;
        const bool capability = record->flags & CLIENTINFO::kFlagCapabilityReply;
        if (reply && record->type <= kLastOldPlatform)
            ++counts[0];
        else if (reply && !capability)
            ++counts[1];
        else if (reply)
            ++counts[3];
        else if (capability)
            ++counts[2];
    }
    // Outputs are filled whatever the mask; the return sums only masked slots, e.g. categories
    // 0b1010 with counts {1,2,0,3} returns 2 + 3 = 5.
    int* outputs[4] = {old, awaiting, capabilityOnly, complete};
    int sum = 0;
    for (int category = 0; category < 4; ++category) {
        if (outputs[category])
            *outputs[category] = counts[category];
        if (categories & (1 << category))
            sum += counts[category];
    }
    return sum;
}

int CVaskClient::GetNotConnectTCPSocketCount()
{
    CStLock lock(&gSYNCRO_VASKCLIENT, true);
    // Counts search threads whose TCP connection has not succeeded.
    return static_cast<int>(std::count_if(m_listTcpThread.begin(), m_listTcpThread.end(),
                                          [](CVaskSearchTcpThread* thread) { return !thread->IsConnectSuccess(); }));
}

CVaskClient::LockedClients::LockedClients(CVaskClient& client) : m_client(client)
{
    // Holds the mutex for the object's whole lifetime; pointers from At or FindByUniqInfo must not
    // be kept after it is destroyed, because another thread may then clear the list.
    pthread_mutex_lock(&gSYNCRO_VASKCLIENT);
}

CVaskClient::LockedClients::~LockedClients()
{
    pthread_mutex_unlock(&gSYNCRO_VASKCLIENT);
}

int CVaskClient::LockedClients::Count() const
{
    return static_cast<int>(m_client.m_listClient.size());
}

CLIENTINFO* CVaskClient::LockedClients::At(int index)
{
    if (index < 0 || index >= Count())
        return nullptr;
    return m_client.m_listClient[static_cast<size_t>(index)].get();
}

CLIENTINFO* CVaskClient::LockedClients::FindByUniqInfo(const unsigned char* uniqueInfo)
{
    return m_client.FindClient(uniqueInfo);
}

void CVaskClient::LockedClients::ClearUpdated(int index)
{
    // Lets the consumer acknowledge a record; an index out of range is ignored.
    if (CLIENTINFO* record = At(index))
        record->updated = false;
}

// ---------------------------------------------------------------- clearing

void CVaskClient::ClearClientList()
{
    CStLock lock(&gSYNCRO_VASKCLIENT, true);
    ClearClientListLocked();
}

void CVaskClient::ClearClientListLocked()
{
    // Frees every record; pointers handed out earlier no longer point to live records.
    m_listClient.clear();
}

void CVaskClient::ClearNotBreakProjectorIPList()
{
    CStLock lock(&gSYNCRO_VASKCLIENT, true);
    ClearNotBreakProjectorIPListLocked();
}

void CVaskClient::ClearNotBreakProjectorIPListLocked()
{
    m_listNotBreak.clear();
}

void CVaskClient::ClearSearchTCPThreadList()
{
    std::list<CVaskSearchTcpThread*> threads;
    {
        CStLock lock(&gSYNCRO_VASKCLIENT, true);
        // After the swap the member list is empty, so a thread added by SendVaskSearchTCP during
        // this teardown is not stopped here.
        threads.swap(m_listTcpThread);
    }
    // Without the lock: a thread may be waiting for it to hand a reply over.
    for (CVaskSearchTcpThread* thread : threads) {
        thread->EndSearch();
        delete thread;
    }
}

void CVaskClient::DeleteDisplayKeywordTCPThread()
{
    CStLock lock(&gSYNCRO_VASKCLIENT, true);
    DeleteDisplayKeywordThreadLocked();
}

void CVaskClient::DeleteDisplayKeywordThreadLocked()
{
    if (!m_pDisplayKeywordThread)
        return;
    // Ends the thread before deleting it; clearing the pointer makes a second call return at once.
    m_pDisplayKeywordThread->EndSendCommand();
    delete m_pDisplayKeywordThread;
    m_pDisplayKeywordThread = nullptr;
}
