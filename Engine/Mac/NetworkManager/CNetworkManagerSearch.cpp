// The search thread: starting and ending it, the dispatch of its body, and
// the network searches of listed addresses and by broadcast.
#include <cstring>
#include <cwchar>
#include <utility>

#include "Engine/common/CMartenDongle.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CTool.h"
#include "Engine/common/LogSite.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/Mac/NetworkManager/CNetworkManager.h"
#include "Engine/Mac/NetworkManager/NetworkManagerLog.h"

using namespace lumora::nmang;

namespace {

// The network manager whose search thread is the calling thread, if any.
thread_local CNetworkManager* t_searchThreadOwner = nullptr;

// Maps a search mode to its log label. Any value without a case, NM_SEARCHMODE_USBKEY_EASY among
// them, is logged with the "Easy" label.
const wchar_t* SearchModeName(int mode)
{
    switch (mode) {
    case NM_SEARCHMODE_SEARCH:
        return L"SearchMode : Search";
    case NM_SEARCHMODE_UPDATE:
        return L"SearchMode : Update";
    case NM_SEARCHMODE_UPDATE_RSSI:
        return L"SearchMode : UpdateRSSI";
    case NM_SEARCHMODE_USBKEY:
        return L"SearchMode : UsbKey ";
    case NM_SEARCHMODE_USBKEY_MANUAL:
        return L"SearchMode : Manual ";
    default:
        return L"SearchMode : Easy ";
    }
}

// Maps a find mode to its log label. The dongle and pseudo-dongle modes share one label, and every
// find mode without a case, NM_FINDMODE_MANUAL_AND_EASY among them, is logged as "Manual".
const wchar_t* FindModeName(int mode)
{
    switch (mode) {
    case NM_FINDMODE_EASY:
        return L"Mode : Easy";
    case NM_FINDMODE_USBKEY:
        return L"Mode : USBKey";
    case NM_FINDMODE_DONGLE:
    case NM_FINDMODE_PSEUDO_DONGLE:
        return L"Mode : Marten";
    default:
        return L"Mode : Manual";
    }
}

} // namespace

// ------------------------------------------------------------ start and end

int CNetworkManager::StartSearchProjector(int searchMode, bool wiredOnly, TRVEngineSearchCallback callback,
                                          void* user)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::StartSearchProjector()";
    // Holds the manager-wide lock for the whole start, so a start and an EndSearchProjector on
    // another thread cannot interleave.
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    // A negative find mode marks a manager that was never initialised.
    if (m_nFindMode < 0) {
        PrjLog(L"%ls Not Initialize!!", kName);
        return NM_ERROR_NOT_INITIALIZED;
    }
    // Only search modes from NM_SEARCHMODE_SEARCH through NM_SEARCHMODE_USBKEY_EASY are accepted,
    // and a null callback is refused, because the thread reports every end through it.
    if (!callback || searchMode < NM_SEARCHMODE_SEARCH || searchMode > NM_SEARCHMODE_USBKEY_EASY) {
        PrjLog(L"%ls Parameter Error!!", kName);
        return NM_ERROR_PARAMETER;
    }
    if (IsRunThread()) {
        PrjLog(L"%ls Run Searching", kName);
        return NM_ERROR_SEARCHING;
    }
    // True only when called on this manager's own search thread, typically from its end callback,
    // since Run sets the thread-local owner on entry and clears it on exit.
    const bool fromOwnThread = t_searchThreadOwner == this;
    // The old thread object is only reclaimed from another thread; the search thread itself is
    // still inside Run at this point.
    if (!fromOwnThread)
        DeleteThread();
    // Clears the kill and end flags left by an earlier EndSearchProjector, so the new search is
    // not cancelled at its first check.
    SetKillFlg(false);
    m_cVaskSearchManager.SetEndSearchFlag(false);
    m_nSearchMode = searchMode;
    m_bWiredOnly = wiredOnly;
    m_cVaskSearchManager.SetSearchMode(searchMode);
    {
        // The callback and its user pointer are set together under the same mutex
        // EndSearchProjector uses to clear them.
        std::lock_guard<std::mutex> callbackLock(m_searchCallbackMutex);
        m_pfnSearchCallback = callback;
        m_pSearchCallbackUser = user;
    }
    // Running from here on, so a second start is refused at once.
    SetRunThread(true);
    // The run flag is already set, so the running thread's loop and any other caller see a search
    // in progress.
    if (fromOwnThread) {
        // Started from the end event of the running thread: that thread
        // runs the new search once the callback returned.
        m_bRestartFromEndEvent = true;
        return 0;
    }
    // On failure the run flag is dropped again; otherwise every later start would be refused with
    // NM_ERROR_SEARCHING.
    if (CreateThread(0, this) != 0) {
        SetRunThread(false);
        PrjLog(L"%ls CreateThread Error!!", kName);
        return NM_ERROR_CREATE_THREAD;
    }
    return 0;
}

int CNetworkManager::EndSearchProjector()
{
    static constexpr wchar_t kName[] = L"CNetworkManager::EndSearchProjector()";
    // Takes the same manager-wide lock as StartSearchProjector.
    CStLock lock(&gSYNCRO_NETWORK_MGR, true);
    PrjLog(L"%ls ++", kName);
    if (m_nFindMode < 0) {
        PrjLog(L"%ls Not Initialize!!", kName);
        return NM_ERROR_NOT_INITIALIZED;
    }
    int result = 0;
    // With no search running there is nothing to stop; the finished thread object is reclaimed
    // unless this call comes from the search thread itself.
    if (!IsRunThread()) {
        if (t_searchThreadOwner != this)
            DeleteThread();
    } else {
        // Both flags are raised: the kill flag stops this class's loops and the end flag goes to
        // the search manager.
        SetKillFlg(true);
        m_cVaskSearchManager.SetEndSearchFlag(true);
        // The pre-decrement gives at most kEndWaitSteps - 1 sleeps of kStepMs; with kEndWaitSteps
        // 3 the loop sleeps with counter 2 and 1 and then stops checking.
        int counter = kEndWaitSteps;
        while (IsRunThread() && --counter > 0) {
            PrjLog(L"%ls timeout=%d ", kName, counter);
            CToolMac::Sleep(kStepMs);
        }
        // On timeout the callback stays registered, because the still-running thread may yet call
        // it.
        if (IsRunThread()) {
            PrjLog(L"%ls End Search Thread Error!!", kName);
            result = NM_ERROR_END_THREAD;
        } else {
            // RunSearch clears the run flag before it calls the end callback, so this extra pause
            // leaves the thread time to finish that call before it is reclaimed.
            CToolMac::Sleep(kStepMs);
            if (t_searchThreadOwner != this)
                DeleteThread();
        }
    }
    // The callback is dropped only after a clean stop.
    if (result == 0) {
        std::lock_guard<std::mutex> callbackLock(m_searchCallbackMutex);
        m_pfnSearchCallback = nullptr;
        m_pSearchCallbackUser = nullptr;
    }
    PrjLog(L"%ls ended. nRet=%d ", kName, result);
    return result;
}

