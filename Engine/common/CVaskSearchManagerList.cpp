// The found-projector list: merging reply entries into records, keeping
// duplicates out of the search, the engine record, and the connect path.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "Engine/common/CLogManager.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CVaskSearchManager.h"
#include "Engine/common/Capability/Capability.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/ESSIDNameRSSI.h"
#include "Engine/common/SearchRequestText.h"
#include "Engine/common/TRVEngineSearchRetInfo.h"

using namespace lumora::search;

namespace {

// Merges search replies from the client list into the manager's projector records and reports them
// outward. UpdateProjectorList walks the replies and finds each one's record through a tiered
// comparison of name, unique information, address and SSID. It then copies reply fields and
// capabilities into that record, or creates a new one, and finally keeps duplicates out of the
// search. Record and list notices are queued through NotifyProjectorInfo and NotifyUpdateList,
// which snapshot records into the outward structure. The connect functions set and clear the
// connecting flag after checking status and, in easy mode, the SSID already being connected; all
// list work happens under the list guard.
enum Verdict { kNotCompared = 0, kEqual = 1, kDifferent = 2 };

// Reply status bytes.
constexpr uint32_t kReplyStandby = 1;
constexpr uint32_t kReplyBusy = 2;
constexpr uint32_t kReplyInUse = 3;
constexpr uint32_t kReplyNoInterrupt = 4;
constexpr uint32_t kReplySearch = 5;
// Other-application values that mean another PC of this kind projects.
constexpr uint32_t kOtherAppPC1 = 1;
constexpr uint32_t kOtherAppPC2 = 2;
// Raw audio values the record flags.
constexpr int kRawQuantize16 = 16;
constexpr int kRawMonaural = 1;
constexpr int kRawFrequency22k = 22050;

// Narrow reply text into a wide field, cleared first.
template <size_t Count>
void ToWide(wchar_t (&field)[Count], const char* text)
{
    // Clears the whole field, converts at most 127 narrow characters, and skips the converter for
    // empty text so the field stays empty. The last element is zeroed afterwards, so a 33-element
    // field keeps at most 32 characters.
    std::wmemset(field, 0, Count);
    char copy[128] = {};
    std::strncpy(copy, text, sizeof copy - 1);
    if (copy[0])
        CToolMac::MultiByteToWideChar(copy, field, static_cast<int>(Count));
    field[Count - 1] = 0;
}

bool SameWide(const wchar_t* field, const char* narrow, size_t count)
{
    // Compares the first count wide characters of the field with the converted text. Text longer
    // than 127 bytes is compared by its first 127 only, and empty text compares against an empty
    // string.
    wchar_t wide[128] = {};
    char copy[128] = {};
    std::strncpy(copy, narrow, sizeof copy - 1);
    if (copy[0])
        CToolMac::MultiByteToWideChar(copy, wide, 128);
    return std::wcsncmp(field, wide, count) == 0;
}

template <size_t Count>
void CopyWide(wchar_t* to, size_t toCount, const wchar_t (&from)[Count])
{
    // Copies at most toCount-1 characters and writes no terminator, so the destination must be
    // zeroed beforehand, as the outward copy does with memset.
    const size_t length = std::min(toCount - 1, std::wcslen(from));
    std::wmemcpy(to, from, length);
}


} // namespace

// ------------------------------------------------------------ merging replies

