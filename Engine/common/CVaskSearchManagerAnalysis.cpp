// Analyses of the stored search requests before a search, the status reset
// after it, and the USB-key paths over the key reader.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "Engine/common/CLogManager.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CVaskSearchManager.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/SearchRequestText.h"

using namespace lumora::search;

namespace {

// Prepares the stored search requests for a search and resets projector statuses once a search
// ends. It does this by flagging matching projector records as pre-search targets, announcing
// listed placeholders and filling the search SSID list. Each analysis takes the list guard and
// clears the pre-search flags or SSID list it rebuilds. It raises one list-update notice at the
// end, and only if a placeholder was announced. On the USB-key path, AnalysisUsbKeyFile runs first
// and keeps only acceptable easy entries in the key analyzer; the later USB-key analyses read
// those entries by index and clear the stored request list before they return. The SSID buffer
// holds 32 characters plus a terminator.
constexpr size_t kSearchSSIDCharacters = 33;

// Reader codes and the results they give.
constexpr int kReaderSuccess = 0;
// Reader codes that map to results 1, 2 and 3 in AnalysisUsbKeyFile; any code not listed here
// yields kUsbKeyNothing.
constexpr int kReaderResult1 = -3;
constexpr int kReaderResult2 = -4;
constexpr int kReaderResult3 = -5;
// Returned when the reader gives an unlisted code, or when it succeeds but no entry at all is left
// after the easy entries are filtered.
constexpr int kUsbKeyNothing = 4;

// Copies the full fixed-length pass phrase, trailing characters included, and the keep flag.
// Either output may be null and is then skipped. When several requests call it in one analysis,
// the last one wins.
void CopyPassPhrase(const _TRVENGINE_SEARCHPRJ_INFO& request, wchar_t* passPhrase, bool* keep)
{
    if (passPhrase)
        std::wmemcpy(passPhrase, request.szPassPhrase, kSearchPrjPassPhraseLength);
    if (keep)
        *keep = request.bKeepPassPhrase != 0;
}

// Converts text for the narrow logger. The zeroed 256-byte buffer keeps the result terminated, and
// longer text is cut to what the converter fits in it.
std::string Narrow(const std::wstring& text)
{
    char narrow[256] = {};
    std::wstring copy(text);
    CToolMac::WideCharToMultiByte(copy.data(), narrow, sizeof narrow);
    return narrow;
}

} // namespace

// ------------------------------------------------------------------- helpers

_CProjectorInfo* CVaskSearchManager::AnnouncePlaceholder(_TRVENGINE_SEARCHPRJ_INFO* stored, bool* changed)
{
    // Announces a request's placeholder record once. It returns null when the request has none or
    // the record is no longer listed. Otherwise it sends the record notice, sets *changed so the
    // caller raises a list update, and detaches the placeholder from the request so a second call
    // returns null.
    static constexpr wchar_t kName[] = L"CVaskSearchManager::AnnouncePlaceholder()";
    _CProjectorInfo* placeholder = stored->pPlaceholder;
    if (!placeholder)
        return nullptr;
    SearchThreadLog(L"%ls Check is ProjectorInfoList", kName);
    // By identity first: the record is dereferenced only while it is listed.
    if (!IsListed(placeholder))
        return nullptr;
    NotifyProjectorInfo(placeholder, false, false);
    *changed = true;
    stored->pPlaceholder = nullptr;
    return placeholder;
}