// ------------------------------------------------------------ thread body

int CNetworkManager::Run(void*)
{
    // Marks the calling thread as this manager's search thread, so Start and End called from the
    // end callback take the in-thread paths.
    t_searchThreadOwner = this;
    int result = 0;
    // Each pass runs one whole search; a StartSearchProjector made from the end callback sets the
    // restart flag, and the loop runs the search it configured.
    do {
        // Reset before each pass, so only a start made during this pass leads to another one.
        m_bRestartFromEndEvent = false;
        result = RunSearch();
    } while (m_bRestartFromEndEvent);
    t_searchThreadOwner = nullptr;
    return result;
}

int CNetworkManager::RunSearch()
{
    static constexpr wchar_t kName[] = L"CNetworkManager::Run()";
    ThreadLog(L"%ls start", kName);
    // The run flag is set again here so a restarted pass also counts as running.
    SetRunThread(true);
    int result = RunDispatch();
    // A raised kill flag turns any result, even success, into NM_RESULT_CANCELLED.
    if (GetKillFlg()) {
        result = NM_RESULT_CANCELLED;
        ThreadLog(L"%ls Search is Cancel!!", kName);
    }
    // The run flag is cleared before the end event, so the callback may start a new search without
    // being refused as already searching.
    SetRunThread(false);
    // The callback receives a pointer to a copy, so anything it writes there does not change the
    // value Run returns.
    int reported = result;
    CallBackFuncSearch(SEARCH_EVENT_END, &reported);
    ThreadLog(L"%ls end(%d)\r\n\r\n", kName, result);
    return result;
}

// Turns a step's outcome into the thread result: 0 on success, else the error code recorded
// earlier by SetErrorCode.
int CNetworkManager::StepResult(bool ok, const wchar_t* text)
{
    if (ok)
        return 0;
    const int code = GetErrorCode();
    // A custom text must take a wide string and then an integer, like the default format it
    // replaces.
    ThreadLog(text ? text : L"%ls Search Error!!(%d)", L"CNetworkManager::Run()", code);
    return code;
}

// ------------------------------------------------------------ dispatch table

namespace {

// Log name shared by the dispatch handlers, which all log under Run().
constexpr wchar_t kRunName[] = L"CNetworkManager::Run()";

// Stands for any find mode or any search mode in a dispatch entry.
constexpr int kAnyMode = -1;

} // namespace

