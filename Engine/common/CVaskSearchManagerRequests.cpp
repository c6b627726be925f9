// Search requests: admission of the engine's requests, their equality, the
// placeholder records made for them, and the data kinds of the stored ones.
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "Engine/common/CLogManager.h"
#include "Engine/common/CVaskSearchManager.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/SearchRequestText.h"

using namespace lumora::search;

namespace {

// The request's texts, terminated, and its address parsed from its text.
struct RequestView {
    // Copies the three fixed-size text fields into terminated strings. The address text is parsed
    // only when it is not empty, so an empty address leaves parsed as it was constructed.
    explicit RequestView(const _TRVENGINE_SEARCHPRJ_INFO& request)
        : name(BoundedText(request.szProjectorName)),
          address(BoundedText(request.szIPAddress)),
          ssid(BoundedText(request.szSSID))
    {
        if (!address.empty())
            parsed.SetAddr(address.c_str());
    }

    // A request names an id when nProjectorID is zero or more. For example, -1 gives false and 0
    // gives true.
    bool ById(const _TRVENGINE_SEARCHPRJ_INFO& request) const { return request.nProjectorID >= 0; }

    std::wstring name;
    std::wstring address;
    std::wstring ssid;
    CIPAddress parsed;
};

// The manual-and-easy mode is not in this set. CheckRequestForm therefore applies the manual rules
// to it, and IsEqualSearchInfo tests for it before it calls this.
bool IsEasyFindMode(int findMode)
{
    return findMode == CVaskSearchManager::kFindModeEasy || findMode == CVaskSearchManager::kFindModeDongle ||
           findMode == CVaskSearchManager::kFindModePseudoDongle;
}

} // namespace

// Gives the request the id of a stored request: the stored request's own id when it is zero or
// more, otherwise its placeholder's id. With neither, or with a null argument, the request keeps
// its id.
void UpdateProjectorID(_TRVENGINE_SEARCHPRJ_INFO* request, _TRVENGINE_SEARCHPRJ_INFO* stored)
{
    if (!request || !stored)
        return;
    if (stored->nProjectorID >= 0)
        request->nProjectorID = stored->nProjectorID;
    else if (stored->pPlaceholder)
        request->nProjectorID = stored->pPlaceholder->m_ProjectorID;
}

// ------------------------------------------------------------------ admission

namespace {

constexpr wchar_t kAddRequestName[] = L"CVaskSearchManager::AddSearchProjectorInfo()";

} // namespace

// A negative find mode means not initialized. The null and SSID-length checks run before the list
// lock is taken. When the result is kErrorSameData, the request's nProjectorID may now hold the id
// of the matching entry.
int CVaskSearchManager::AddSearchProjectorInfo(_TRVENGINE_SEARCHPRJ_INFO* request)
{
    if (m_nFindMode < 0) {
        ProjectorSearchLog(L"%ls Not Initialize!!", kAddRequestName);
        return kErrorNotInitialized;
    }
    if (!request) {
        ProjectorSearchLog(L"%ls Parameter Error!!", kAddRequestName);
        return kErrorParameter;
    }
    // A longer name names no network; cut to 32 it could match another one.
    if (FieldLength(request->szSSID) > static_cast<size_t>(kSearchPrjMaxSSIDCharacters)) {
        ProjectorSearchLog(L"%ls Parameter Error!!", kAddRequestName);
        return kErrorParameter;
    }

    // The guard covers both admission and the log, so the list cannot change between them.
    // SetDummyProjectorInfo and GetEasySearchDataKind, called inside, take the guard again while
    // it is held here.
    ListGuard guard(*this);
    const int result = AdmitSearchRequest(request);
    LogSearchInfoList(kAddRequestName);
    return result;
}

// The order of the checks decides the outcome. An update is never stored and always returns 0,
// even when no record has its id. A pre-connect request skips the form and duplicate checks. Only
// the remaining requests are checked for form, then for duplicates, and then stored.
int CVaskSearchManager::AdmitSearchRequest(_TRVENGINE_SEARCHPRJ_INFO* request)
{
    if (request->bUpdate) {
        UpdateRequestedPlaceholder(*request);
        return 0;
    }
    if (request->bPreConnect)
        return StorePreConnectRequest(*request);
    bool byId = false;
    // CheckRequestForm also sets byId, which FindSameRequest and StoreSearchRequest rely on. A
    // nonzero value is a refusal code.
    if (const int refused = CheckRequestForm(*request, &byId))
        return refused;
    if (const int same = FindSameRequest(request, byId))
        return same;
    return StoreSearchRequest(request, byId);
}

