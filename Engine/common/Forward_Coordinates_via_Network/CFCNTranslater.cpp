/*
 * Maps each pen record to a mouse press, release or move by comparing its buttons with the pen's
 * previous state and with the main priority manager's pressed list. It then injects records only
 * for the pen that holds the focus. Every event re-arms a per-pen hover timer. When that timer
 * fires, the static callback finds the owning translater through the live set and counts the pen
 * as released in a hover manager. One mutex serialises OnEvent, timer firing, error handling and
 * timer teardown, because receive clients and the timer thread call in on their own threads.
 */
#include "Engine/common/Forward_Coordinates_via_Network/CFCNTranslater.h"
#include "Engine/common/LogSite.h"

#include <algorithm>
#include <set>

#include "Engine/common/CLogManager.h"
#include "Engine/common/CStLock.h"

// Guards the live set, PreStates, each translater's timer map and the injection calls made under
// it.
LUMORA_SYNCRO_MUTEX(gSYNCRO_FCN_TRANSLATER);

namespace {

// Live translaters, so a firing timer finds its entry by comparing pointers
// and never dereferences one that was removed. Guarded by gSYNCRO_FCN_TRANSLATER.
std::set<CFCNTranslater*>& LiveTranslaters()
{
    static std::set<CFCNTranslater*> translaters;
    return translaters;
}

// Each button code also carries the move and absolute bits, so a press or release also places the
// pointer.
constexpr uint64_t kMoveAbsolute = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;         // 0x8001
constexpr uint64_t kLeftDownAt = MOUSEEVENTF_LEFTDOWN | kMoveAbsolute;              // 0x8003
constexpr uint64_t kLeftUpAt = MOUSEEVENTF_LEFTUP | kMoveAbsolute;                  // 0x8005
constexpr uint64_t kRightDownAt = MOUSEEVENTF_RIGHTDOWN | kMoveAbsolute;            // 0x8009
constexpr uint64_t kRightUpAt = MOUSEEVENTF_RIGHTUP | kMoveAbsolute;                // 0x8011

} // namespace

// An entry is added on a key's first event and never removed, and every translater shares the map.
std::map<uint64_t, uint64_t>& PreStates()
{
    static std::map<uint64_t, uint64_t> states;
    return states;
}

CFCNTranslater::CFCNTranslater()
{
    m_pMacInstance = CreateFCNMac();
    // Registration is what lets TimeOutFuncMac find this translater's timer entries.
    CStLock lock(&gSYNCRO_FCN_TRANSLATER, true);
    LiveTranslaters().insert(this);
}

CFCNTranslater::~CFCNTranslater()
{
    {
        // Unregistered first, so a timer firing during teardown no longer finds this translater's
        // entries.
        CStLock lock(&gSYNCRO_FCN_TRANSLATER, true);
        LiveTranslaters().erase(this);
    }
    if (m_pMacInstance) {
        StopFCNMac(m_pMacInstance);
        for (auto& [id, entry] : m_timers) {
            KillTimerFCNMac(m_pMacInstance, entry->pTimer);
            delete entry;
        }
        m_timers.clear();
        ReleaseFCNMac(m_pMacInstance);
    }
}

// Kind 0 is the focus manager for pens. Kind 1 picks one of two hover managers by the key's low
// bit, so key 0x20003 goes to [1]. Kind 2 is touch, and any other kind gives null.
CPriorityManager* CFCNTranslater::SelectPriorityManager(unsigned long key, int kind)
{
    switch (kind) {
    case 0:
        return &m_mainManager;
    case 1:
        return &m_hoverManagers[key & 1];
    case 2:
        return &m_touchManager;
    default:
        return nullptr;
    }
}