// Picks the handler for a find mode and search mode pair from a fixed table, so each combination's
// behaviour is visible in one place.
CNetworkManager::DispatchHandler CNetworkManager::FindDispatchHandler(int findMode, int searchMode)
{
    using NM = CNetworkManager;
    struct DispatchEntry {
        int findMode;
        int searchMode;
        DispatchHandler handler;
    };
    // One handler per pair. The rows with kAnyMode are the fallback for
    // modes no row names (initialisation and the start of a search refuse
    // them): the easy find mode, with the USB key search modes as in any
    // other.
    static constexpr DispatchEntry kTable[] = {
        {NM_FINDMODE_MANUAL, NM_SEARCHMODE_SEARCH, &NM::RunManualSearch},
        {NM_FINDMODE_MANUAL, NM_SEARCHMODE_UPDATE, &NM::RunManualUpdate},
        {NM_FINDMODE_MANUAL, NM_SEARCHMODE_UPDATE_RSSI, &NM::RunManualRssiUnsupported},
        {NM_FINDMODE_MANUAL, NM_SEARCHMODE_USBKEY, &NM::RunUsbKeyFile},
        {NM_FINDMODE_MANUAL, NM_SEARCHMODE_USBKEY_MANUAL, &NM::RunUsbKeyManual},
        {NM_FINDMODE_MANUAL, NM_SEARCHMODE_USBKEY_EASY, &NM::RunRefusedParameter},
        {NM_FINDMODE_MANUAL, kAnyMode, &NM::RunManualSearch},

        {NM_FINDMODE_EASY, NM_SEARCHMODE_SEARCH, &NM::RunEasySearch},
        {NM_FINDMODE_EASY, NM_SEARCHMODE_UPDATE, &NM::RunEasyUpdate},
        {NM_FINDMODE_EASY, NM_SEARCHMODE_UPDATE_RSSI, &NM::RunEasyUpdateRssi},
        {NM_FINDMODE_EASY, NM_SEARCHMODE_USBKEY, &NM::RunUsbKeyFile},
        {NM_FINDMODE_EASY, NM_SEARCHMODE_USBKEY_MANUAL, &NM::RunRefusedParameter},
        {NM_FINDMODE_EASY, NM_SEARCHMODE_USBKEY_EASY, &NM::RunUsbKeyEasy},
        {NM_FINDMODE_EASY, kAnyMode, &NM::RunEasySearch},

        {NM_FINDMODE_USBKEY, NM_SEARCHMODE_SEARCH, &NM::RunUsbKeyFindSearch},
        {NM_FINDMODE_USBKEY, NM_SEARCHMODE_UPDATE, &NM::RunUsbKeyFindIdle},
        {NM_FINDMODE_USBKEY, NM_SEARCHMODE_UPDATE_RSSI, &NM::RunUsbKeyFindIdle},
        {NM_FINDMODE_USBKEY, NM_SEARCHMODE_USBKEY, &NM::RunUsbKeyFile},
        {NM_FINDMODE_USBKEY, NM_SEARCHMODE_USBKEY_MANUAL, &NM::RunUsbKeyManual},
        {NM_FINDMODE_USBKEY, NM_SEARCHMODE_USBKEY_EASY, &NM::RunUsbKeyEasy},
        {NM_FINDMODE_USBKEY, kAnyMode, &NM::RunUsbKeyFindIdle},

        {NM_FINDMODE_DONGLE, NM_SEARCHMODE_SEARCH, &NM::RunMartenSearch},
        {NM_FINDMODE_DONGLE, kAnyMode, &NM::RunMartenUnsupported},
        {NM_FINDMODE_PSEUDO_DONGLE, NM_SEARCHMODE_SEARCH, &NM::RunMartenSearch},
        {NM_FINDMODE_PSEUDO_DONGLE, kAnyMode, &NM::RunMartenUnsupported},

        {NM_FINDMODE_MANUAL_AND_EASY, NM_SEARCHMODE_SEARCH, &NM::RunManualAndEasySearch},
        {NM_FINDMODE_MANUAL_AND_EASY, NM_SEARCHMODE_UPDATE, &NM::RunManualAndEasyUpdate},
        {NM_FINDMODE_MANUAL_AND_EASY, NM_SEARCHMODE_UPDATE_RSSI, &NM::RunManualRssiUnsupported},
        {NM_FINDMODE_MANUAL_AND_EASY, NM_SEARCHMODE_USBKEY, &NM::RunUsbKeyFile},
        {NM_FINDMODE_MANUAL_AND_EASY, NM_SEARCHMODE_USBKEY_MANUAL, &NM::RunUsbKeyManual},
        {NM_FINDMODE_MANUAL_AND_EASY, NM_SEARCHMODE_USBKEY_EASY, &NM::RunUsbKeyEasy},
        {NM_FINDMODE_MANUAL_AND_EASY, kAnyMode, &NM::RunManualAndEasySearch},

        {kAnyMode, NM_SEARCHMODE_UPDATE, &NM::RunEasyUpdate},
        {kAnyMode, NM_SEARCHMODE_UPDATE_RSSI, &NM::RunEasyUpdateRssi},
        {kAnyMode, NM_SEARCHMODE_USBKEY, &NM::RunUsbKeyFile},
        {kAnyMode, NM_SEARCHMODE_USBKEY_MANUAL, &NM::RunUsbKeyManual},
        {kAnyMode, NM_SEARCHMODE_USBKEY_EASY, &NM::RunUsbKeyEasy},
        {kAnyMode, kAnyMode, &NM::RunEasySearch},
    };
    // The exact pair first, then the find mode's own row, then the rows for
    // any find mode.
    const std::pair<int, int> keys[] = {
        {findMode, searchMode}, {findMode, kAnyMode}, {kAnyMode, searchMode}, {kAnyMode, kAnyMode}};
    // Each key scans the whole table in order and the first matching row wins. For example,
    // NM_FINDMODE_DONGLE with NM_SEARCHMODE_UPDATE has no exact row, so the second key finds the
    // dongle's kAnyMode row and returns RunMartenUnsupported. An unknown find mode with
    // NM_SEARCHMODE_SEARCH misses the first three keys and ends at the kAnyMode/kAnyMode row,
    // RunEasySearch.
    for (const auto& [find, search] : keys)
        for (const DispatchEntry& entry : kTable)
            if (entry.findMode == find && entry.searchMode == search)
                return entry.handler;
    // Reached only if the table had no kAnyMode/kAnyMode row; the same easy search is returned
    // then.
    return &NM::RunEasySearch;
}

int CNetworkManager::RunDispatch()
{
    {
        // The NIC manager pointer is read only under its recursive mutex, as in every helper
        // below.
        std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
        if (!m_pcNICManager) {
            ThreadLog(L"%ls NICManager Null Pointer Error", kRunName);
            return NM_ERROR_NOT_INITIALIZED;
        }
    }
    // Both modes are copied once, so the logs and the table lookup use the same pair.
    const int findMode = m_nFindMode;
    const int searchMode = m_nSearchMode;
    ThreadLog(L"%ls %ls ", kRunName, FindModeName(findMode));
    ThreadLog(L"%ls %ls", kRunName, SearchModeName(searchMode));
    // Whether any search entries were supplied; each handler uses it to choose between an
    // automatic search and one over the given entries.
    const bool hasInfo = m_cVaskSearchManager.GetSearchInfoCount() > 0;
    // Calls the chosen member function on this object; its return value becomes the thread result.
    return (this->*FindDispatchHandler(findMode, searchMode))(hasInfo);
}

// ------------------------------------------------------------ dispatch handlers

int CNetworkManager::RunRefusedParameter(bool)
{
    // Used for pairs the table refuses, such as the manual find mode with
    // NM_SEARCHMODE_USBKEY_EASY; the error code is recorded so StepResult returns it.
    SetErrorCode(NM_ERROR_PARAMETER);
    return StepResult(false);
}

// Dongle find modes support only a search over given entries; without any the thread ends with
// NM_ERROR_PARAMETER and no search.
int CNetworkManager::RunMartenSearch(bool hasInfo)
{
    ThreadLog(L"%ls Mode : Marten ", kRunName);
    if (!hasInfo) {
        ThreadLog(L"%ls Kind : Auto Not Support!!", kRunName);
        return NM_ERROR_PARAMETER;
    }
    ThreadLog(L"%ls Kind : Fixed", kRunName);
    if (!m_cVaskSearchManager.AnalysisManualSearchInfo()) {
        SetErrorCode(m_cVaskSearchManager.GetErrorCode());
        return StepResult(false, L"%ls AnalysisManualSearchInfo Error!!(%d)");
    }
    // Checked after the analysis so a stop requested meanwhile ends the run before any network
    // traffic.
    if (GetKillFlg())
        return NM_RESULT_CANCELLED;
    // Only data kind 3 is searched, as a pre-connect search with the long wait of 10 rounds; every
    // other kind ends successfully with no search.
    if (m_cVaskSearchManager.GetManualSearchDataKind() == 3) {
        ThreadLog(L"%ls Kind : PreConnectSearch", kRunName);
        return StepResult(SearchFixed(true, true, false));
    }
    ThreadLog(L"%ls Search Data Nothing or Error", kRunName);
    return 0;
}