// An update changes the placeholder of the id it names, if any.
void CVaskSearchManager::UpdateRequestedPlaceholder(const _TRVENGINE_SEARCHPRJ_INFO& request)
{
    // An update without an id, or with an id no record has, changes nothing.
    if (request.nProjectorID < 0)
        return;
    _CProjectorInfo* record = FindByID(request.nProjectorID);
    if (!record)
        return;
    // The address goes in only when its text is not empty. With update true, SetDummyName keeps
    // the current name when the request's name is empty.
    const RequestView view(request);
    CIPAddress address(view.parsed);
    SetDummyProjectorInfo(record, view.name.c_str(), view.ssid.c_str(), view.address.empty() ? nullptr : &address,
                          request.ucUniqueInfo, true);
}

// A pre-connect request is stored alone, without placeholder.
int CVaskSearchManager::StorePreConnectRequest(const _TRVENGINE_SEARCHPRJ_INFO& request)
{
    // Any stored request blocks a pre-connect request, whatever its kind.
    if (!m_vecSearchInfo.empty()) {
        ProjectorSearchLog(L"%ls Already SameData is SearchInfoList!!", kAddRequestName);
        return kErrorSameData;
    }
    auto* copy = new (std::nothrow) _TRVENGINE_SEARCHPRJ_INFO(request);
    if (!copy) {
        ProjectorSearchLog(L"%ls Memory Error!!", kAddRequestName);
        return kErrorNoMemory;
    }
    // The copy may carry the caller's pPlaceholder value. It is cleared so the stored copy points
    // at no record.
    copy->pPlaceholder = nullptr;
    m_vecSearchInfo.push_back(copy);
    return 0;
}

// The request names a projector the find mode can search for, and is of the
// same form as the requests stored before it; byId tells it names an id.
int CVaskSearchManager::CheckRequestForm(const _TRVENGINE_SEARCHPRJ_INFO& request, bool* byId)
{
    // In the manual branch (every mode outside IsEasyFindMode), a request passes when it has an
    // id, a name or a valid parsed address. For example, id -1 with an empty name and an empty
    // address is refused with kErrorParameter.
    const RequestView view(request);
    const bool hasName = !view.name.empty();
    if (!IsEasyFindMode(m_nFindMode)) {
        *byId = view.ById(request);
        if (!*byId && !hasName && !view.parsed.IsValid()) {
            ProjectorSearchLog(L"%ls ManualMode:PrjName & IPAddr is NULL", kAddRequestName);
            ProjectorSearchLog(L"%ls Parameter Error!!", kAddRequestName);
            return kErrorParameter;
        }
        return 0;
    }
    // In easy modes an empty SSID is allowed only with an id, and only that case sets byId. A
    // request that has an SSID stays not-by-id even when it also carries an id.
    if (view.ssid.empty()) {
        if (!view.ById(request)) {
            ProjectorSearchLog(L"%ls EasyMode:SSID is NULL", kAddRequestName);
            ProjectorSearchLog(L"%ls Parameter Error!!", kAddRequestName);
            return kErrorParameter;
        }
        *byId = true;
    }
    const wchar_t* refusal = nullptr;
    // The kind of the stored requests limits what may join them. Kind 0 (none stored) accepts
    // anything. Kind 1 (SSID only) refuses requests by id or with a name. Kind 2 (SSID and name)
    // refuses requests by id or without a name. Kind 3 (by id) refuses requests not by id. For
    // example, with one SSID-only request stored, a request with an SSID and a name gets
    // kErrorOtherTypeData.
    switch (GetEasySearchDataKind()) {
    case 1:
        if (*byId || hasName)
            refusal = L"%ls EasyMode:AlreadyData is SSID Only";
        break;
    case 2:
        if (*byId)
            refusal = L"%ls EasyMode:AlreadyData is SSID Only";
        else if (!hasName)
            refusal = L"%ls EasyMode:AlreadyData is SSID & PrjName";
        break;
    case 3:
        if (!*byId)
            refusal = L"%ls EasyMode:AlreadyData is PreConnect";
        break;
    default:
        break;
    }
    if (!refusal)
        return 0;
    ProjectorSearchLog(refusal, kAddRequestName);
    ProjectorSearchLog(L"%ls Already Other Type Data!!", kAddRequestName);
    return kErrorOtherTypeData;
}