bool CVaskSearchManager::UpdateProjectorList(bool keepSubnet, bool addNew, bool copyAndNotify, bool, bool markOnly)
{
    // Merges every reply the client holds into the record list, and returns false only when a new
    // record cannot be allocated. With markOnly, matched records are only flagged as answered.
    // With copyAndNotify, reply data is copied, and a record notice is raised only when the reply
    // is marked updated. New records are made only when addNew is set and keepSubnet is not.
    static constexpr wchar_t kName[] = L"CVaskSearchManager::UpdateProjectorList()";
    ListGuard guard(*this);
    const bool easy = IsEasy();
    bool changed = false;
    const int count = m_cVaskClient.GetClientCount();
    for (int index = 0; index < count; ++index) {
        CLIENTINFO entry;
        // Reading stops at the first index the client cannot supply.
        if (!m_cVaskClient.GetClientInfo(index, &entry))
            break;
        SearchThreadLog(L"%ls [%d]: NAME:%hs SSID:%hs", kName, index, entry.name, entry.ssid);

        // Skipped are replies with neither name nor address, replies that are not search replies,
        // and replies from types after kProjectorTypeLastOld without a capability reply.
        if (!entry.name[0] && entry.pjAddress.IsInvalid())
            continue;
        if (!(entry.flags & CLIENTINFO::kFlagSearchReply))
            continue;
        if (entry.type > kProjectorTypeLastOld && !(entry.flags & CLIENTINFO::kFlagCapabilityReply))
            continue;

        // The easy matcher is used in easy mode and whenever a dongle is attached; the manual one
        // is used otherwise.
        _CProjectorInfo* record = (easy || m_pMartenDongle) ? FindEqualEasyProjectorInfo(&entry, false)
                                                            : FindEqualManualProjectorInfo(&entry, false);
        if (markOnly) {
            if (record)
                record->m_bAnswered = true;
            continue;
        }

        if (record) {
            if (copyAndNotify)
                CopyProjectorInfo(record, &entry, false, keepSubnet);
            // In manual search, one address belongs to one record. Other records at the matched
            // address lose their found state and statuses; in combined mode, the found flag
            // cleared is the one for the current USB key mode's side.
            if (!easy) {
                for (_CProjectorInfo* other : m_vecProjectorInfo) {
                    if (other == record || !other->m_cProjectorIPAddr.Equals(record->m_cProjectorIPAddr, false))
                        continue;
                    other->m_nStatus = kProjectorStatusNone;
                    other->GetNetworkInfo(m_bUsbKeyModeEasy)->m_nStatus = kProjectorStatusNone;
                    other->m_bFound = false;
                    if (m_nFindMode == kFindModeManualAndEasy) {
                        if (m_bUsbKeyModeEasy)
                            other->m_bFoundEasy = false;
                        else
                            other->m_bFoundManual = false;
                    }
                }
            }
            if (copyAndNotify && entry.updated) {
                // The update flag is cleared under the client lock, so the same reply is not
                // announced again on the next pass.
                m_cVaskClient.LockClients().ClearUpdated(index);
                NotifyProjectorInfo(record, false, false);
                changed = true;
            }
            continue;
        }

        if (keepSubnet || !addNew)
            continue;
        auto* added = new (std::nothrow) _CProjectorInfo();
        if (!added) {
            m_nErrorCode = kErrorNoMemory;
            SearchThreadLog(L"%ls Lock Memory Error!!", kName);
            // Returning here skips the duplicate pass and any pending list update.
            return false;
        }
        CopyProjectorInfo(added, &entry, true, false);
        SearchThreadLog(L"%ls Add ProjectorInfoList(ID:%d)", kName, added->m_ProjectorID);
        m_vecProjectorInfo.push_back(added);
        if (copyAndNotify) {
            m_cVaskClient.LockClients().ClearUpdated(index);
            NotifyProjectorInfo(added, true, false);
            changed = true;
        }
    }

    // For pairs with the same name and address, the later record is kept out of the search when
    // its status is none, otherwise the earlier one. Example: a in standby and b with none
    // disables b; both in standby disables a.
    if (!easy) {
        for (size_t first = 0; first < m_vecProjectorInfo.size(); ++first) {
            for (size_t second = first + 1; second < m_vecProjectorInfo.size(); ++second) {
                _CProjectorInfo* a = m_vecProjectorInfo[first];
                _CProjectorInfo* b = m_vecProjectorInfo[second];
                if (std::wcsncmp(a->m_szProjectorName, b->m_szProjectorName, kProjectorNameLength) != 0 ||
                    !a->m_cProjectorIPAddr.Equals(b->m_cProjectorIPAddr, false))
                    continue;
                SearchThreadLog(L"%ls ID:%d == ID:%d", kName, a->m_ProjectorID, b->m_ProjectorID);
                _CProjectorInfo* disabled = b->m_nStatus == kProjectorStatusNone ? b : a;
                SearchThreadLog(L"%ls SetDisable(ID:%d) ", kName, disabled->m_ProjectorID);
                disabled->m_cProjectorIPAddr.SetOutOfSearch(true);
            }
        }
    }
    if (changed)
        NotifyUpdateList();
    return true;
}

namespace {

// Verdicts shared by both searches; `skipZeroUnique` is the manual form.
struct Verdicts {
    // Each field stays kNotCompared when the record lacks the data to compare it.
    Verdict name = kNotCompared;
    Verdict unique = kNotCompared;
    Verdict address = kNotCompared;
};

Verdicts Compare(_CProjectorInfo* record, CLIENTINFO* entry, bool skipZeroUnique)
{
    // The name is compared only for named records. Unique information is compared only for named
    // records, and in the manual form only when it is not all zero. A non-zero first half compares
    // the whole block; otherwise a partial-unique kind compares the second half alone. The address
    // is compared unless the names differ, so an unnamed record is judged by address alone.
    Verdicts verdicts;
    const bool named = record->m_szProjectorName[0] != 0;
    if (named)
        verdicts.name = SameWide(record->m_szProjectorName, entry->name, kProjectorNameLength) ? kEqual : kDifferent;
    const bool uniqueKnown = !IsZero(record->m_ucUniqueInfo, kProjectorUniqueInfoSize);
    if (named && (uniqueKnown || !skipZeroUnique)) {
        if (!IsZero(record->m_ucUniqueInfo, kUniqueHalf))
            verdicts.unique = std::memcmp(record->m_ucUniqueInfo, entry->uniqueInfo, kProjectorUniqueInfoSize) == 0
                                  ? kEqual
                                  : kDifferent;
        else if (record->m_nSSIDInfoKind >= kPartialUniqueKind)
            verdicts.unique = std::memcmp(record->m_ucUniqueInfo + kUniqueHalf, entry->uniqueInfo + kUniqueHalf,
                                          kProjectorUniqueInfoSize - kUniqueHalf) == 0
                                  ? kEqual
                                  : kDifferent;
    }
    if (verdicts.name != kDifferent)
        verdicts.address = entry->pjAddress.Equals(record->m_cProjectorIPAddr, false) ? kEqual : kDifferent;
    return verdicts;
}

// Each record goes into the first tier it meets; the first record of a tier
// is kept; the kept record of the lowest tier wins.
template <int Tiers, class Classify>
_CProjectorInfo* FirstOfLowestTier(const std::vector<_CProjectorInfo*>& records, Classify classify)
{
    // Example with three records classified 2, 0 and 0: tier 0 keeps the second record and tier 2
    // the first, so the second is returned. Tiers outside 0 to Tiers-1, such as -1, are ignored.
    _CProjectorInfo* kept[Tiers] = {};
    for (_CProjectorInfo* record : records) {
        const int tier = classify(record);
        if (tier >= 0 && tier < Tiers && !kept[tier])
            kept[tier] = record;
    }
    for (_CProjectorInfo* record : kept)
        if (record)
            return record;
    return nullptr;
}

} // namespace