// Returns the error directly without recording it, so GetErrorCode is left unchanged.
int CNetworkManager::RunMartenUnsupported(bool)
{
    ThreadLog(L"%ls Mode : Marten ", kRunName);
    ThreadLog(L"%ls SearchMode : Not Support!!", kRunName);
    return NM_ERROR_PARAMETER;
}

// The USB key drive comes from the first search entry; with no entries the drive stays 0 and is
// still passed on.
int CNetworkManager::RunUsbKeyFile(bool)
{
    char drive = 0;
    if (_TRVENGINE_SEARCHPRJ_INFO* request = m_cVaskSearchManager.GetSearchInfo(0))
        drive = static_cast<char>(request->cUsbKeyDrive);
    return StepResult(AnalysisUsbKey(drive));
}

// Analyses the manual entries of the USB key, runs a short pre-connect search over them and then
// reports the results; each failure returns the code recorded at that step.
int CNetworkManager::RunUsbKeyManual(bool)
{
    PrepareUsbKeyStep(false);
    if (!m_cVaskSearchManager.AnalysisUsbKeyManualSearchInfo()) {
        SetErrorCode(m_cVaskSearchManager.GetErrorCode());
        return StepResult(false);
    }
    if (!SearchFixed(true, false, false))
        return StepResult(false);
    return StepResult(NotifyUsbKeyInfoSearchRetManual());
}

// The passphrase buffer is wiped with explicit_bzero on every exit after the analysis writes it,
// so it does not linger on the stack.
int CNetworkManager::RunUsbKeyEasy(bool)
{
    PrepareUsbKeyStep(true);
    ThreadLog(L"%ls AnalysisEasySearchInfo()", kRunName);
    int index = -1;
    bool scan = false;
    bool hasPassPhrase = false;
    bool keep = false;
    wchar_t passPhrase[64] = {};
    const bool analysed =
        m_cVaskSearchManager.AnalysisUsbKeyEasySearchInfo(&index, &scan, &hasPassPhrase, passPhrase, &keep);
    if (!analysed) {
        SetErrorCode(m_cVaskSearchManager.GetErrorCode());
        explicit_bzero(passPhrase, sizeof passPhrase);
        return StepResult(false, L"%ls AnalysisEasySearchInfo Error!!(%d)");
    }
    if (GetKillFlg()) {
        explicit_bzero(passPhrase, sizeof passPhrase);
        return NM_RESULT_CANCELLED;
    }
    // With no projector information after the analysis there is nothing to refresh, which is
    // reported as a parameter error.
    if (m_cVaskSearchManager.GetProjectorInfoCount() == 0) {
        explicit_bzero(passPhrase, sizeof passPhrase);
        SetErrorCode(NM_ERROR_PARAMETER);
        return StepResult(false);
    }
    // Only the passphrase branch passes the passphrase with its keep and scan flags; the result of
    // either refresh is not checked, and the run's result comes from the notification that
    // follows.
    if (hasPassPhrase)
        RefreshInfoEasyMode(true, passPhrase, keep, true, scan, false, false, 0);
    else
        RefreshInfoEasyMode(false, nullptr, false, false, true, false, false, 0);
    explicit_bzero(passPhrase, sizeof passPhrase);
    return StepResult(NotifyUsbKeyInfoSearchRetEasy(index));
}

// In USB key find mode a plain search needs supplied entries; without them the run ends with
// NM_ERROR_PARAMETER.
int CNetworkManager::RunUsbKeyFindSearch(bool hasInfo)
{
    ThreadLog(L"%ls Mode : USBKey ", kRunName);
    if (!hasInfo) {
        ThreadLog(L"%ls Search Data Nothing...", kRunName);
        ThreadLog(L"%ls Search is Cancel!!", kRunName);
        return NM_ERROR_PARAMETER;
    }
    return RunManualFixed();
}

// The update modes do nothing in USB key find mode and end successfully.
int CNetworkManager::RunUsbKeyFindIdle(bool)
{
    ThreadLog(L"%ls Mode : USBKey ", kRunName);
    return 0;
}

// Without entries, a broadcast search adds what it finds to the projector list; with entries, the
// fixed-list path runs.
int CNetworkManager::RunManualSearch(bool hasInfo)
{
    ThreadLog(L"%ls Mode : Manual ", kRunName);
    if (!hasInfo) {
        ThreadLog(L"%ls Kind : Auto", kRunName);
        return StepResult(SearchBroadcast(false, true, false));
    }
    return RunManualFixed();
}

// An update re-asks the fixed address list without the pre-connect search, whatever entries were
// supplied.
int CNetworkManager::RunManualUpdate(bool)
{
    ThreadLog(L"%ls Mode : Manual ", kRunName);
    ThreadLog(L"%ls SearchMode : Update", kRunName);
    return StepResult(SearchFixed(false, false, false));
}

// The manual find modes have no RSSI update; the error is returned without being recorded.
int CNetworkManager::RunManualRssiUnsupported(bool)
{
    ThreadLog(L"%ls Mode : Manual ", kRunName);
    ThreadLog(L"%ls SearchMode : Not Support!!", kRunName);
    return NM_ERROR_PARAMETER;
}

// Without entries the automatic combined search runs; with entries they are analysed and searched
// as below.
int CNetworkManager::RunManualAndEasySearch(bool hasInfo)
{
    ThreadLog(L"%ls Mode : Manual ", kRunName);
    if (!hasInfo) {
        ThreadLog(L"%ls Kind : Auto", kRunName);
        return StepResult(SearchAutoManualAndEasy());
    }
    ThreadLog(L"%ls Kind : Fixed", kRunName);
    SetUsbKeyModeEasy(false);
    bool throughAccessPoint = false;
    bool keep = false;
    wchar_t passPhrase[64] = {};
    if (!m_cVaskSearchManager.AnalysisManualAndEasySearchInfo(&throughAccessPoint, passPhrase, &keep)) {
        SetErrorCode(m_cVaskSearchManager.GetErrorCode());
        explicit_bzero(passPhrase, sizeof passPhrase);
        return StepResult(false, L"%ls AnalysisEasySearchInfo Error!!(%d)");
    }
    // The kill flag is checked between analysis and search; the passphrase is wiped whichever path
    // was taken.
    const int result =
        GetKillFlg() ? NM_RESULT_CANCELLED : RunManualAndEasyFixed(throughAccessPoint, passPhrase, keep);
    explicit_bzero(passPhrase, sizeof passPhrase);
    return result;
}