// Appends a zero-filled heap copy of the SSID to m_vecSearchSSIDList, cut to 32 characters; a
// 40-character SSID keeps its first 32. With skipDuplicates, an SSID already listed after the same
// cut returns true without adding. Returns false only when the allocation fails.
bool CVaskSearchManager::AddSearchSSID(const wchar_t* ssid, bool skipDuplicates)
{
    static constexpr wchar_t kName[] = L"CVaskSearchManager::AddSearchSSID()";
    SearchThreadLog(L"%ls Add SearchSSIDList", kName);
    SearchThreadLog(L"%ls Check is SSIDSearchList", kName);
    // The cut happens before the duplicate check, so two SSIDs that differ only past character 32
    // count as the same.
    const std::wstring text(ssid, std::min(std::wcslen(ssid), kSearchSSIDCharacters - 1));
    if (skipDuplicates) {
        for (const wchar_t* listed : m_vecSearchSSIDList) {
            if (text == listed) {
                SearchThreadLog(L"%ls Already SameData!!", kName);
                return true;
            }
        }
    }
    auto* copy = new (std::nothrow) wchar_t[kSearchSSIDCharacters];
    if (!copy)
        return false;
    // Zero-filling first leaves the copy terminated, since text holds at most 32 characters.
    std::wmemset(copy, 0, kSearchSSIDCharacters);
    std::wmemcpy(copy, text.data(), text.size());
    m_vecSearchSSIDList.push_back(copy);
    return true;
}

// ------------------------------------------------------------------ analyses

bool CVaskSearchManager::AnalysisManualSearchInfo()
{
    // Marks records for a manual pre-search. A request with a projector ID flags the record of
    // that ID, and a request without one announces its placeholder. The result is true on every
    // path.
    static constexpr wchar_t kName[] = L"CVaskSearchManager::AnalysisManualSearchInfo()";
    ListGuard guard(*this);
    SearchThreadLog(L"%ls start", kName);
    // Flags from an earlier analysis are cleared first, so only this request list decides the
    // targets.
    for (_CProjectorInfo* record : m_vecProjectorInfo)
        record->m_bPreSearchTarget = false;
    // When the manual data kind reads 3, announced placeholders also become pre-search targets;
    // otherwise they are only announced.
    const bool preConnect = GetManualSearchDataKind() == 3;
    bool changed = false;
    for (_TRVENGINE_SEARCHPRJ_INFO* stored : m_vecSearchInfo) {
        SearchThreadLog(L"%ls (NAME:%ls, IP:%ls, SSID:%ls)", kName, BoundedText(stored->szProjectorName).c_str(),
            BoundedText(stored->szIPAddress).c_str(), BoundedText(stored->szSSID).c_str());
        // A request with an ID never touches its placeholder, and an ID whose record is gone is
        // silently skipped.
        if (stored->nProjectorID >= 0) {
            SearchThreadLog(L"%ls Check is ProjectorInfoList(ProjectorID", kName);
            if (_CProjectorInfo* record = FindByID(stored->nProjectorID)) {
                SearchThreadLog(L"%ls Set PreSearchFlg", kName);
                record->m_bPreSearchTarget = true;
            }
            continue;
        }
        _CProjectorInfo* placeholder = AnnouncePlaceholder(stored, &changed);
        if (placeholder && preConnect)
            placeholder->m_bPreSearchTarget = true;
    }
    // One list update covers all placeholders announced in the loop.
    if (changed)
        NotifyUpdateList();
    SearchThreadLog(L"%ls end(%d)", kName, 1);
    return true;
}