_CProjectorInfo* CVaskSearchManager::FindEqualManualProjectorInfo(CLIENTINFO* entry, bool)
{
    // Tiers run from best to weakest. They are: name, address and unique all equal; name and
    // unique equal; name and address equal with unique not compared; name alone with unique not
    // compared; an unnamed record at the same address. A record whose unique information differs
    // is never returned, even if name and address match.
    return FirstOfLowestTier<5>(m_vecProjectorInfo, [entry](_CProjectorInfo* record) {
        const Verdicts v = Compare(record, entry, true);
        if (v.name == kEqual && v.address == kEqual && v.unique == kEqual)
            return 0;
        if (v.name == kEqual && v.unique == kEqual)
            return 1;
        if (v.name == kEqual && v.address == kEqual && v.unique == kNotCompared)
            return 2;
        if (v.name == kEqual && v.unique == kNotCompared)
            return 3;
        if (v.name == kNotCompared && v.address == kEqual && v.unique == kNotCompared)
            return 4;
        return -1;
    });
}

_CProjectorInfo* CVaskSearchManager::FindEqualEasyProjectorInfo(CLIENTINFO* entry, bool)
{
    // Uses three tiers: the first two as in the manual search, then a same-named record whose
    // unique information was not compared and whose SSID matches. Here, an all-zero unique block
    // is still compared when the record's kind is partial. The SSID is compared only for records
    // without a rapid-start SSID and with a zero first half of unique information; an empty record
    // SSID counts as different.
    return FirstOfLowestTier<3>(m_vecProjectorInfo, [entry](_CProjectorInfo* record) {
        const Verdicts v = Compare(record, entry, false);
        Verdict ssid = kNotCompared;
        if (!record->m_bRapidStartSSID && IsZero(record->m_ucUniqueInfo, kUniqueHalf))
            ssid = record->m_szSSID[0] && SameWide(record->m_szSSID, entry->ssid, kProjectorSSIDLength) ? kEqual
                                                                                                        : kDifferent;
        if (v.name == kEqual && v.address == kEqual && v.unique == kEqual)
            return 0;
        if (v.name == kEqual && v.unique == kEqual)
            return 1;
        if (!record->m_bRapidStartSSID && ssid == kEqual && v.name == kEqual && v.unique == kNotCompared)
            return 2;
        return -1;
    });
}

uint32_t CVaskSearchManager::GetProjectorStatus(const CLIENTINFO* entry)
{
    // Busy becomes no-interrupt when the reply forbids breaking in. In use by another PC of this
    // kind becomes mirroring when two or more mirror slots are named, otherwise in use. In use
    // with any other sub-status becomes other application. Unknown bytes become none.
    switch (entry->status) {
    case kReplyStandby:
        return kProjectorStatusStandby;
    case kReplyBusy:
        return entry->notBreak ? kProjectorStatusNoInterrupt : kProjectorStatusBusy;
    case kReplyInUse:
        if (entry->subStatus == kOtherAppPC1 || entry->subStatus == kOtherAppPC2)
            return IsMirroring(entry) ? kProjectorStatusMirroring : kProjectorStatusInUse;
        return kProjectorStatusOtherApp;
    case kReplyNoInterrupt:
        return kProjectorStatusNoInterrupt;
    case kReplySearch:
        return kProjectorStatusSearch;
    default:
        return kProjectorStatusNone;
    }
}

bool CVaskSearchManager::IsMirroring(const CLIENTINFO* entry)
{
    // Counts named mirror slots wherever they sit; for example, slots 0 and 2 named gives 2 and
    // counts as mirroring.
    int named = 0;
    for (const MIRROR_INFO& mirror : entry->mirror)
        named += mirror.name[0] ? 1 : 0;
    return named >= 2;
}