// Data kind 3 is a pre-connect search, either through a projector access point with the passphrase
// or over the fixed list; kind 4 runs the combined fixed search; any other kind ends successfully
// with no search.
int CNetworkManager::RunManualAndEasyFixed(bool throughAccessPoint, wchar_t* passPhrase, bool keep)
{
    const int kind = m_cVaskSearchManager.GetManualAndEasySearchDataKind();
    if (kind == 3) {
        ThreadLog(L"%ls Kind : PreConnectSearch", kRunName);
        if (throughAccessPoint) {
            SetUsbKeyModeEasy(true);
            // The remember environment setting is applied before the easy refresh that goes
            // through the access point.
            SetTRVNetworkEnvSub(NM_ENV_REMEMBER, -1);
            return StepResult(RefreshInfoEasyMode(true, passPhrase, keep, false, true, false, false, 0));
        }
        SetUsbKeyModeEasy(false);
        return StepResult(SearchFixed(true, false, false));
    }
    if (kind == 4) {
        ThreadLog(L"%ls Kind : NormalSearch", kRunName);
        return StepResult(SearchFixedManualAndEasy());
    }
    ThreadLog(L"%ls Search Data Nothing", kRunName);
    return 0;
}

int CNetworkManager::RunManualAndEasyUpdate(bool)
{
    ThreadLog(L"%ls Mode : Manual ", kRunName);
    return StepResult(SearchFixed(false, false, false));
}

// Find mode 1: through projector access points.
int CNetworkManager::RunEasyUpdate(bool)
{
    // While connected to a projector the update is a broadcast in easy mode that does not add
    // entries; otherwise an update list is built and the easy-mode refresh runs over it.
    ThreadLog(L"%ls Mode : Easy ", kRunName);
    if (m_cVaskSearchManager.IsConnecting())
        return StepResult(SearchBroadcast(true, false, false));
    if (!m_cVaskSearchManager.CreateEasySearchUpdateList()) {
        SetErrorCode(m_cVaskSearchManager.GetErrorCode());
        return StepResult(false, L"%ls CreateEasySearchUpdateList Error!!(%d)");
    }
    return StepResult(RefreshInfoEasyMode(false, nullptr, false, false, true, false, false, 0));
}

int CNetworkManager::RunEasyUpdateRssi(bool)
{
    ThreadLog(L"%ls Mode : Easy ", kRunName);
    const bool connecting = m_cVaskSearchManager.IsConnecting();
    ThreadLog(L"%ls SearchMode : UpdateRSSI", kRunName);
    // The connection state picks which RSSI update runs.
    return StepResult(connecting ? SearchUpdateConnectingRSSI() : SearchUpdateRSSI());
}

int CNetworkManager::RunEasySearch(bool hasInfo)
{
    ThreadLog(L"%ls Mode : Easy ", kRunName);
    const bool connecting = m_cVaskSearchManager.IsConnecting();
    if (!hasInfo) {
        ThreadLog(L"%ls Kind : Auto", kRunName);
        // Automatic search: a broadcast in easy mode while connected, else an access point scan.
        return StepResult(connecting ? SearchBroadcast(true, true, false) : SearchAutoESSID(false, false, 0));
    }
    // A search over given entries is refused while a connection is active.
    if (connecting) {
        ThreadLog(L"%ls Kind : Fixed", kRunName);
        ThreadLog(L"%ls Now Connecting!!", kRunName);
        return NM_ERROR_CONNECTING;
    }
    bool keep = false;
    wchar_t passPhrase[64] = {};
    if (!m_cVaskSearchManager.AnalysisEasySearchInfo(passPhrase, &keep)) {
        SetErrorCode(m_cVaskSearchManager.GetErrorCode());
        explicit_bzero(passPhrase, sizeof passPhrase);
        return StepResult(false, L"%ls AnalysisEasySearchInfo Error!!(%d)");
    }
    // A stop requested during the analysis cancels before RunEasyFixed; the passphrase is wiped
    // either way.
    const int result = GetKillFlg() ? NM_RESULT_CANCELLED : RunEasyFixed(passPhrase, keep);
    explicit_bzero(passPhrase, sizeof passPhrase);
    return result;
}

int CNetworkManager::RunEasyFixed(wchar_t* passPhrase, bool keep)
{
    // Kind 1 searches for a fixed SSID, kind 2 refreshes without a passphrase, kind 3 refreshes
    // with the passphrase and keep flag; any other kind ends successfully with no search.
    switch (m_cVaskSearchManager.GetEasySearchDataKind()) {
    case 1:
        ThreadLog(L"%ls Kind : Fixed SSID", kRunName);
        return StepResult(SearchFixedESSID(true));
    case 2:
        ThreadLog(L"%ls Kind : Fixed Projector", kRunName);
        return StepResult(RefreshInfoEasyMode(false, nullptr, false, false, true, false, false, 0));
    case 3:
        ThreadLog(L"%ls Kind : PreConnectSearch", kRunName);
        return StepResult(RefreshInfoEasyMode(true, passPhrase, keep, false, true, false, false, 0));
    default:
        ThreadLog(L"%ls Search Data Nothing", kRunName);
        return 0;
    }
}

// Shared by the manual and USB key find modes: the entries are analysed, then kind 3 gets a
// pre-connect search and kind 4 a normal one, both with the short wait; other kinds end
// successfully with no search.
int CNetworkManager::RunManualFixed()
{
    static constexpr wchar_t kName[] = L"CNetworkManager::Run()";
    ThreadLog(L"%ls Kind : Fixed", kName);
    if (!m_cVaskSearchManager.AnalysisManualSearchInfo()) {
        SetErrorCode(m_cVaskSearchManager.GetErrorCode());
        return StepResult(false, L"%ls AnalysisManualSearchInfo Error!!(%d)");
    }
    if (GetKillFlg())
        return NM_RESULT_CANCELLED;
    switch (m_cVaskSearchManager.GetManualSearchDataKind()) {
    case 3:
        ThreadLog(L"%ls Kind : PreConnectSearch", kName);
        return StepResult(SearchFixed(true, false, false));
    case 4:
        ThreadLog(L"%ls Kind : NormalSearch", kName);
        return StepResult(SearchFixed(false, false, false));
    default:
        ThreadLog(L"%ls Search Data Nothing", kName);
        return 0;
    }
}