void CFCNTranslater::OnEvent(tag_PEN_INFO info)
{
    CStLock lock(&gSYNCRO_FCN_TRANSLATER, true);
    const uint64_t key = static_cast<uint64_t>(info.llPenKey);
    uint64_t buttons = info.ullButtons;
    // With swapping on, tip becomes barrel and barrel becomes tip. When both bits are set only bit
    // 0 is tested, so buttons 3 become 2.
    if (m_nSwapButtons.load()) {
        if (buttons & 1) {
            buttons = (buttons & ~1ULL) | 2;
        } else if (buttons & 2) {
            buttons = (buttons | 1) & ~2ULL;
        }
    }
    // On a key's first event its own buttons are stored, so the previous state equals the current
    // one and no release can be derived from it.
    auto state = PreStates().try_emplace(key, buttons).first;
    const uint64_t previous = state->second;
    const std::list<uint64_t>& pushList = m_mainManager.GetPushList();
    const bool pushed = std::find(pushList.begin(), pushList.end(), key) != pushList.end();

    // A held pen already in the push list gives a plain move, and a new press gives a down code.
    // No buttons on a pushed pen gives the up code of the previous button: previous 1 gives
    // kLeftUpAt, while a previous 0 stays a move.
    uint64_t code = kMoveAbsolute;
    if (buttons & 1) {
        code = pushed ? kMoveAbsolute : kLeftDownAt;
    } else if (buttons & 2) {
        code = pushed ? kMoveAbsolute : kRightDownAt;
    } else if (pushed) {
        if (previous & 1)
            code = kLeftUpAt;
        else if (previous & 2)
            code = kRightUpAt;
    }
    // Stored after the code is chosen, so it becomes the previous state for the next event.
    state->second = buttons;
    info.ullEventCode = code;
    info.ullButtons = buttons;

    // Down and up bits are tested before the move bit because every code here includes
    // MOUSEEVENTF_MOVE.
    if (code & (MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_RIGHTDOWN))
        OnButtonDown(info);
    else if (code & (MOUSEEVENTF_LEFTUP | MOUSEEVENTF_RIGHTUP))
        OnButtonUp(info);
    else if (code & MOUSEEVENTF_MOVE)
        OnCursorMove(info);
    // Every event, whatever its code, restarts this pen's 600 ms hover timer.
    SetTimer(info, 0, kHoverTimeoutMs);
}

void CFCNTranslater::OnButtonDown(const tag_PEN_INFO& info)
{
    const uint64_t key = static_cast<uint64_t>(info.llPenKey);
    // The manager is updated first, so a press with no other pen pressed makes this pen the focus
    // and gets injected.
    m_mainManager.OnButtonDown(key);
    if (m_mainManager.GetFocusID() == key)
        OnButtonDownCore(info);
}

void CFCNTranslater::OnButtonUp(const tag_PEN_INFO& info)
{
    const uint64_t key = static_cast<uint64_t>(info.llPenKey);
    // Checked before the manager update, because OnButtonUp may hand the focus to another pressed
    // pen while the release still belongs to this one.
    if (m_mainManager.GetFocusID() == key)
        OnButtonUpCore(info);
    m_mainManager.OnButtonUp(key);
}

void CFCNTranslater::OnCursorMove(const tag_PEN_INFO& info)
{
    const uint64_t key = static_cast<uint64_t>(info.llPenKey);
    m_mainManager.OnCursorMove(key);
    // Only the focus pen moves the pointer. The changed flag tells OnCursorMoveCore that the focus
    // has just passed to this pen.
    if (m_mainManager.GetFocusID() == key)
        OnCursorMoveCore(info, m_mainManager.GetChangedPushIDInfo());
}

FCN_INPUT_INFO CFCNTranslater::Record(const tag_PEN_INFO& info, uint64_t flags, bool atPen) const
{
    // x and y are zeroed when atPen is false, and data carries the possibly swapped buttons.
    FCN_INPUT_INFO record;
    record.type = 0;
    record.x = atPen ? info.x : 0;
    record.y = atPen ? info.y : 0;
    record.data = info.ullButtons;
    record.flags = flags;
    return record;
}

void CFCNTranslater::Send(FCN_INPUT_INFO* records, int count)
{
    SendInputEventsFCNMac(m_pMacInstance, count, records, static_cast<int>(sizeof(FCN_INPUT_INFO)));
}