bool CVaskSearchManager::AnalysisEasySearchInfo(wchar_t* passPhrase, bool* keepPassPhrase)
{
    // Rebuilds the search SSID list from the requests. A request without an SSID takes the SSID of
    // the record its ID names, flags that record and passes out the request's pass phrase. A
    // request with an SSID adds it directly and announces its placeholder only if it carries a
    // projector name.
    static constexpr wchar_t kName[] = L"CVaskSearchManager::AnalysisEasySearchInfo()";
    ListGuard guard(*this);
    SearchThreadLog(L"%ls start", kName);
    for (_CProjectorInfo* record : m_vecProjectorInfo)
        record->m_bPreSearchTarget = false;
    ClearSearchESSIDList();
    bool changed = false;
    bool result = true;
    for (_TRVENGINE_SEARCHPRJ_INFO* stored : m_vecSearchInfo) {
        const std::wstring ssid = BoundedText(stored->szSSID);
        SearchThreadLog(L"%ls (NAME:%ls, IP:%ls, SSID:%ls, PrjID:%d)", kName, BoundedText(stored->szProjectorName).c_str(),
            BoundedText(stored->szIPAddress).c_str(), ssid.c_str(), stored->nProjectorID);
        std::wstring add;
        bool adding = false;
        // For example, a request with an empty SSID and ID 5, whose record has SSID "PJ-A", adds
        // "PJ-A"; the same request with ID -1 is skipped, and so is one whose ID has no record.
        if (ssid.empty()) {
            if (stored->nProjectorID < 0) {
                SearchThreadLog(L"%ls SSID is Non", kName);
                continue;
            }
            _CProjectorInfo* record = FindByID(stored->nProjectorID);
            if (!record)
                continue;
            record->m_bPreSearchTarget = true;
            add = BoundedText(record->m_szSSID);
            adding = true;
            CopyPassPhrase(*stored, passPhrase, keepPassPhrase);
        } else {
            if (stored->szProjectorName[0])
                AnnouncePlaceholder(stored, &changed);
            add = ssid;
            adding = true;
        }
        // Duplicate SSIDs are dropped by AddSearchSSID. Only an allocation failure stops the loop,
        // records the no-memory error and makes the result false.
        if (adding && !AddSearchSSID(add.c_str(), true)) {
            m_nErrorCode = kErrorNoMemory;
            SearchThreadLog(L"%ls Lock Memory Error!!", kName);
            result = false;
            break;
        }
    }
    // Placeholders announced before a failure still get their list update.
    if (changed)
        NotifyUpdateList();
    SearchThreadLog(L"%ls end(%d)", kName, result ? 1 : 0);
    return result;
}

bool CVaskSearchManager::AnalysisManualAndEasySearchInfo(bool* throughAccessPoint, wchar_t* passPhrase,
                                                         bool* keepPassPhrase)
{
    // Combines both analyses. Requests with projector IDs first decide whether a pre-connect
    // exists and whether the connection goes through an access point. Then every request is
    // handled as an ID request, a fixed SSID-and-name request, or a bare placeholder request.
    static constexpr wchar_t kName[] = L"CVaskSearchManager::AnalysisManualAndEasySearchInfo()";
    ListGuard guard(*this);
    SearchThreadLog(L"%ls start", kName);
    for (_CProjectorInfo* record : m_vecProjectorInfo)
        record->m_bPreSearchTarget = false;
    ClearSearchESSIDList();

    bool preConnect = false;
    // Without any ID request, the caller's *throughAccessPoint value is kept and used below.
    bool viaAccessPoint = throughAccessPoint ? *throughAccessPoint : false;
    for (_TRVENGINE_SEARCHPRJ_INFO* stored : m_vecSearchInfo) {
        if (stored->nProjectorID < 0)
            continue;
        preConnect = true;
        // Each ID request overwrites the mode, so the last one wins; IDs with connect modes 1 then
        // 0 leave viaAccessPoint false.
        viaAccessPoint = stored->nConnectMode == 1;
        if (throughAccessPoint)
            *throughAccessPoint = viaAccessPoint;
    }

    bool changed = false;
    bool result = true;
    for (_TRVENGINE_SEARCHPRJ_INFO* stored : m_vecSearchInfo) {
        const std::wstring ssid = BoundedText(stored->szSSID);
        const std::wstring name = BoundedText(stored->szProjectorName);
        SearchThreadLog(L"%ls (NAME:%ls, IP:%ls, SSID:%ls, PrjID:%d)", kName, name.c_str(),
            BoundedText(stored->szIPAddress).c_str(), ssid.c_str(), stored->nProjectorID);
        std::wstring add;
        bool adding = false;
        if (stored->nProjectorID >= 0) {
            _CProjectorInfo* record = FindByID(stored->nProjectorID);
            if (record) {
                record->m_bPreSearchTarget = true;
                // Through an access point, the record's easy-side SSID is searched; otherwise the
                // record is only flagged.
                if (viaAccessPoint) {
                    add = BoundedText(record->m_stEasyNetworkInfo.m_szSSID);
                    adding = true;
                    CopyPassPhrase(*stored, passPhrase, keepPassPhrase);
                }
            }
        } else if (!ssid.empty() && !name.empty()) {
            SearchThreadLog(L"%ls Projector FixedData", kName);
            AnnouncePlaceholder(stored, &changed);
            add = ssid;
            adding = true;
        } else {
            // Bare placeholders become targets only when some request carried an ID.
            _CProjectorInfo* placeholder = AnnouncePlaceholder(stored, &changed);
            if (placeholder && preConnect)
                placeholder->m_bPreSearchTarget = true;
        }
        // A failed allocation stops the loop with the no-memory error; placeholders already
        // announced still get the list update below.
        if (adding && !AddSearchSSID(add.c_str(), true)) {
            m_nErrorCode = kErrorNoMemory;
            SearchThreadLog(L"%ls Lock Memory Error!!", kName);
            result = false;
            break;
        }
    }
    if (changed)
        NotifyUpdateList();
    SearchThreadLog(L"%ls end(%d)", kName, result ? 1 : 0);
    return result;
}