void CNetworkManager::PrepareUsbKeyStep(bool easy)
{
    // In USB key find mode all projector information and the server list are cleared before the
    // step; the combined mode only sets the easy flag; other find modes change nothing.
    if (m_nFindMode == NM_FINDMODE_USBKEY) {
        m_cVaskSearchManager.DeleteProjectorInfo(-1);
        SetUsbKeyModeEasy(easy);
        ClearVaskServerList();
    } else if (m_nFindMode == NM_FINDMODE_MANUAL_AND_EASY) {
        SetUsbKeyModeEasy(easy);
    }
}

// ------------------------------------------------------------ helpers

bool CNetworkManager::ReadNIC(int index, CNetworkAdapterInfoW* out)
{
    // False when there is no NIC manager or it cannot read the adapter at that index.
    std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
    return m_pcNICManager && m_pcNICManager->GetNICInfo(index, out) != 0;
}

int CNetworkManager::DefaultNIC()
{
    std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
    // -1 means no adapter is selected, also when there is no NIC manager.
    return m_pcNICManager ? m_pcNICManager->GetDefaultNIC() : -1;
}

int CNetworkManager::NICState()
{
    std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
    // Without a NIC manager the state is 2, which NICStateReady treats as no interface found.
    return m_pcNICManager ? m_pcNICManager->CheckNICState() : 2;
}

bool CNetworkManager::HasNICManager()
{
    std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
    return m_pcNICManager != nullptr;
}

int CNetworkManager::NICCount()
{
    std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
    // Zero without a NIC manager, which leaves VisitedNICs empty.
    return m_pcNICManager ? m_pcNICManager->GetNICCount() : 0;
}

// A cancellation: error 1 with the place logged.
bool CNetworkManager::Cancelled(const wchar_t* name, long place)
{
    // Always returns false, so callers can return its result directly as a failed step.
    ThreadLog(L"%ls %ld Cancel!!", name, place);
    SetErrorCode(NM_RESULT_CANCELLED);
    return false;
}

// An interface is found and has an address; else the error is recorded.
bool CNetworkManager::NICStateReady(const wchar_t* name)
{
    // Only states 2 and 1 fail; any other value counts as ready.
    const int state = NICState();
    if (state == 2) {
        ThreadLog(L"%ls NIC is not Found", name);
        SetErrorCode(NM_ERROR_NIC_NOT_FOUND);
        return false;
    }
    if (state == 1) {
        ThreadLog(L"%ls IP is 0", name);
        SetErrorCode(NM_ERROR_NO_IP);
        return false;
    }
    return true;
}

// The interfaces a round visits: the default one when selected, else all.
std::vector<int> CNetworkManager::VisitedNICs()
{
    // For example, a selected adapter 1 gives {1}; with none selected (-1) and three adapters it
    // gives {0, 1, 2}.
    std::vector<int> indexes;
    const int defaultNic = DefaultNIC();
    if (defaultNic >= 0) {
        indexes.push_back(defaultNic);
    } else {
        const int count = NICCount();
        for (int i = 0; i < count; ++i)
            indexes.push_back(i);
    }
    return indexes;
}

// ------------------------------------------------------------ SearchFixed

bool CNetworkManager::SearchFixed(bool preConnect, bool longWait, bool keepFlags)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::SearchFixed()";
    // Checked before any logging or flag changes, so a missing NIC manager leaves the searched
    // flags and projector state untouched.
    if (!HasNICManager()) {
        SetErrorCode(NM_ERROR_NOT_INITIALIZED);
        return false;
    }
    ThreadLog(L"%ls start(bPreConnectSearch:%d)", kName, preConnect);
    // In dongle mode the two flags below are passed as false to SearchEx, and the LED is signalled
    // at the end.
    const bool dongle = IsMartenMode();
    bool ok = false;
    // The steps run in a lambda so every early return still reaches the after-treatment and LED
    // code; ok becomes true only when the rounds end without error or cancellation.
    [&] {
        // With keepFlags set, the searched flags of an earlier pass are kept, as the combined
        // search needs.
        if (!keepFlags)
            m_cVaskSearchManager.ClearSearchedFlg();
        if (!NICStateReady(kName))
            return;
        ThreadLog(L"%ls Update UDP Server", kName);
        UpdateVaskServer(true, false);
        ThreadLog(L"%ls Create SearchIPList", kName);
        m_cVaskSearchManager.CreateFixedSearchIPList(preConnect);
        m_cVaskSearchManager.InitSearch(m_nSearchPort);
        // The long wait gives 10 rounds and the short one 2; each round visits every chosen
        // interface until all replies are in.
        const int rounds = longWait ? 10 : 2;
        ThreadLog(L"%ls MaxCount:%d", kName, rounds);
        for (int round = 0; round < rounds; ++round) {
            ThreadLog(L"%ls Count:[%d]", kName, round);
            bool complete = false;
            for (int index : VisitedNICs()) {
                CNetworkAdapterInfoW nicInfo;
                // Interfaces that cannot be read or have no valid address are skipped, not treated
                // as errors.
                if (!ReadNIC(index, &nicInfo) || !nicInfo.m_cIPAddr.IsValid())
                    continue;
                if (GetKillFlg()) {
                    Cancelled(LOG_AT(kName));
                    return;
                }
                m_cVaskSearchManager.SetNetworkInfo(&nicInfo, nullptr);
                ThreadLog(L"%ls UseAdapterName:%ls", kName, nicInfo.m_szAdapterName);
                ThreadLog(L"%ls IP:%ls\r\n", kName, nicInfo.m_cIPAddr.GetWString());
                ThreadLog(L"%ls Search", kName);
                // A SearchEx or list update failure records the search manager's error and ends
                // the search without further rounds.
                if (!m_cVaskSearchManager.SearchEx(this, !dongle, !dongle, true, true, false, preConnect)) {
                    ThreadLog(L"%ls Search error!!", kName);
                    SetErrorCode(m_cVaskSearchManager.GetErrorCode());
                    return;
                }
                ThreadLog(L"%ls Update ProjectorList", kName);
                if (!m_cVaskSearchManager.UpdateProjectorList(true, false, true, false, false)) {
                    ThreadLog(L"%ls Update ProjectorList error!!", kName);
                    SetErrorCode(m_cVaskSearchManager.GetErrorCode());
                    return;
                }
                if (GetKillFlg()) {
                    Cancelled(LOG_AT(kName));
                    return;
                }
                // Once all expected replies are in, both loops stop early; if the rounds run out
                // first the search still counts as done.
                if (m_cVaskSearchManager.CheckRecvEnd(preConnect)) {
                    ThreadLog(L"%ls CheckRecvEnd: OK", kName);
                    complete = true;
                    break;
                }
            }
            if (complete)
                break;
            if (GetKillFlg()) {
                Cancelled(LOG_AT(kName));
                return;
            }
        }
        ok = true;
    }();
    ThreadLog(L"%ls UpdateProjectorState", kName);
    // The after-treatment runs even after a failure or stop, and receives the kill flag; it is
    // skipped only with keepFlags, leaving it to the combined search's caller.
    if (!keepFlags)
        m_cVaskSearchManager.SearchAftertreatment(false, preConnect, GetKillFlg(), false);
    // The dongle pointer is loaded once so the check and the LED calls use the same object.
    CMartenDongle* dongleObject = m_pMartenDongle.load();
    if (dongle && dongleObject && m_cVaskSearchManager.IsMartenConnectableStatus()) {
        ThreadLog(L"%ls Notify Status (Flashing blue)", kName);
        dongleObject->LEDControlPhaseNotify(_e_MartenLedPhaseNotifys_Status);
        dongleObject->LEDControl(_e_MartenLedStatus_Blue);
    }
    ThreadLog(L"%ls end(%d)", kName, ok);
    return ok;
}