void CFCNTranslater::OnButtonDownCore(tag_PEN_INFO info)
{
    uint64_t down = 0;
    if (info.ullEventCode & MOUSEEVENTF_LEFTDOWN) {
        if (g_pPrjControllerLog)
            g_pPrjControllerLog->outA("%s %ld MOUSEEVENTF_LEFTDOWN posX=%d posY=%d\n",
                                      LOG_AT(__func__), info.x, info.y);
        down = MOUSEEVENTF_LEFTDOWN;
    } else if (info.ullEventCode & MOUSEEVENTF_RIGHTDOWN) {
        if (g_pPrjControllerLog)
            g_pPrjControllerLog->outA("%s %ld MOUSEEVENTF_RIGHTDOWN posX=%d posY=%d\n",
                                      LOG_AT(__func__), info.x, info.y);
        down = MOUSEEVENTF_RIGHTDOWN;
    } else {
        return;
    }
    // Move first, then press, so the button goes down at the pen's point.
    FCN_INPUT_INFO records[2] = {Record(info, kMoveAbsolute, true), Record(info, down, true)};
    Send(records, 2);
}

void CFCNTranslater::OnButtonUpCore(tag_PEN_INFO info)
{
    uint64_t up = 0;
    const char* name = nullptr;
    if (info.ullEventCode & MOUSEEVENTF_LEFTUP) {
        up = MOUSEEVENTF_LEFTUP;
        name = "MOUSEEVENTF_LEFTUP";
    } else if (info.ullEventCode & MOUSEEVENTF_RIGHTUP) {
        up = MOUSEEVENTF_RIGHTUP;
        name = "MOUSEEVENTF_RIGHTUP";
    } else {
        // Without an up bit, the call only clears the injection state and injects nothing.
        ClearEventFCNMac(m_pMacInstance);
        return;
    }
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outA("%s %ld %s posX=%d posY=%d\n", LOG_AT(__func__), name, info.x,
                                  info.y);
    // Released where the pointer is: the injection layer uses its last point.
    FCN_INPUT_INFO record = Record(info, up, false);
    Send(&record, 1);
}

void CFCNTranslater::OnCursorMoveCore(tag_PEN_INFO info, bool changed)
{
    if (changed) {
        // The focus has just passed to another pressed pen: move there and press its button.
        if (!m_mainManager.GetPushList().empty()) {
            // With neither bit set, down is 0 and the second record carries only the absolute
            // flag.
            const uint64_t down = (info.ullButtons & 1)   ? MOUSEEVENTF_LEFTDOWN
                                  : (info.ullButtons & 2) ? MOUSEEVENTF_RIGHTDOWN
                                                          : 0;
            FCN_INPUT_INFO records[2] = {Record(info, kMoveAbsolute, true),
                                         Record(info, down | MOUSEEVENTF_ABSOLUTE, true)};
            Send(records, 2);
        }
        // Cleared even when nothing was pressed, so each hand-over is handled once.
        m_mainManager.SetChangedPushIDInfo(false);
        return;
    }
    // From OnEvent this is only reached with kMoveAbsolute: one absolute move to the pen's point.
    FCN_INPUT_INFO record = Record(info, info.ullEventCode, true);
    Send(&record, 1);
}

void CFCNTranslater::SetTimer(tag_PEN_INFO info, int kind, int milliseconds)
{
    // Only kind 0 arms a timer, so the kind 1 call from OnTimeOutToHovering leaves the pen without
    // a timer until its next event.
    if (kind == 0)
        SetTimer(info, milliseconds);
}

void CFCNTranslater::SetTimer(tag_PEN_INFO info, int milliseconds)
{
    // Keyed by the low 16 bits of the pen key, which is the pen id. An existing entry is reused
    // and its timer killed before re-arming, so each pen id has at most one pending timer.
    const uint16_t penId = static_cast<uint16_t>(info.llPenKey & 0xFFFF);
    TIMEOUT_INFO*& entry = m_timers[penId];
    if (entry) {
        KillTimerFCNMac(m_pMacInstance, entry->pTimer);
        entry->pTimer = nullptr;
    } else {
        entry = new TIMEOUT_INFO;
    }
    entry->info = info;
    entry->pTranslater = this;
    entry->pMacInstance = m_pMacInstance;
    // The entry pointer is the context the callback later receives.
    entry->pTimer = SetTimerFCNMac(m_pMacInstance, milliseconds, entry);
}