// A stored request or a listed record equal to the request: the request
// takes its id and is refused.
int CVaskSearchManager::FindSameRequest(_TRVENGINE_SEARCHPRJ_INFO* request, bool byId)
{
    // A request by id is compared with stored requests by id alone and never with listed records.
    // Other requests are compared with stored requests using shortUnique false. They are then
    // compared with listed records, using shortUnique true when the record's SSIDInfoKind is at
    // least kPartialUniqueKind.
    const RequestView view(*request);
    CIPAddress requestAddress(view.parsed);
    for (_TRVENGINE_SEARCHPRJ_INFO* stored : m_vecSearchInfo) {
        bool equal = false;
        if (byId) {
            equal = stored->nProjectorID == request->nProjectorID;
        } else {
            RequestView storedView(*stored);
            equal = IsEqualSearchInfo(view.ssid.c_str(), view.name.c_str(), requestAddress, request->ucUniqueInfo,
                                      storedView.ssid.c_str(), storedView.name.c_str(), storedView.parsed,
                                      stored->ucUniqueInfo, false);
        }
        if (equal) {
            ProjectorSearchLog(L"%ls Already SameData is SearchInfoList!!", kAddRequestName);
            UpdateProjectorID(request, stored);
            return kErrorSameData;
        }
    }
    if (byId)
        return 0;
    // m_vecProjectorInfo is where StoreSearchRequest appends placeholders, so a request can match
    // a placeholder made for an earlier request.
    for (_CProjectorInfo* record : m_vecProjectorInfo) {
        if (IsEqualSearchInfo(view.ssid.c_str(), view.name.c_str(), requestAddress, request->ucUniqueInfo,
                              record->m_szSSID, record->m_szProjectorName, record->m_cProjectorIPAddr,
                              record->m_ucUniqueInfo, record->m_nSSIDInfoKind >= kPartialUniqueKind)) {
            ProjectorSearchLog(L"%ls Already SameData is ProjectorInfoList!!", kAddRequestName);
            request->nProjectorID = record->m_ProjectorID;
            return kErrorSameData;
        }
    }
    return 0;
}

// Stores a copy of the request with the placeholder the find mode makes for
// it; the request takes the placeholder's id.
int CVaskSearchManager::StoreSearchRequest(_TRVENGINE_SEARCHPRJ_INFO* request, bool byId)
{
    const bool hasName = request->szProjectorName[0] != 0;
    _CProjectorInfo* placeholder = nullptr;
    const bool manualForm = m_nFindMode == kFindModeManual || m_nFindMode == kFindModeManualAndEasy;
    // A request by id gets a placeholder only in find mode 5.
    const bool wanted = byId ? m_nFindMode == kFindModeManualAndEasy : (manualForm || hasName);
    if (m_nFindMode != kFindModeUsbKey && wanted) {
        bool made = false;
        if (byId) {
            // Only in find mode 5: a placeholder without name, address or unique information.
            placeholder = new (std::nothrow) _CProjectorInfo();
            if (placeholder)
                SetDummyProjectorInfo(placeholder, L"", nullptr, nullptr, nullptr, false);
            made = placeholder != nullptr;
        } else {
            // The easy form fills name, SSID and unique information but no address. The manual
            // form fills name and address only.
            made = CreateProjectorInfo(!manualForm, request, &placeholder);
        }
        if (!made) {
            ProjectorSearchLog(L"%ls Memory Error!!", kAddRequestName);
            return kErrorNoMemory;
        }
    }
    // The copy is made after the placeholder. If the copy fails, the unlisted placeholder has no
    // other owner and is deleted here.
    auto* copy = new (std::nothrow) _TRVENGINE_SEARCHPRJ_INFO(*request);
    if (!copy) {
        delete placeholder;
        ProjectorSearchLog(L"%ls Memory Error!!", kAddRequestName);
        return kErrorNoMemory;
    }
    copy->pPlaceholder = placeholder;
    // The placeholder is listed, the stored copy points at it, and the caller's request takes its
    // id. ForgetPlaceholder clears that pointer.
    if (placeholder) {
        ProjectorSearchLog(L"%ls Add Projector Data(ID:%d)", kAddRequestName, placeholder->m_ProjectorID);
        m_vecProjectorInfo.push_back(placeholder);
        request->nProjectorID = placeholder->m_ProjectorID;
    }
    m_vecSearchInfo.push_back(copy);
    return 0;
}