namespace {

constexpr wchar_t kCopyReplyName[] = L"CVaskSearchManager::CopyProjectorInfo()";

// The reply's capability block, read into caps, and the functions it offers.
void CopyReplyFunctions(_CProjectorInfo* record, CLIENTINFO* entry, Capability& caps, bool keepSubnet)
{
    // The capability bytes are stored before InitializeCapability reads them from the record into
    // caps; the same caps is then used by CopyReplyCapabilities.
    std::memcpy(record->m_ucCapability, entry->capability, kProjectorCapabilitySize);
    InitializeCapability(caps, *record);
    record->m_nMultiPCFunction = caps.getMpcFunctionSupportFlag();
    record->m_bScreenTypeSupport = caps.isSupportScreenType();
    record->m_nConnectType = entry->replyByte41;
    record->m_nFwdStatus = entry->replyByte42;
    record->m_nScreenType = entry->replyByte43;

    // The flags are rebuilt from the base value on every reply, so a function the projector no
    // longer offers is dropped.
    record->m_nFunctionFlags = kFunctionBase;
    if (record->m_nMultiPCFunction != 0)
        record->m_nFunctionFlags |= kFunctionMultiPC;
    if (caps.isSupportModeratorWithMultiPC())
        record->m_nFunctionFlags |= kFunctionModerator;
    // keepSubnet leaves the stored subnet flag as it was.
    if (!keepSubnet)
        record->m_bSameSubnet = entry->sameSubnet;
}

void CopyReplyMirrors(_CProjectorInfo* record, CLIENTINFO* entry)
{
    for (int index = 0; index < kMirrorProjectorCount; ++index) {
        _CMirrorProjectorInfo& mirror = record->m_stMirror[index];
        MIRROR_INFO& source = entry->mirror[index];
        // Unnamed slots are cleared rather than left alone, so a mirror that disappears from the
        // reply also disappears from the record.
        if (source.name[0]) {
            ToWide(mirror.m_szMirrorName, source.name);
            // The unique bytes are split: the first four go into high and the next two into low.
            std::memcpy(&mirror.m_ucMirrorUniqueInfo.high, source.uniqueInfo, 4);
            std::memcpy(&mirror.m_ucMirrorUniqueInfo.low, source.uniqueInfo + 4, 2);
            mirror.m_cMirrorIPAddr.Copy(source.address);
        } else {
            std::wmemset(mirror.m_szMirrorName, 0, kProjectorNameLength);
            mirror.m_ucMirrorUniqueInfo.high = 0;
            mirror.m_ucMirrorUniqueInfo.low = 0;
            mirror.m_cMirrorIPAddr.SetInvalid();
        }
    }
}

// Users, picture sizes and what the capability block supports.
void CopyReplyCapabilities(_CProjectorInfo* record, CLIENTINFO* entry, Capability& caps)
{
    record->m_nMaxUserNum = entry->maxUserNum;
    record->m_nCurrentUserNum = entry->currentUserNum;
    record->m_bDynamicClientResolution = entry->dynamicClientResolution != 0;
    std::memcpy(record->m_ucRandomData, entry->randomData, sizeof record->m_ucRandomData);
    record->m_nReplyStatus = entry->status;
    record->m_nOtherAppInfo = entry->subStatus;
    record->m_nPanelWidth = caps.getPanelWidth();
    record->m_nPanelHeight = caps.getPanelHeight();
    record->m_bClientResolution = caps.isSupportClientResolution();
    // Setting and minimum image sizes are reset to 0 on every reply.
    record->m_nSettingImageWidth = 0;
    record->m_nSettingImageHeight = 0;
    record->m_nMultiMinImageWidth = 0;
    record->m_nMultiMinImageHeight = 0;
    record->m_bInterruptConnection = caps.isSupportRWDInterruptConnectionToNP();
    record->m_bQRConnect = caps.isSupportQRConnect();
    record->m_bSPRemote = caps.isSupportSPRemote();
    record->m_bPicConAuth = caps.isSupportPicConAuth();
    record->m_bThumbnail = caps.isSupportThumbnailWithMultiPC();
    record->m_bDeliver = caps.isSupportDeliverWithMultiPC();
    record->m_bWhiteboardSharing = caps.isSupportWhiteboardSharing();
    record->m_nMultiPCMaxVersion = caps.getMpcMaxVersion();
    record->m_bWebRemote = caps.isSupportWebRemote();
    record->m_bNotSupportNP = caps.isNotSupportNP();
    record->m_bDisplayKeyword = caps.isSupportDisplayKeyword();
    record->m_bConnectionIdentifier = caps.isSupportConnectionIdentifier();
    record->m_bScomport = caps.hasScomport();
    record->m_bContentsPlay = caps.isSupportContentsPlay();
    record->m_bReplyFlag1 = entry->replyBit1;
    record->m_bReplyFlag2 = entry->replyBit2;
    record->m_bNetworkPathWireless = entry->replyBit3;
    record->m_bSecuredXcmqr = caps.isSupportedSecuredXcmqr();
    record->m_bAudioSending = caps.isSupportAudioSending();

    // The extended audio block is preferred; without it, the raw values must be exactly 16-bit,
    // one channel and 22050 Hz.
    if (caps.isSupportAudioRAWEX()) {
        record->m_bAudio16Bit = caps.isAudioRAWEX_Quantize16();
        record->m_bAudioMonaural = caps.isAudioRAWEX_ChannelMonaura();
        record->m_bAudio22k = caps.isAudioRAWEX_Frequency22k();
    } else {
        record->m_bAudio16Bit = caps.getAudioRAW_Quantize() == kRawQuantize16;
        record->m_bAudioMonaural = caps.getAudioRAW_Channel() == kRawMonaural;
        record->m_bAudio22k = caps.getAudioRAW_Frequency() == kRawFrequency22k;
    }
    record->m_bWebRTC = caps.isSupportWebRTCH264() || caps.isSupportWebRTCVP8();
}

void LogCopiedProjector(_CProjectorInfo* record)
{
    const uint8_t* u = record->m_ucUniqueInfo;
    SearchThreadLog(L"%ls ID  :%d", kCopyReplyName, record->m_ProjectorID);
    SearchThreadLog(L"%ls NAME:%ls", kCopyReplyName, record->m_szProjectorName);
    SearchThreadLog(L"%ls IPAD:%ls", kCopyReplyName, record->m_cProjectorIPAddr.GetWString());
    SearchThreadLog(L"%ls TYPE:%d", kCopyReplyName, static_cast<int>(record->m_nProjectorType));
    SearchThreadLog(L"%ls STAT:%d", kCopyReplyName, static_cast<int>(record->m_nStatus));
    SearchThreadLog(L"%ls UNIQ:%02X:%02X:%02X:%02X:%02X:%02X", kCopyReplyName, u[0], u[1], u[2], u[3], u[4], u[5]);
    SearchThreadLog(L"%ls ESSI:%ls", kCopyReplyName, record->m_szSSID);
}

} // namespace