// ------------------------------------------------------------ SearchBroadcast

bool CNetworkManager::SearchBroadcast(bool easyMode, bool add, bool keepFlags)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::SearchBroadcast()";
    ThreadLog(L"%ls start(bEasyMode:%d, bAdd:%d)", kName, easyMode, add);
    bool ok = false;
    // As in SearchFixed, the lambda lets each early return fall through to the after-treatment
    // below.
    [&] {
        if (!HasNICManager()) {
            SetErrorCode(NM_ERROR_NOT_INITIALIZED);
            return;
        }
        if (!keepFlags)
            m_cVaskSearchManager.ClearSearchedFlg();
        if (!NICStateReady(kName))
            return;
        if (GetKillFlg()) {
            Cancelled(LOG_AT(kName));
            return;
        }
        ThreadLog(L"%ls Update UDP Server", kName);
        UpdateVaskServer(true, false);
        _ESSID_NAME_RSSI_W accessPoint;
        _ESSID_NAME_RSSI_W* accessPointInfo = nullptr;
        // Outside easy mode the fixed address list is built for the unicast part of the first
        // rounds; in easy mode the joined access point is read instead and passed with each
        // interface.
        if (!easyMode) {
            ThreadLog(L"%ls Create SearchIPList", kName);
            m_cVaskSearchManager.CreateFixedSearchIPList(false);
        } else {
            if (!ReadJoinedAccessPoint(kName, &accessPoint))
                return;
            accessPointInfo = &accessPoint;
        }
        m_cVaskSearchManager.InitSearch(m_nSearchPort);
        // The first broadcast of this manager uses m_nFirstSearchRounds; the flag is cleared only
        // on success, so a failed first broadcast uses that count again next time.
        const int rounds = m_bFirstBroadcast ? m_nFirstSearchRounds : m_nSearchRounds;
        ThreadLog(L"%ls MaxCount:%d", kName, rounds);
        for (int round = 0; round < rounds; ++round)
            if (!SearchBroadcastRound(round, accessPointInfo, add))
                return;
        m_bFirstBroadcast = false;
        ok = true;
    }();
    ThreadLog(L"%ls UpdateProjectorState", kName);
    // After a stop, or with keepFlags, the after-treatment is skipped.
    if (!GetKillFlg() && !keepFlags)
        m_cVaskSearchManager.SearchAftertreatment(false, false, false, false);
    return ok;
}

// The access point the selected interface is joined to, with its signal.
bool CNetworkManager::ReadJoinedAccessPoint(const wchar_t* name, _ESSID_NAME_RSSI_W* accessPoint)
{
    // Reading the joined access point needs a selected adapter.
    if (DefaultNIC() < 0) {
        ThreadLog(L"%ls Nic NonSelect!!", name);
        SetErrorCode(NM_ERROR_NIC_NOT_SELECTED);
        return false;
    }
    ThreadLog(L"%ls GetRSSI", name);
    int rssi = 0;
    bool gotRssi;
    {
        std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
        // The RSSI read fails as well when there is no NIC manager.
        gotRssi = m_pcNICManager && m_pcNICManager->GetRSSI(&rssi);
    }
    if (!gotRssi) {
        ThreadLog(L"%ls GetRSSI Error!!", name);
        SetErrorCode(NM_ERROR_RSSI);
        return false;
    }
    // The SSID details come from the search manager; the RSSI just read then overwrites its signal
    // value.
    m_cVaskSearchManager.GetConnectingSSIDInfo(accessPoint);
    accessPoint->m_nRSSI = rssi;
    return true;
}