bool CVaskSearchManager::CreateEasySearchUpdateList()
{
    // Refills the search SSID list from every listed record's SSID and drops duplicates. Only an
    // allocation failure returns false, with the no-memory error set; SSIDs added before it stay
    // listed.
    static constexpr wchar_t kName[] = L"CVaskSearchManager::CreateEasySearchUpdateList()";
    ListGuard guard(*this);
    SearchThreadLog(L"%ls start", kName);
    ClearSearchESSIDList();
    SearchThreadLog(L"%ls Add SearchSSIDList", kName);
    bool result = true;
    for (size_t index = 0; index < m_vecProjectorInfo.size(); ++index) {
        _CProjectorInfo* record = m_vecProjectorInfo[index];
        SearchThreadLog(L"%ls [%d]: PrjName:%ls, SSID:%ls", kName, static_cast<int>(index), record->m_szProjectorName,
            record->m_szSSID);
        if (!AddSearchSSID(BoundedText(record->m_szSSID).c_str(), true)) {
            m_nErrorCode = kErrorNoMemory;
            SearchThreadLog(L"%ls Lock Memory Error!!", kName);
            result = false;
            break;
        }
    }
    SearchThreadLog(L"%ls end(%d)", kName, result ? 1 : 0);
    return result;
}

// ------------------------------------------------------------ aftertreatment

void CVaskSearchManager::SearchAftertreatment(bool startTag, bool bPreSearch, bool bCancelled, bool bKeepEasy)
{
    // Resets to none the status of each record the finished search left unresolved, and announces
    // each reset record. The checks run in order, and the first match keeps the record: not a
    // pre-search target during a pre-search; a rapid-start SSID still seen; found with a status
    // other than search; or, after a cancel, any status other than search. Example: a found record
    // in standby keeps its status, while one still in search is reset.
    static constexpr wchar_t kName[] = L"CVaskSearchManager::SearchAftertreatment()";
    // The combined manual-and-easy mode has its own variant and skips everything below.
    if (m_nFindMode == kFindModeManualAndEasy) {
        SearchAftertreatmentManuayAndEasy(startTag, bPreSearch, bCancelled, bKeepEasy);
        return;
    }
    ListGuard guard(*this);
    SearchThreadLog(L"%ls start(%d)", kName, startTag ? 1 : 0);
    bool changed = false;
    for (_CProjectorInfo* record : m_vecProjectorInfo) {
        SearchThreadLog(L"%ls ProjectorID:%d", kName, record->m_ProjectorID);
        if (bPreSearch && !record->m_bPreSearchTarget) {
            SearchThreadLog(L"%ls Not Target!!1", kName);
        } else if (record->m_bRapidStartSSID && !record->m_bSSIDNotFound) {
            SearchThreadLog(L"%ls Not Target!!2", kName);
        } else if (record->m_nStatus != kProjectorStatusSearch && record->m_bFound) {
            SearchThreadLog(L"%ls Not Target!!3", kName);
        } else if (bCancelled && record->m_nStatus != kProjectorStatusSearch) {
            SearchThreadLog(L"%ls Not Target!!4", kName);
        } else {
            SearchThreadLog(L"%ls Set Status:%d", kName, 0);
            record->m_nStatus = kProjectorStatusNone;
            NotifyProjectorInfo(record, false, false);
            changed = true;
        }
    }
    if (changed)
        NotifyUpdateList();
    SearchThreadLog(L"%ls end", kName);
}