void CVaskSearchManager::CopyProjectorInfo(_CProjectorInfo* record, CLIENTINFO* entry, bool isNew, bool keepSubnet)
{
    // changed is computed before the identity copy overwrites name, address and unique
    // information. An empty stored name, a different address or different unique bytes make it
    // true.
    const bool changed = record->m_szProjectorName[0] == 0 ||
                         !SameAddress(entry->pjAddress, record->m_cProjectorIPAddr) ||
                         std::memcmp(record->m_ucUniqueInfo, entry->uniqueInfo, kProjectorUniqueInfoSize) != 0;
    CopyReplyIdentity(record, entry);
    Capability caps;
    CopyReplyFunctions(record, entry, caps, keepSubnet);
    CopyReplyMirrors(record, entry);

    if (isNew) {
        record->m_bConnecting = false;
        // A new record gets its ID only after the identity fields are copied, so the ID is made
        // from the reply data; existing records refresh their ID data only when changed.
        record->m_ProjectorID = MakeProjectorID(record);
        SearchThreadLog(L"%ls Add ProjectorInfo", kCopyReplyName);
    } else {
        if (changed)
            UpdateProjectorIDInfo(record);
        SearchThreadLog(L"%ls Update ProjectorInfo", kCopyReplyName);
    }

    record->m_ullReplyFlags = entry->flags;
    record->m_bFound = true;
    // In combined mode, the found flag goes to the side of the current USB key mode.
    if (m_nFindMode == kFindModeManualAndEasy) {
        if (m_bUsbKeyModeEasy)
            record->m_bFoundEasy = true;
        else
            record->m_bFoundManual = true;
    }
    record->m_bAnswered = true;
    record->m_bSSIDNotFound = false;

    CopyReplyCapabilities(record, entry, caps);
    // Called only after every field, capabilities included, has been set for the current side.
    record->BackupNetworkInfo(m_bUsbKeyModeEasy);
    LogCopiedProjector(record);
}

// Name, address, status, unique information and the network the reply
// came through.
void CVaskSearchManager::CopyReplyIdentity(_CProjectorInfo* record, CLIENTINFO* entry)
{
    ToWide(record->m_szProjectorName, entry->name);
    record->m_cProjectorIPAddr.Copy(entry->pjAddress);
    record->m_nProjectorType = entry->type;
    record->m_nStatus = GetProjectorStatus(entry);
    // The record status is mirrored into the network info of the current USB key mode's side.
    record->GetNetworkInfo(m_bUsbKeyModeEasy)->m_nStatus = record->m_nStatus;
    std::memcpy(record->m_ucUniqueInfo, entry->uniqueInfo, kProjectorUniqueInfoSize);
    // With a dongle attached, the stored SSID is left as it was.
    if (!m_pMartenDongle)
        ToWide(record->m_szSSID, entry->ssid);

    record->m_bAccessPoint = entry->networkFlag1;
    record->m_bRapidStartSSID = entry->networkFlag2;
    record->m_bSecurity = entry->networkFlag3;
    record->m_cLocalIPAddr.Copy(entry->ownAddress);
    record->m_cLocalSubnetMask.Copy(entry->subnetMask);
    record->m_cLocalGatewayAddr.Copy(entry->routerAddress);
    record->m_nRSSI = entry->rssi;
    record->m_bNeedKeyword = entry->replyByte37;
}

// ------------------------------------------------------------------- notices