// One round of the broadcast search over the visited interfaces; false when
// it failed or was cancelled.
bool CNetworkManager::SearchBroadcastRound(int round, _ESSID_NAME_RSSI_W* accessPointInfo, bool add)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::SearchBroadcast()";
    ThreadLog(L"%ls Count:[%d]", kName, round);
    // The kill flag is checked before each interface, before searching it, and after the round, so
    // a stop ends the round at the next step.
    if (GetKillFlg())
        return Cancelled(LOG_AT(kName));
    for (int index : VisitedNICs()) {
        CNetworkAdapterInfoW nicInfo;
        if (!ReadNIC(index, &nicInfo) || !nicInfo.m_cIPAddr.IsValid())
            continue;
        if (GetKillFlg())
            return Cancelled(LOG_AT(kName));
        m_cVaskSearchManager.SetNetworkInfo(&nicInfo, accessPointInfo);
        ThreadLog(L"%ls UseAdapterName:%ls", kName, nicInfo.m_szAdapterName);
        ThreadLog(L"%ls IP:%ls\r\n", kName, nicInfo.m_cIPAddr.GetWString());
        if (GetKillFlg())
            return Cancelled(LOG_AT(kName));
        // A failure on one interface ends the whole round and the broadcast search.
        if (!SearchBroadcastOnNIC(round, add))
            return false;
    }
    if (GetKillFlg())
        return Cancelled(LOG_AT(kName));
    return true;
}

// The first two rounds also ask the listed addresses directly.
bool CNetworkManager::SearchBroadcastOnNIC(int round, bool add)
{
    static constexpr wchar_t kName[] = L"CNetworkManager::SearchBroadcast()";
    bool searched;
    // With listed addresses, rounds 0 and 1 send broadcast and unicast together and later rounds
    // send broadcast only; with no listed addresses every round is broadcast only.
    if (round < 2 && m_cVaskSearchManager.GetFixedIPCount() > 0) {
        ThreadLog(L"%ls Broadcast&Unicast Search", kName);
        searched = m_cVaskSearchManager.SearchEx(this, true, true, true, false, true, false);
    } else {
        ThreadLog(L"%ls Broadcast Search", kName);
        searched = m_cVaskSearchManager.SearchEx(this, true, false, false, false, false, false);
    }
    if (!searched) {
        ThreadLog(L"%ls Search error!!", kName);
        SetErrorCode(m_cVaskSearchManager.GetErrorCode());
        return false;
    }
    if (GetKillFlg())
        return Cancelled(LOG_AT(kName));
    ThreadLog(L"%ls Update ProjectorList", kName);
    // The add flag is passed on, so found projectors can be added to the list.
    if (!m_cVaskSearchManager.UpdateProjectorList(false, add, true, false, false)) {
        ThreadLog(L"%ls Update ProjectorList Error!!", kName);
        SetErrorCode(m_cVaskSearchManager.GetErrorCode());
        return false;
    }
    if (GetKillFlg())
        return Cancelled(LOG_AT(kName));
    return true;
}

// ------------------------------------------------------------ combined searches

bool CNetworkManager::SearchAutoManualAndEasy()
{
    static constexpr wchar_t kName[] = L"CNetworkManager::SearchAutoManualAndEasy()";
    // Flags are cleared once here; the sub-searches below keep them, so all passes add to one
    // result set.
    m_cVaskSearchManager.ClearSearchedFlg();
    // Unless wired only, an access point scan runs first in easy mode, then the broadcast runs in
    // manual mode with its duration measured.
    if (!m_bWiredOnly) {
        SetUsbKeyModeEasy(true);
        SearchAutoESSID(true, true, 0);
    }
    SetUsbKeyModeEasy(false);
    const uint64_t start = CToolMac::GetTickCount();
    // The results of the sub-searches are not checked; this combined search always reports
    // success.
    SearchBroadcast(false, true, true);
    const int duration = static_cast<int>(CToolMac::GetTickCount() - start);
    if (!m_bWiredOnly) {
        // Only the first combined search of this manager waits an extra kWaitWiFiLinkDownMs, and
        // only if the Wi-Fi link is down.
        if (m_bFirstManualWait) {
            m_bFirstManualWait = false;
            bool linkDown;
            {
                std::lock_guard<std::recursive_mutex> nic(m_nicMutex);
                linkDown = m_pcNICManager && m_pcNICManager->IsWiFiLinkDown();
            }
            if (linkDown) {
                ThreadLog(L"%ls Wait After ManualSearch When Wi-Fi Link Down %dms. Start", kName,
                          static_cast<int>(kWaitWiFiLinkDownMs));
                CToolMac::Sleep(kWaitWiFiLinkDownMs);
                ThreadLog(L"%ls Wait After ManualSearch When Wi-Fi Link Down %dms. Finish", kName,
                          static_cast<int>(kWaitWiFiLinkDownMs));
            }
        }
        ThreadLog(L"%ls Wait After ManualSearch %dms. Start", kName, static_cast<int>(kWaitAfterManualSearchMs));
        CToolMac::Sleep(kWaitAfterManualSearchMs);
        ThreadLog(L"%ls Wait After ManualSearch %dms. Finish", kName, static_cast<int>(kWaitAfterManualSearchMs));
        SetUsbKeyModeEasy(true);
        // The second access point scan receives the measured broadcast duration.
        SearchAutoESSID(true, false, duration);
    }
    // One after-treatment covers all passes, skipped after a stop.
    if (!GetKillFlg())
        m_cVaskSearchManager.SearchAftertreatment(false, false, false, false);
    return true;
}

// Same order as the automatic combined search: an easy-mode refresh (unless wired only), a fixed
// search that keeps the flags and whose duration is timed, then a second easy-mode refresh that
// receives that duration.
bool CNetworkManager::SearchFixedManualAndEasy()
{
    m_cVaskSearchManager.ClearSearchedFlg();
    if (!m_bWiredOnly) {
        SetUsbKeyModeEasy(true);
        RefreshInfoEasyMode(false, nullptr, false, false, true, true, true, 0);
    }
    SetUsbKeyModeEasy(false);
    const uint64_t start = CToolMac::GetTickCount();
    // The fixed search keeps the flags and skips its own after-treatment, which runs once at the
    // end.
    SearchFixed(false, false, true);
    const int duration = static_cast<int>(CToolMac::GetTickCount() - start);
    if (!m_bWiredOnly) {
        SetUsbKeyModeEasy(true);
        RefreshInfoEasyMode(false, nullptr, false, false, true, true, false, duration);
    }
    if (!GetKillFlg())
        m_cVaskSearchManager.SearchAftertreatment(false, false, false, false);
    return true;
}