void CVaskSearchManager::SearchAftertreatmentManuayAndEasy(bool startTag, bool bPreSearch, bool bCancelled,
                                                           bool bKeepEasy)
{
    // Runs the same reset, split by side. Each check marks the easy or the manual status to keep,
    // and all checks are evaluated rather than stopping at the first. A side not kept is reset to
    // none. The record's own status follows the easy side when the USB key mode is easy, and the
    // manual side otherwise. Every record past the pre-search filter is announced, even when
    // nothing on it changed.
    static constexpr wchar_t kName[] = L"CVaskSearchManager::SearchAftertreatmentManuayAndEasy()";
    ListGuard guard(*this);
    SearchThreadLog(L"%ls start(%d)", kName, startTag ? 1 : 0);
    const bool usbEasy = m_bUsbKeyModeEasy;
    bool announced = false;
    for (_CProjectorInfo* record : m_vecProjectorInfo) {
        SearchThreadLog(L"%ls ProjectorID:%d", kName, record->m_ProjectorID);
        if (bPreSearch && !record->m_bPreSearchTarget) {
            SearchThreadLog(L"%ls Not Target!!1", kName);
            continue;
        }
        _CProjectorNetworkInfo& easy = record->m_stEasyNetworkInfo;
        _CProjectorNetworkInfo& manual = record->m_stManualNetworkInfo;
        bool keepEasy = false;
        bool keepManual = false;
        if (easy.m_bRapidStartSSID && !record->m_bSSIDNotFound) {
            SearchThreadLog(L"%ls Not Target!!2(Easy)", kName);
            keepEasy = true;
        }
        if (easy.m_nStatus != kProjectorStatusSearch && record->m_bFoundEasy) {
            SearchThreadLog(L"%ls Not Target!!3(Easy)", kName);
            keepEasy = true;
        }
        if (manual.m_nStatus != kProjectorStatusSearch && record->m_bFoundManual) {
            SearchThreadLog(L"%ls Not Target!!4(Manual)", kName);
            keepManual = true;
        }
        if (bCancelled && easy.m_nStatus != kProjectorStatusSearch) {
            SearchThreadLog(L"%ls Not Target!!5(Easy)", kName);
            keepEasy = true;
        }
        if (bCancelled && manual.m_nStatus != kProjectorStatusSearch) {
            SearchThreadLog(L"%ls Not Target!!6(Manual)", kName);
            keepManual = true;
        }
        // bKeepEasy keeps every easy status regardless of the other checks.
        if (bKeepEasy) {
            SearchThreadLog(L"%ls Not Target!!7(Easy)", kName);
            keepEasy = true;
        }
        // Outside a pre-search, a secured access-point record with a rapid-start SSID that was
        // still seen keeps its easy status.
        if (!bPreSearch && record->m_bRapidStartSSID && record->m_bAccessPoint && record->m_bSecurity &&
            !record->m_bSSIDNotFound)
            keepEasy = true;
        // Example: a record found only on the manual side, with easy status search, has its easy
        // status reset while manual is kept; with usbEasy false, the record status is left as it
        // was.
        if (!keepEasy) {
            easy.m_nStatus = kProjectorStatusNone;
            if (usbEasy)
                record->m_nStatus = kProjectorStatusNone;
        }
        if (!keepManual) {
            manual.m_nStatus = kProjectorStatusNone;
            if (!usbEasy)
                record->m_nStatus = kProjectorStatusNone;
        }
        NotifyProjectorInfo(record, false, false);
        announced = true;
    }
    if (announced)
        NotifyUpdateList();
    SearchThreadLog(L"%ls end", kName);
}