// Both notices are queued under the list mutex and raised when it is released.
void CVaskSearchManager::NotifyProjectorInfo(_CProjectorInfo* info, bool isNew, bool networkEvent)
{
    ListGuard guard(*this);
    // The notice carries a snapshot built now, so later changes to the record do not reach it;
    // networkEvent picks the network-manager event over the search-found event.
    auto record = std::make_unique<_TRVENGINE_SEARCHPRJ_RETINFO>();
    CopyProjectorInfo(record.get(), info);
    record->bNew = isNew;
    m_vecPendingNotice.push_back(
        {networkEvent ? kNmEventProjectorInfo : kSearchEventFound, networkEvent, std::move(record)});
}

void CVaskSearchManager::NotifyUpdateList()
{
    ListGuard guard(*this);
    m_vecPendingNotice.push_back({kSearchEventListUpdated, false, nullptr});
}

void CVaskSearchManager::CopyProjectorInfo(_TRVENGINE_SEARCHPRJ_RETINFO* out, _CProjectorInfo* info)
{
    // If either pointer is null, out is left untouched.
    if (!out || !info)
        return;
    // Zeroing first makes every unset field zero and terminates each CopyWide text.
    std::memset(out, 0, sizeof *out);
    out->nSize = _TRVENGINE_SEARCHPRJ_RETINFO::kSize;
    const _CProjectorNetworkInfo& manual = info->m_stManualNetworkInfo;
    const _CProjectorNetworkInfo& easy = info->m_stEasyNetworkInfo;

    out->nProjectorID = info->m_ProjectorID;
    CopyWide(out->szProjectorName, 64, info->m_szProjectorName);
    std::memcpy(out->ucUniqueInfo, info->m_ucUniqueInfo, sizeof out->ucUniqueInfo);
    out->bPartialUniqueInfo = easy.m_nSSIDInfoKind >= kPartialUniqueKind;
    CIPAddress manualAddress(manual.m_cProjectorIPAddr);
    // Records kept out of the search, and those without a valid manual address, report an empty
    // address.
    if (manualAddress.IsValid() && !manualAddress.IsOutOfSearch())
        std::wcsncpy(out->szIPAddress, manualAddress.GetWString(), 45);
    CopyWide(out->szSSID, 128, easy.m_szSSID);
    out->nRSSI = easy.m_nRSSI;
    out->nAccessPoint = easy.m_bAccessPoint ? 1 : 0;
    // Security is none when the easy side is unsecured, default pass phrase when it uses one, and
    // a set pass phrase otherwise.
    if (!easy.m_bSecurity)
        out->nSecurityType = _TRVENGINE_SEARCHPRJ_RETINFO::kSecurityNone;
    else if (easy.m_bDefaultPassPhrase)
        out->nSecurityType = _TRVENGINE_SEARCHPRJ_RETINFO::kSecurityDefaultPassPhrase;
    else
        out->nSecurityType = _TRVENGINE_SEARCHPRJ_RETINFO::kSecurityPassPhrase;
    out->nPairingStatus = info->m_nPairingStatus;
    out->nPairingParam1 = info->m_nPairingParam1;
    out->nPairingParam2 = info->m_nPairingParam2;
    CopyWide(out->szDongleVersion, 256, info->m_szDongleVersion);
    CopyWide(out->szDongleSubVersion, 256, info->m_szDongleSubVersion);
    out->nDongleSecurity = info->m_nDongleSecurity;
    // Status comes from the manual side when the record was found in manual mode and from the easy
    // side otherwise; SSID, RSSI and security always come from the easy side.
    out->nStatus = info->IsFindManualMode() ? manual.m_nStatus : easy.m_nStatus;
    out->bFindManualMode = info->IsFindManualMode();
    out->bFindEasyMode = info->IsFindEasyMode();
    out->bNeedKeyword = info->m_bNeedKeyword;
    out->nMultiPCFunction = info->m_nMultiPCFunction;
    out->nConnectType = info->m_nConnectType;
    out->bSameSubnet = info->m_bSameSubnet;

    int mirrors = 0;
    // Mirror copying stops at the first unnamed slot, whose nSize is still set. Example: slots 0
    // and 1 named and slot 2 empty give nMirrorCount 2.
    for (; mirrors < kMirrorProjectorCount; ++mirrors) {
        _CMirrorProjectorInfo& source = info->m_stMirror[mirrors];
        _TRVENGINE_SEARCHPRJ_MIRROR& target = out->stMirror[mirrors];
        target.nSize = _TRVENGINE_SEARCHPRJ_RETINFO::kMirrorSize;
        if (!source.m_szMirrorName[0])
            break;
        CopyWide(target.szName, 64, source.m_szMirrorName);
        std::memcpy(target.ucUniqueInfo, &source.m_ucMirrorUniqueInfo.high, 4);
        std::memcpy(target.ucUniqueInfo + 4, &source.m_ucMirrorUniqueInfo.low, 2);
        // With partial unique information, the first half of each mirror's unique bytes is zeroed.
        if (info->m_nSSIDInfoKind >= kPartialUniqueKind)
            std::memset(target.ucUniqueInfo, 0, kUniqueHalf);
        if (source.m_cMirrorIPAddr.IsValid())
            std::wcsncpy(target.szIPAddress, source.m_cMirrorIPAddr.GetWString(), 45);
    }
    out->nMirrorCount = static_cast<uint32_t>(mirrors);

    out->bAudioSending = info->m_bAudioSending;
    // bReplied is true once any reply flags were stored, which IsAllowConnect also requires.
    out->bReplied = info->m_ullReplyFlags != 0;
    out->bRapidStartSSID = easy.m_bRapidStartSSID;
    out->nPanelWidth = info->m_nPanelWidth;
    out->nPanelHeight = info->m_nPanelHeight;
    out->bClientResolution = info->m_bClientResolution;
    std::memcpy(out->ucRandomData, info->m_ucRandomData, sizeof out->ucRandomData);
    out->nReplyStatus = info->m_nReplyStatus;
    out->nOtherAppInfo = info->m_nOtherAppInfo;
    out->nScreenType = info->m_nScreenType;
    out->bScreenTypeSupport = info->m_bScreenTypeSupport;
    out->nFunctionFlags = info->m_nFunctionFlags;
    out->bInterruptConnection = info->m_bInterruptConnection;
    out->bQRConnect = info->m_bQRConnect;
    out->bSPRemote = info->m_bSPRemote;
    out->bThumbnail = info->m_bThumbnail;
    out->bDeliver = info->m_bDeliver;
    out->bWhiteboardSharing = info->m_bWhiteboardSharing;
    out->nMultiPCMaxVersion = info->m_nMultiPCMaxVersion;
    out->bWebRemote = info->m_bWebRemote;
    out->bNotSupportNP = info->m_bNotSupportNP;
    out->bDisplayKeyword = info->m_bDisplayKeyword;
    out->bConnectionIdentifier = info->m_bConnectionIdentifier;
    out->bScomport = info->m_bScomport;
    out->bReplyFlag1 = info->m_bReplyFlag1;
    out->bReplyFlag2 = info->m_bReplyFlag2;
    out->bNetworkPathWireless = info->m_bNetworkPathWireless;
    out->bContentsPlay = info->m_bContentsPlay;
    out->bSecuredXcmqr = info->m_bSecuredXcmqr;
    out->bAudio16Bit = info->m_bAudio16Bit;
    out->bAudioMonaural = info->m_bAudioMonaural;
    out->bAudio22k = info->m_bAudio22k;
    out->bWebRTC = info->m_bWebRTC;
}