// The guard is taken before the init check, so the list is logged even when the result is
// kErrorNotInitialized. A null request clears every stored request.
int CVaskSearchManager::DeleteSearchProjectorInfo(_TRVENGINE_SEARCHPRJ_INFO* request)
{
    static constexpr wchar_t kName[] = L"CVaskSearchManager::DeleteSearchProjectorInfo()";
    ListGuard guard(*this);
    int result = 0;
    if (m_nFindMode < 0)
        result = kErrorNotInitialized;
    else
        ClearSearchInfoListLocked(request);
    LogSearchInfoList(kName);
    return result;
}

void CVaskSearchManager::ClearSearchInfoList(_TRVENGINE_SEARCHPRJ_INFO* request)
{
    ListGuard guard(*this);
    ClearSearchInfoListLocked(request);
}

// The caller holds the guard. Only stored request copies are deleted here. Their placeholders stay
// in m_vecProjectorInfo.
void CVaskSearchManager::ClearSearchInfoListLocked(_TRVENGINE_SEARCHPRJ_INFO* request)
{
    std::vector<_TRVENGINE_SEARCHPRJ_INFO*> kept;
    if (request) {
        const RequestView view(*request);
        CIPAddress address(view.parsed);
        for (_TRVENGINE_SEARCHPRJ_INFO* stored : m_vecSearchInfo) {
            RequestView storedView(*stored);
            if (IsEqualSearchInfo(view.ssid.c_str(), view.name.c_str(), address, request->ucUniqueInfo,
                                  storedView.ssid.c_str(), storedView.name.c_str(), storedView.parsed,
                                  stored->ucUniqueInfo, false))
                kept.push_back(stored);
            else
                delete stored;
        }
    } else {
        for (_TRVENGINE_SEARCHPRJ_INFO* stored : m_vecSearchInfo)
            delete stored;
    }
    // After the swap, the member holds the kept pointers. The old vector, whose entries are
    // deleted or kept, is dropped when kept leaves scope.
    m_vecSearchInfo.swap(kept);
}

// Writes one line per stored request with its name, address and SSID, then an empty line. Callers
// hold the guard.
void CVaskSearchManager::LogSearchInfoList(const wchar_t* name)
{
    ProjectorSearchLog(L"%ls Result SearchInfoList", name);
    for (_TRVENGINE_SEARCHPRJ_INFO* stored : m_vecSearchInfo) {
        const RequestView view(*stored);
        ProjectorSearchLog(L"%ls Name:%ls, IP:%ls, SSID:%ls", name, view.name.c_str(), view.address.c_str(), view.ssid.c_str());
    }
    ProjectorSearchLog(L"");
}

// --------------------------------------------------------------- placeholders

bool CVaskSearchManager::CreateProjectorInfo(bool easyForm, _TRVENGINE_SEARCHPRJ_INFO* request, _CProjectorInfo** out)
{
    static constexpr wchar_t kName[] = L"CVaskSearchManager::CreateProjectorInfo()";
    // Null arguments return false without setting m_nErrorCode. An allocation failure sets it to
    // kErrorNoMemory.
    if (!request || !out)
        return false;
    auto* record = new (std::nothrow) _CProjectorInfo();
    if (!record) {
        m_nErrorCode = kErrorNoMemory;
        ProjectorSearchLog(L"%ls Lock Memory Error!!", kName);
        return false;
    }
    const RequestView view(*request);
    if (easyForm) {
        SetDummyProjectorInfo(record, view.name.c_str(), view.ssid.c_str(), nullptr, request->ucUniqueInfo, false);
    } else {
        CIPAddress address(view.parsed);
        SetDummyProjectorInfo(record, view.name.c_str(), nullptr, &address, nullptr, false);
    }
    *out = record;
    return true;
}