// ------------------------------------------------------------------- USB key

int CVaskSearchManager::AnalysisUsbKeyFile(bool forEngine, CNetworkManager* manager, char drive, wchar_t* path1,
                                           wchar_t* path2, wchar_t* path3, int* value)
{
    // Runs the key reader over the drive and maps its code to a result: 0 for success, 1 to 3 for
    // the listed reader codes, and 4 for anything else. On a result other than 4, the reader's
    // value becomes 2 for -8, 1 for -7 and 0 otherwise. The stored search requests are cleared on
    // every path.
    static constexpr char kName[] = "CVaskSearchManager::AnalysisUsbKeyFile()";
    ListGuard guard(*this);
    int readerValue = 0;
    const int code = m_cUsbKeyAnalyzer.Analysis(forEngine, manager, drive, path1, path2, path3, &readerValue);
    int result = kUsbKeyNothing;
    switch (code) {
    case kReaderSuccess:
        result = 0;
        break;
    case kReaderResult1:
        result = 1;
        break;
    case kReaderResult2:
        result = 2;
        break;
    case kReaderResult3:
        result = 3;
        break;
    default:
        break;
    }
    // When the result is 4, *value is not written, so the final log shows whatever the caller left
    // there.
    if (result != kUsbKeyNothing && value)
        *value = readerValue == -8 ? 2 : readerValue == -7 ? 1 : 0;

    if (result == 0) {
        // The index advances only when an entry is kept; after DeleteInfo, the same index is
        // checked again against the new count.
        for (int index = 0; index < m_cUsbKeyAnalyzer.GetCount();) {
            tagUSB_KEY_DATA* entry = m_cUsbKeyAnalyzer.GetInfo(index);
            if (entry->m_nKind != tagUSB_KEY_DATA::kKindEasy) {
                ++index;
                continue;
            }
            int accessPoint = 0;
            int security = 0;
            std::wstring ssid = BoundedText(entry->m_szSSID);
            std::wstring name = BoundedText(entry->m_szProjectorName);
            // Access point and security come back through the out parameters and are stored only
            // for accepted entries; a security value of 1 also marks a default pass phrase.
            const bool accepted = IsRapidStartSSID(ssid.data(), name.data(), entry->m_ucUniqueInfo, &accessPoint,
                                                   &security, nullptr, nullptr, nullptr);
            if (accepted) {
                entry->m_bRapidStartSSID = true;
                entry->m_bAccessPoint = accessPoint != 0;
                entry->m_bSecurity = security != 0;
                entry->m_bDefaultPassPhrase = security == 1;
            }
            // Rejected are entries the check refuses and secured entries without an access point;
            // for example, accessPoint 0 with security 2 is removed.
            if (!accepted || (entry->m_bSecurity && !entry->m_bAccessPoint)) {
                if (g_pSearchThreadLog)
                    g_pSearchThreadLog->outA("%s Not RapidStartSSID Data(%s, %s)", kName, Narrow(ssid).c_str(),
                                             Narrow(name).c_str());
                m_cUsbKeyAnalyzer.DeleteInfo(index);
                continue;
            }
            ++index;
        }
        // Success turns into kUsbKeyNothing only when the analyzer holds no entry at all;
        // remaining manual entries keep the result at 0.
        if (m_cUsbKeyAnalyzer.GetCount() == 0)
            result = kUsbKeyNothing;
    }

    // The request list is cleared whether or not the key was read.
    ClearSearchInfoListLocked(nullptr);
    if (g_pSearchThreadLog)
        g_pSearchThreadLog->outA("%s Ret:(%d, %d)", kName, result, value ? *value : 0);
    return result;
}