void CVaskSearchManager::CopyProjectorInfo(_TRVENGINE_SEARCHPRJ_RETINFO* out, int index)
{
    ListGuard guard(*this);
    // If GetProjectorInfo gives null, out is left untouched.
    CopyProjectorInfo(out, GetProjectorInfo(index));
}

// ------------------------------------------------------------- connect path

int CVaskSearchManager::DeleteProjectorInfo(int id)
{
    // A negative find mode yields the not-initialised error before the guard is taken.
    if (m_nFindMode < 0)
        return kErrorNotInitialized;
    ListGuard guard(*this);
    return ClearProjectorInfoList(id, false);
}

int CVaskSearchManager::ClearProjectorInfoList(int id, bool force)
{
    ListGuard guard(*this);
    // Clearing all is refused while any record is connecting, unless force is set. Placeholders
    // are forgotten before the records are deleted.
    if (id < 0) {
        if (!force && IsConnecting())
            return kErrorProjectorInUse;
        ForgetPlaceholder(nullptr);
        for (_CProjectorInfo* info : m_vecProjectorInfo)
            delete info;
        m_vecProjectorInfo.clear();
        return 0;
    }
    auto found = std::find_if(m_vecProjectorInfo.begin(), m_vecProjectorInfo.end(),
                              [id](_CProjectorInfo* info) { return info->m_ProjectorID == id; });
    // An unknown id is not an error.
    if (found == m_vecProjectorInfo.end())
        return 0;
    _CProjectorInfo* record = *found;
    if (record->m_bConnecting)
        return kErrorProjectorInUse;
    // Only a record still in the search releases a same-named record kept out of it, and only the
    // first such record found gets its address invalidated.
    if (!record->m_cProjectorIPAddr.IsOutOfSearch()) {
        // The duplicate kept out of the search because of this record comes back.
        for (_CProjectorInfo* other : m_vecProjectorInfo) {
            if (other == record || !other->m_cProjectorIPAddr.IsOutOfSearch() ||
                std::wcsncmp(other->m_szProjectorName, record->m_szProjectorName, kProjectorNameLength) != 0)
                continue;
            other->m_cProjectorIPAddr.SetInvalid();
            break;
        }
    }
    // The record is removed from the list and forgotten as a placeholder before it is freed.
    m_vecProjectorInfo.erase(found);
    ForgetPlaceholder(record);
    delete record;
    return 0;
}