namespace {

// The steps of a placeholder's fill. In find mode 5 ("both") the manual and
// easy views take the values and the record only the selected view's.

bool SetDummyName(_CProjectorInfo* record, const wchar_t* name, bool update)
{
    // Reports whether the name was written. An update keeps the current name when the given one is
    // empty. A fresh fill writes any name that SameField does not find equal.
    const bool named = name && name[0];
    if ((update && !named) || SameField(record->m_szProjectorName, name))
        return false;
    SetField(record->m_szProjectorName, name);
    return true;
}

void SetDummyAddress(_CProjectorInfo* record, CIPAddress& address, bool both, bool usbEasy)
{
    // The comparison is always against the record's own address, even in mode 5 where the manual
    // view is written as well.
    if (address.Equals(record->m_cProjectorIPAddr, false))
        return;
    if (both) {
        record->m_stManualNetworkInfo.m_cProjectorIPAddr.Copy(address);
        if (!usbEasy)
            record->m_cProjectorIPAddr.Copy(address);
    } else {
        record->m_cProjectorIPAddr.Copy(address);
    }
}

void ResetDummyStatus(_CProjectorInfo* record, bool both)
{
    // Every placeholder is of the placeholder type: type 0 would make an
    // older platform's default capability block for a projector that never
    // answered.
    record->m_nProjectorType = kProjectorTypePlaceholder;
    // A fresh placeholder has no pairing and is searching. In mode 5 both views are marked
    // searching too.
    record->m_nPairingStatus = 0;
    record->m_nPairingParam1 = 0;
    record->m_nPairingParam2 = 0;
    record->m_nStatus = kProjectorStatusSearch;
    if (both) {
        record->m_stManualNetworkInfo.m_nStatus = kProjectorStatusSearch;
        record->m_stEasyNetworkInfo.m_nStatus = kProjectorStatusSearch;
    }
}

bool SetDummySSID(_CProjectorInfo* record, const wchar_t* ssid, bool update, bool both, bool usbEasy)
{
    _CProjectorNetworkInfo& easy = record->m_stEasyNetworkInfo;
    // Only an update in mode 5 skips an equal SSID. In every other case this reports a change,
    // which makes SetDummyProjectorInfo redo the RapidStart step.
    if (update && both && SameField(easy.m_szSSID, ssid))
        return false;
    if (both) {
        SetField(easy.m_szSSID, ssid);
        if (usbEasy)
            SetField(record->m_szSSID, ssid);
    } else {
        SetField(record->m_szSSID, ssid);
    }
    return true;
}

// An update takes unique information only when it differs from the
// record's, by the half both carry when one carries only half.
bool SetDummyUniqueInfo(_CProjectorInfo* record, const uint8_t* uniqueInfo, bool update)
{
    // Null unique information clears the record's copy and reports no change, even in an update.
    if (!uniqueInfo) {
        std::memset(record->m_ucUniqueInfo, 0, sizeof record->m_ucUniqueInfo);
        return false;
    }
    bool take = true;
    if (update) {
        const uint8_t* current = record->m_ucUniqueInfo;
        // Two all-zero values count as equal. If either value has a zero first half, only the last
        // halves are compared; otherwise the full values are compared. A fresh fill always takes
        // the value.
        if (IsZero(uniqueInfo, kUniqueSize) && IsZero(current, kUniqueSize))
            take = false;
        else if (FirstHalfZero(uniqueInfo) || FirstHalfZero(current))
            take = !SameLastHalf(uniqueInfo, current);
        else
            take = !SameUnique(uniqueInfo, current);
    }
    if (take)
        std::memcpy(record->m_ucUniqueInfo, uniqueInfo, kUniqueSize);
    return take;
}

void ResetDummyReplyFields(_CProjectorInfo* record)
{
    // These are fields that only a projector's reply fills, so a fresh placeholder starts with all
    // of them cleared.
    record->m_nMaxUserNum = 0;
    record->m_nCurrentUserNum = 0;
    record->m_bDynamicClientResolution = false;
    record->m_nPanelWidth = 0;
    record->m_nPanelHeight = 0;
    record->m_bClientResolution = false;
    record->m_nSettingImageWidth = 0;
    record->m_nSettingImageHeight = 0;
    record->m_nMultiMinImageWidth = 0;
    record->m_nMultiMinImageHeight = 0;
    record->m_bInterruptConnection = false;
    record->m_bQRConnect = false;
    record->m_bPicConAuth = false;
    record->m_bThumbnail = false;
    record->m_bDeliver = false;
    record->m_bSPRemote = false;
    record->m_bWhiteboardSharing = false;
    record->m_nMultiPCMaxVersion = 0;
    record->m_bWebRemote = false;
    record->m_bNotSupportNP = false;
    record->m_bDisplayKeyword = false;
    record->m_bConnectionIdentifier = false;
    record->m_bScomport = false;
    record->m_bContentsPlay = false;
    record->m_bReplyFlag1 = false;
    record->m_bReplyFlag2 = false;
    record->m_bNetworkPathWireless = false;
}

} // namespace