char CVaskSearchManager::AnalysisUsbKeySearchInfo()
{
    // Returns the USB-key drive of the first stored request, or 0 when there is none, and then
    // clears the request list. The drive must be read before the clear, which removes the request.
    ListGuard guard(*this);
    const char drive = m_vecSearchInfo.empty() ? 0 : static_cast<char>(m_vecSearchInfo.front()->cUsbKeyDrive);
    ClearSearchInfoListLocked(nullptr);
    return drive;
}

bool CVaskSearchManager::AnalysisUsbKeyManualSearchInfo()
{
    // Flags a record for each manual key entry, creating a placeholder record when none matches.
    // With a name and a valid address, both must match. A name alone matches a same-named record
    // without a valid address. An address alone matches an unnamed record at that address. An
    // entry with neither matches nothing and creates nothing.
    static constexpr wchar_t kName[] = L"CVaskSearchManager::AnalysisUsbKeyManualSearchInfo()";
    ListGuard guard(*this);
    bool result = false;
    for (int index = 0; index < m_cUsbKeyAnalyzer.GetCount(); ++index) {
        tagUSB_KEY_DATA* entry = m_cUsbKeyAnalyzer.GetInfo(index);
        if (entry->m_nKind != tagUSB_KEY_DATA::kKindManual)
            continue;
        const std::wstring name = BoundedText(entry->m_szProjectorName);
        const std::wstring addressText = BoundedText(entry->m_szIPAddress);
        const std::wstring ssid = BoundedText(entry->m_szSSID);
        CIPAddress address;
        // An empty address text leaves the address invalid, which selects the name-only rule.
        if (!addressText.empty())
            address.SetAddr(addressText.c_str());
        SearchThreadLog(L"%ls (NAME:%ls, IP:%s)", kName, name.c_str(), Narrow(addressText).c_str());
        SearchThreadLog(L"%ls Check is ProjectorInfoList", kName);
        const bool named = !name.empty();
        const bool valid = address.IsValid();
        _CProjectorInfo* found = nullptr;
        for (_CProjectorInfo* record : m_vecProjectorInfo) {
            const bool sameName = SameField(record->m_szProjectorName, name.c_str());
            bool fits = false;
            if (named && valid)
                fits = sameName && record->m_cProjectorIPAddr.Equals(address, false);
            else if (named)
                fits = sameName && !record->m_cProjectorIPAddr.IsValid();
            else if (valid)
                fits = record->m_szProjectorName[0] == 0 && record->m_cProjectorIPAddr.Equals(address, false);
            if (fits) {
                found = record;
                break;
            }
        }
        if (!found && (named || valid)) {
            found = new (std::nothrow) _CProjectorInfo();
            if (!found) {
                m_nErrorCode = kErrorNoMemory;
                SearchThreadLog(L"%ls Lock Memory Error!!", kName);
                // Returning here leaves earlier entries already flagged and their records listed.
                return false;
            }
            // The new record is listed and announced as new before it is flagged, so later
            // searches see it.
            SetDummyProjectorInfo(found, name.c_str(), ssid.c_str(), valid ? &address : nullptr,
                                  entry->m_ucUniqueInfo, false);
            SearchThreadLog(L"%ls Add ProjectorInfoList(ID:%d)", kName, found->m_ProjectorID);
            m_vecProjectorInfo.push_back(found);
            NotifyProjectorInfo(found, true, false);
        }
        if (found) {
            found->m_bPreSearchTarget = true;
            result = true;
        }
    }
    // False, with the no-key-entry error, when no manual entry produced a target.
    if (!result)
        m_nErrorCode = kErrorNoUsbKeyEntry;
    return result;
}