int CVaskSearchManager::SetConnectFlg(int id, bool connect, _CProjectorInfo* out, int applicationType)
{
    // Sets or clears a record's connecting flag. Setting is refused in easy mode while a different
    // SSID is being connected, when the status does not allow connecting, or when the record is
    // already connecting. Clearing always succeeds for a known id. out receives the record only
    // when connecting.
    if (m_nFindMode < 0)
        return kErrorNotInitialized;
    ListGuard guard(*this);
    _CProjectorInfo* record = FindByID(id);
    if (!record)
        return kErrorUnknownId;
    if (connect && IsEasy() && IsConnecting()) {
        _ESSID_NAME_RSSI_W connecting;
        GetConnectingSSIDInfo(&connecting);
        // Only the first connecting record's SSID is compared, over the full SSID length.
        if (std::wcsncmp(connecting.m_szESSID, record->m_szSSID, kProjectorSSIDLength) != 0)
            return kErrorOtherSSIDConnecting;
    }
    if (connect && (!IsEnableConnectStatus(record, applicationType) || record->m_bConnecting))
        return kErrorStatusRefusesConnect;
    record->m_bConnecting = connect;
    if (connect && out)
        out->Copy(record);
    return 0;
}

bool CVaskSearchManager::IsEnableConnectStatus(_CProjectorInfo* info, int applicationType)
{
    if (!info)
        return false;
    // -1 selects the manager's own application type.
    if (applicationType == -1)
        applicationType = m_nApplicationType;
    switch (info->m_nStatus) {
    case kProjectorStatusStandby:
    case kProjectorStatusOtherApp:
    case kProjectorStatusInUse:
    case kProjectorStatusMirroring:
    case kProjectorStatusMirroring + 1: // 4 to 6 allow
        return true;
    case kProjectorStatusBusy: {
        // Busy allows any application except the multi-user one, which needs the projector's
        // interrupt-connection capability.
        if (applicationType != kMultiUserApplicationType)
            return true;
        Capability caps;
        InitializeCapability(caps, *info);
        return caps.isSupportRWDInterruptConnectionToNP();
    }
    default:
        return false;
    }
}

int CVaskSearchManager::IsAllowConnect(int id)
{
    // Returns 0 only for a record that is not of the unconnectable type and has stored reply
    // flags; a record that never answered gets the never-answered error.
    if (m_nFindMode < 0)
        return kErrorNotInitialized;
    ListGuard guard(*this);
    _CProjectorInfo* record = FindByID(id);
    if (!record)
        return kErrorUnknownProjector;
    if (record->m_nProjectorType == kProjectorTypeUnconnectable)
        return kErrorUnconnectablePlaceholder;
    return record->m_ullReplyFlags != 0 ? 0 : kErrorNeverAnswered;
}

int CVaskSearchManager::ResetConnectFlg(int id)
{
    if (m_nFindMode < 0)
        return kErrorNotInitialized;
    ListGuard guard(*this);
    // -1 clears every record; any other id clears that record if it exists and returns 0 either
    // way.
    if (id == -1) {
        for (_CProjectorInfo* info : m_vecProjectorInfo)
            info->m_bConnecting = false;
        return 0;
    }
    if (_CProjectorInfo* record = FindByID(id))
        record->m_bConnecting = false;
    return 0;
}

bool CVaskSearchManager::IsConnecting() const
{
    ListGuard guard(*this);
    return std::any_of(m_vecProjectorInfo.begin(), m_vecProjectorInfo.end(),
                       [](const _CProjectorInfo* info) { return info->m_bConnecting; });
}

bool CVaskSearchManager::GetConnectingSSIDInfo(_ESSID_NAME_RSSI_W* out)
{
    ListGuard guard(*this);
    // Reports the first connecting record, copying the full fixed SSID length and its RSSI;
    // returns false when none is connecting.
    for (_CProjectorInfo* info : m_vecProjectorInfo) {
        if (!info->m_bConnecting)
            continue;
        if (out) {
            out->Clear();
            std::wmemcpy(out->m_szESSID, info->m_szSSID, kProjectorSSIDLength);
            out->m_nRSSI = info->m_nRSSI;
        }
        return true;
    }
    return false;
}

int CVaskSearchManager::GetSendImageBufferSize(_TRVENGINE_CONNECTPROJ_IDLIST* list, int* width, int* height)
{
    // Gives the smallest panel width and height among the listed projectors, each taken
    // separately. Example: panels 1920x1080 and 1280x1200 give 1280x1080. IDs with no record are
    // skipped; if none matches, the unknown-id error is returned and the outputs stay untouched.
    if (!list)
        return kErrorUnknownId;
    ListGuard guard(*this);
    // The IDs follow the header as nCount 32-bit values; each is read with memcpy, so no alignment
    // is assumed.
    const auto* ids = reinterpret_cast<const unsigned char*>(list) + sizeof(_TRVENGINE_CONNECTPROJ_IDLIST);
    bool matched = false;
    uint32_t smallestWidth = 0;
    uint32_t smallestHeight = 0;
    for (uint32_t index = 0; index < list->nCount; ++index) {
        int32_t id = 0;
        std::memcpy(&id, ids + index * sizeof id, sizeof id);
        _CProjectorInfo* record = FindByID(id);
        if (!record)
            continue;
        smallestWidth = matched ? std::min(smallestWidth, record->m_nPanelWidth) : record->m_nPanelWidth;
        smallestHeight = matched ? std::min(smallestHeight, record->m_nPanelHeight) : record->m_nPanelHeight;
        matched = true;
    }
    if (!matched)
        return kErrorUnknownId;
    if (width)
        *width = static_cast<int>(smallestWidth);
    if (height)
        *height = static_cast<int>(smallestHeight);
    return 0;
}