void CVaskSearchManager::SetDummyProjectorInfo(_CProjectorInfo* record, const wchar_t* name, const wchar_t* ssid,
                                               CIPAddress* address, const uint8_t* uniqueInfo, bool update)
{
    if (!record)
        return;
    ListGuard guard(*this);
    // The steps run in a fixed order: name, address, status, SSID, identity, unique information,
    // RapidStart, reply fields. ResetDummyIdentity must run before SetDummyUniqueInfo so the id is
    // made while the unique information is zero. An update skips status, identity and reply
    // fields, so the record keeps its id.
    const bool both = m_nFindMode == kFindModeManualAndEasy;
    const bool usbEasy = m_bUsbKeyModeEasy;
    bool changed = SetDummyName(record, name, update);
    if (address)
        SetDummyAddress(record, *address, both, usbEasy);
    if (!update)
        ResetDummyStatus(record, both);
    const bool ssidGiven = ssid && ssid[0];
    if (ssidGiven && SetDummySSID(record, ssid, update, both, usbEasy))
        changed = true;
    if (!update)
        ResetDummyIdentity(record);
    if (SetDummyUniqueInfo(record, uniqueInfo, update))
        changed = true;
    // changed counts only the name, SSID and unique information, not the address. For example, an
    // update with the same name, SSID and unique information leaves the RapidStart values
    // untouched.
    if (ssidGiven && (!update || changed))
        SetDummyRapidStartSSID(record, ssid, uniqueInfo, update, both, usbEasy);
    if (!update)
        ResetDummyReplyFields(record);
}

// A new placeholder's local network and capabilities, and its id, made while
// its unique information is still zero.
void CVaskSearchManager::ResetDummyIdentity(_CProjectorInfo* record)
{
    record->m_cLocalIPAddr.SetInvalid();
    record->m_cLocalSubnetMask.SetInvalid();
    record->m_cLocalGatewayAddr.SetInvalid();
    record->m_nRSSI = 0;
    record->m_bNeedKeyword = false;
    record->m_nMultiPCFunction = 0;
    record->m_nConnectType = 0;
    record->m_nFwdStatus = 0;
    record->m_nScreenType = 0;
    record->m_bScreenTypeSupport = false;
    record->m_nFunctionFlags = kFunctionBase;
    record->m_bSameSubnet = false;
    std::memset(record->m_ucCapability, 0, sizeof record->m_ucCapability);
    record->m_bConnecting = false;
    // The id text carries the unique information still zero.
    std::memset(record->m_ucUniqueInfo, 0, sizeof record->m_ucUniqueInfo);
    record->m_ProjectorID = MakeProjectorID(record);
}

// What a projector's own network name tells of it: access point, security,
// its address and that it stands by.
void CVaskSearchManager::SetDummyRapidStartSSID(_CProjectorInfo* record, const wchar_t* ssid,
                                                const uint8_t* uniqueInfo, bool update, bool both, bool usbEasy)
{
    _CProjectorNetworkInfo& easy = record->m_stEasyNetworkInfo;
    // In find mode 5 the easy view always takes these values, the record
    // only while the easy view is selected.
    const bool toRecord = !both || usbEasy;
    // The flags are cleared first, so an SSID that IsRapidStartSSID rejects leaves them false and
    // returns with nothing else changed.
    if (both)
        easy.m_bRapidStartSSID = false;
    if (toRecord)
        record->m_bRapidStartSSID = false;

    int accessPoint = 0;
    int security = 0;
    _RS_SSID_AND_PJ_INFO info{};
    std::wstring ssidText(ssid);
    std::wstring nameText = BoundedText(record->m_szProjectorName);
    // Without unique information the SSID is not treated as RapidStart. Otherwise IsRapidStartSSID
    // reports accessPoint, security and info through its out parameters.
    if (!uniqueInfo || !IsRapidStartSSID(ssidText.data(), nameText.data(), uniqueInfo, &accessPoint, &security, &info,
                                         nullptr, nullptr))
        return;
    if (both)
        easy.m_bRapidStartSSID = true;
    if (toRecord)
        record->m_bRapidStartSSID = true;
    if (!update)
        record->m_nConnectType = 1;
    // A nonzero security value means secured, and exactly 1 marks the default pass phrase.
    const bool secured = security != 0;
    const bool defaultPass = security == 1;
    // Writes one value through member pointers: to the easy view in mode 5 and to the record when
    // toRecord is true.
    auto set = [&](auto viewMember, auto recordMember, auto value) {
        if (both)
            easy.*viewMember = value;
        if (toRecord)
            record->*recordMember = value;
    };
    set(&_CProjectorNetworkInfo::m_bAccessPoint, &_CProjectorInfo::m_bAccessPoint, accessPoint != 0);
    set(&_CProjectorNetworkInfo::m_bSecurity, &_CProjectorInfo::m_bSecurity, secured);
    set(&_CProjectorNetworkInfo::m_bDefaultPassPhrase, &_CProjectorInfo::m_bDefaultPassPhrase, defaultPass);
    set(&_CProjectorNetworkInfo::m_nSSIDInfoKind, &_CProjectorInfo::m_nSSIDInfoKind, info.un_format_kind);
    set(&_CProjectorNetworkInfo::m_nSSIDInfoSubKind, &_CProjectorInfo::m_nSSIDInfoSubKind, info.un_format_subkind);
    set(&_CProjectorNetworkInfo::m_nStatus, &_CProjectorInfo::m_nStatus, kProjectorStatusStandby);
    // The address and subnet mask carried in info replace any address that SetDummyAddress wrote
    // earlier in the same fill.
    CIPAddress projector;
    projector.SetAddr(info.un_ip_addr);
    CIPAddress mask;
    mask.SetAddr(info.un_subnet_mask);
    if (both) {
        easy.m_cProjectorIPAddr.Copy(projector);
        easy.m_cProjectorSubnetMask.Copy(mask);
    }
    if (toRecord) {
        record->m_cProjectorIPAddr.Copy(projector);
        record->m_cProjectorSubnetMask.Copy(mask);
    }
    // For a fresh placeholder, the type is read from the easy view in mode 5, because the record
    // may not have taken the values. A secured projector that is not an access point becomes
    // unconnectable; every other projector stays a placeholder.
    if (!update) {
        record->m_nPairingStatus = 0;
        record->m_nPairingParam1 = 0;
        record->m_nPairingParam2 = 0;
        record->m_nMultiPCFunction = 1;
        record->m_nFunctionFlags = kFunctionAll;
        const bool viewAccessPoint = both ? easy.m_bAccessPoint : record->m_bAccessPoint;
        const bool viewSecurity = both ? easy.m_bSecurity : record->m_bSecurity;
        record->m_nProjectorType =
            viewSecurity && !viewAccessPoint ? kProjectorTypeUnconnectable : kProjectorTypePlaceholder;
    }
}