bool CVaskSearchManager::AnalysisUsbKeyEasySearchInfo(int* index, bool* preConnect, bool* rapidStart,
                                                      wchar_t* passPhrase, bool* keepPassPhrase)
{
    // Uses the key entry picked by the first stored request's key index. Only an easy entry is
    // analysed; anything else sets the no-key-entry error. The entry's record is found by name and
    // SSID together, or created as a placeholder. It is then flagged, and its SSID becomes the
    // only search SSID. The request list is cleared on every path.
    static constexpr wchar_t kName[] = L"CVaskSearchManager::AnalysisUsbKeyEasySearchInfo()";
    ListGuard guard(*this);
    ClearSearchESSIDList();
    if (rapidStart)
        *rapidStart = false;
    bool result = false;
    _TRVENGINE_SEARCHPRJ_INFO* first = m_vecSearchInfo.empty() ? nullptr : m_vecSearchInfo.front();
    tagUSB_KEY_DATA* entry = first ? m_cUsbKeyAnalyzer.GetInfo(first->nUsbKeyIndex) : nullptr;
    if (entry && entry->m_nKind == tagUSB_KEY_DATA::kKindEasy) {
        if (index)
            *index = first->nUsbKeyIndex;
        if (preConnect)
            *preConnect = first->bPreConnect != 0;
        const std::wstring name = BoundedText(entry->m_szProjectorName);
        const std::wstring ssid = BoundedText(entry->m_szSSID);
        SearchThreadLog(L"%ls Check is ProjectorInfoList", kName);
        _CProjectorInfo* found = nullptr;
        for (_CProjectorInfo* record : m_vecProjectorInfo) {
            if (SameField(record->m_szProjectorName, name.c_str()) && SameField(record->m_szSSID, ssid.c_str())) {
                SearchThreadLog(L"%ls Already SameData(ID:%d)!!", kName, record->m_ProjectorID);
                found = record;
                break;
            }
        }
        bool allocated = true;
        if (!found) {
            found = new (std::nothrow) _CProjectorInfo();
            if (found) {
                SetDummyProjectorInfo(found, name.c_str(), ssid.c_str(), nullptr, entry->m_ucUniqueInfo, false);
                SearchThreadLog(L"%ls Add ProjectorInfoList(ID:%d)", kName, found->m_ProjectorID);
                m_vecProjectorInfo.push_back(found);
                NotifyProjectorInfo(found, true, false);
            } else {
                allocated = false;
            }
        }
        if (allocated) {
            found->m_bPreSearchTarget = true;
            if (rapidStart)
                *rapidStart = entry->m_bRapidStartSSID;
            // The pass phrase is passed out only for rapid-start entries; otherwise the outputs
            // keep their values.
            if (entry->m_bRapidStartSSID)
                CopyPassPhrase(*first, passPhrase, keepPassPhrase);
            // No duplicate check is needed, because the SSID list was cleared on entry and this is
            // its only addition.
            allocated = AddSearchSSID(ssid.c_str(), false);
        }
        if (!allocated) {
            m_nErrorCode = kErrorNoMemory;
            SearchThreadLog(L"%ls Lock Memory Error!!", kName);
        }
        result = allocated;
    } else {
        m_nErrorCode = kErrorNoUsbKeyEntry;
    }
    ClearSearchInfoListLocked(nullptr);
    return result;
}

char CVaskSearchManager::GetUsbKeyDrive()
{
    return m_cUsbKeyAnalyzer.GetDrive();
}

int CVaskSearchManager::GetUsbKeySearchInfoCount()
{
    // Counts the entries still held after AnalysisUsbKeyFile removed the rejected easy ones.
    return m_cUsbKeyAnalyzer.GetCount();
}

tagUSB_KEY_DATA* CVaskSearchManager::GetUsbKeySearchInfo(int index)
{
    return m_cUsbKeyAnalyzer.GetInfo(index);
}

bool CVaskSearchManager::GetUsbKeySingleConnectionFlg()
{
    return m_cUsbKeyAnalyzer.GetSingleConnection();
}

bool CVaskSearchManager::GetUsbKeyInstallerPath(wchar_t* out, int size)
{
    return m_cUsbKeyAnalyzer.GetInstallerPath(out, size);
}