void CFCNTranslater::TimeOutFuncMac(void* context)
{
    CStLock lock(&gSYNCRO_FCN_TRANSLATER, true);
    // Matching by pointer against the live set means an entry of a destroyed translater is never
    // dereferenced.
    for (CFCNTranslater* translater : LiveTranslaters()) {
        for (auto& [id, entry] : translater->m_timers) {
            if (entry != context)
                continue;
            // A firing whose entry was re-armed or stopped meanwhile is stale.
            if (!entry->pTimer || IsTimerPendingFCNMac(translater->m_pMacInstance, entry->pTimer))
                return;
            // The pen counts as released in its hover manager. The fired timer is then killed and
            // nulled, so a repeat firing takes the stale path.
            translater->OnTimeOutToHovering(entry->info, 1);
            KillTimerFCNMac(translater->m_pMacInstance, entry->pTimer);
            entry->pTimer = nullptr;
            return;
        }
    }
}

void CFCNTranslater::OnTimeOutToHovering(tag_PEN_INFO info, int kind)
{
    const uint64_t key = static_cast<uint64_t>(info.llPenKey);
    CPriorityManager* manager = SelectPriorityManager(static_cast<unsigned long>(key), kind);
    if (!manager)
        return;
    // A hover time-out counts as a button release for the chosen manager.
    manager->OnButtonUp(key);
    if (g_pFWLog)
        g_pFWLog->outA("OnTimeOutToHovering Device %d ID 0x%08x FoucusID 0x%08x", kind,
                       static_cast<unsigned int>(key), static_cast<unsigned int>(manager->GetFocusID()));
    SetTimer(info, kind, kHoverTimeoutMs);
}

void CFCNTranslater::OnErrorEvent(int projectorId, int code) { OnErrorEventCore(projectorId, code); }

void CFCNTranslater::OnErrorEventCore(int projectorId, int code)
{
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"%ls. %ld. PrjID[%d] nErrorCode[%d]",
                                  LOG_AT(L"CFCNTranslater::OnErrorEventCore"), projectorId, code);
    if (m_pMacInstance) {
        // The injection state is shared with the other clients' OnEvent.
        CStLock lock(&gSYNCRO_FCN_TRANSLATER, true);
        ClearEventFCNMac(m_pMacInstance);
    }
    // The owner hears the code only when both the callback and the manager pointer were set.
    if (m_pCallback && m_pProjectorManager)
        m_pCallback(m_pProjectorManager, projectorId, code);
}

int CFCNTranslater::StartTimerThread()
{
    if (m_pMacInstance) {
        // The button-swap setting is read once per start.
        m_nSwapButtons.store(NeedsSwapMouseButtonFCNMac(m_pMacInstance));
        SetTimerCallbackFCNMac(m_pMacInstance, &CFCNTranslater::TimeOutFuncMac);
        StartFCNMac(m_pMacInstance);
    }
    // Returns 0 even when there is no injection object.
    return 0;
}

int CFCNTranslater::StopTimerThread()
{
    {
        CStLock lock(&gSYNCRO_FCN_TRANSLATER, true);
        // Done under the mutex, so a callback waiting for it then finds an empty map and returns
        // without touching a freed entry.
        for (auto& [id, entry] : m_timers) {
            KillTimerFCNMac(m_pMacInstance, entry->pTimer);
            delete entry;
        }
        m_timers.clear();
        if (m_pMacInstance)
            ClearEventFCNMac(m_pMacInstance);
    }
    // Outside the mutex: the timer thread may be waiting for it in a callback.
    if (m_pMacInstance)
        StopFCNMac(m_pMacInstance);
    return 0;
}

const TIMEOUT_INFO* CFCNTranslater::TimerEntryForTesting(uint16_t penId) const
{
    // Null when the pen id has no entry.
    auto found = m_timers.find(penId);
    return found == m_timers.end() ? nullptr : found->second;
}