// ------------------------------------------------------------------ equality

bool CVaskSearchManager::IsEqualSearchInfo(const wchar_t* ssidA, const wchar_t* nameA, CIPAddress& addressA,
                                           const uint8_t* uniqueA, const wchar_t* ssidB, const wchar_t* nameB,
                                           CIPAddress& addressB, const uint8_t* uniqueB, bool shortUnique)
{
    static constexpr uint8_t kNone[kUniqueSize] = {};
    // Null texts become empty and null unique information becomes all zero, so every branch below
    // compares defined values.
    ssidA = ssidA ? ssidA : L"";
    ssidB = ssidB ? ssidB : L"";
    nameA = nameA ? nameA : L"";
    nameB = nameB ? nameB : L"";
    uniqueA = uniqueA ? uniqueA : kNone;
    uniqueB = uniqueB ? uniqueB : kNone;
    const bool namedA = nameA[0] != 0;
    const bool namedB = nameB[0] != 0;
    const bool sameName = std::wcscmp(nameA, nameB) == 0;

    // In mode 5, when both sides are named, the names must match. When both unique values are
    // nonzero, they are compared in full, or by last half when either has a zero first half.
    // Otherwise the two are equal when either address is valid. When either side is unnamed, they
    // are equal only when B's address is valid and equals A's.
    if (m_nFindMode == kFindModeManualAndEasy) {
        if (namedA && namedB) {
            if (!sameName)
                return false;
            if (!IsZero(uniqueA, kUniqueSize) && !IsZero(uniqueB, kUniqueSize)) {
                if (!FirstHalfZero(uniqueA) && !FirstHalfZero(uniqueB))
                    return SameUnique(uniqueA, uniqueB);
                return SameLastHalf(uniqueA, uniqueB);
            }
            return addressA.IsValid() || addressB.IsValid();
        }
        return addressB.IsValid() && addressB.Equals(addressA, false);
    }

    // In easy modes the SSIDs must match. An unnamed B matches any A, and a named B needs the same
    // name. A's unique information then decides: all zero matches, a full value must equal B's,
    // and a half-zero value matches only with shortUnique and equal last halves.
    if (IsEasyFindMode(m_nFindMode)) {
        if (std::wcscmp(ssidA, ssidB) != 0)
            return false;
        if (!namedB)
            return true;
        if (!sameName)
            return false;
        if (IsZero(uniqueA, kUniqueSize))
            return true;
        if (!FirstHalfZero(uniqueA))
            return SameUnique(uniqueA, uniqueB);
        return shortUnique && SameLastHalf(uniqueA, uniqueB);
    }

    // In the remaining modes, a named B with a valid address needs A with the same name and an
    // equal valid address. A named B without a valid address needs A with the same name and no
    // valid address. An unnamed B needs an unnamed A whose valid address equals B's. For example,
    // B named P with no valid address does not match A named P with a valid address.
    if (namedB && addressB.IsValid())
        return namedA && addressA.IsValid() && sameName && addressA.Equals(addressB, false);
    if (namedB)
        return namedA && !addressA.IsValid() && sameName;
    return addressB.IsValid() && !namedA && addressA.IsValid() && addressA.Equals(addressB, false);
}

// ---------------------------------------------------------------- data kinds

int CVaskSearchManager::GetEasySearchDataKind()
{
    // When called from CheckRequestForm, this takes the guard again while it is held. The scan
    // returns at the first request that decides: one with an empty SSID and an id gives 3, one
    // with a name gives 2, and 1 is returned only when neither is found.
    ListGuard guard(*this);
    if (m_vecSearchInfo.empty())
        return 0;
    for (_TRVENGINE_SEARCHPRJ_INFO* stored : m_vecSearchInfo) {
        if (stored->szSSID[0] == 0 && stored->nProjectorID >= 0)
            return 3;
        if (stored->szProjectorName[0] != 0)
            return 2;
    }
    return 1;
}

// Any request by id gives 3. Otherwise any name or address gives 4. Zero is returned both for an
// empty list and for requests with neither, so 0 does not tell the two apart.
int CVaskSearchManager::GetManualSearchDataKind()
{
    ListGuard guard(*this);
    if (m_vecSearchInfo.empty())
        return 0;
    for (_TRVENGINE_SEARCHPRJ_INFO* stored : m_vecSearchInfo)
        if (stored->nProjectorID >= 0)
            return 3;
    for (_TRVENGINE_SEARCHPRJ_INFO* stored : m_vecSearchInfo)
        if (stored->szProjectorName[0] != 0 || stored->szIPAddress[0] != 0)
            return 4;
    return 0;
}

int CVaskSearchManager::GetManualAndEasySearchDataKind()
{
    // Mode 5 classifies its stored requests by the manual kinds.
    return GetManualSearchDataKind();
}

// ------------------------------------------------------------------ accessors

int CVaskSearchManager::GetSearchInfoCount() const
{
    ListGuard guard(*this);
    return static_cast<int>(m_vecSearchInfo.size());
}

_TRVENGINE_SEARCHPRJ_INFO* CVaskSearchManager::GetSearchInfo(int index)
{
    ListGuard guard(*this);
    if (index < 0 || index >= static_cast<int>(m_vecSearchInfo.size()))
        return nullptr;
    // The pointer is returned after the guard is released. ClearSearchInfoListLocked can delete it
    // later.
    return m_vecSearchInfo[static_cast<size_t>(index)];
}

int CVaskSearchManager::GetSearchEssidCount() const
{
    ListGuard guard(*this);
    return static_cast<int>(m_vecSearchSSIDList.size());
}

wchar_t* CVaskSearchManager::GetSearchEssidInfo(int index)
{
    ListGuard guard(*this);
    if (index < 0 || index >= static_cast<int>(m_vecSearchSSIDList.size()))
        return nullptr;
    // The returned text is owned by the list, and ClearSearchESSIDList frees it.
    return m_vecSearchSSIDList[static_cast<size_t>(index)];
}

void CVaskSearchManager::ClearSearchESSIDList()
{
    ListGuard guard(*this);
    // Entries are freed with delete[], so each one must come from new[].
    for (wchar_t* text : m_vecSearchSSIDList)
        delete[] text;
    m_vecSearchSSIDList.clear();
}

bool CVaskSearchManager::IsListed(const _CProjectorInfo* record) const
{
    ListGuard guard(*this);
    // Compares pointers only, never contents.
    for (const _CProjectorInfo* info : m_vecProjectorInfo)
        if (info == record)
            return true;
    return false;
}

void CVaskSearchManager::ForgetPlaceholder(const _CProjectorInfo* record)
{
    ListGuard guard(*this);
    // A null record clears every stored request's placeholder pointer. Otherwise only pointers to
    // that record are cleared. No record is deleted here.
    for (_TRVENGINE_SEARCHPRJ_INFO* stored : m_vecSearchInfo)
        if (!record || stored->pPlaceholder == record)
            stored->pPlaceholder = nullptr;
}
