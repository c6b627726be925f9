// A fake engine library: exports the QuorvUtils_ entry points and records
// what it is given. Built in variants: without QuorvUtils_StopSearch
// (FAKE_ENGINE_WITHOUT_STOP_SEARCH) and as a decoy whose Initialize answers
// 777 (FAKE_ENGINE_DECOY).
#include <cstdlib>
#include <cwchar>
#include <map>
#include <mutex>
#include <thread>

#include "FakeEngineControl.h"

using lumora::test::FakeEngineCall;

namespace {

// Holds all the fake's state. The extern "C" entry points record calls into it, and the
// test-facing methods fire the stored listeners. Every access goes through the one mutex.
class FakeEngine final : public lumora::test::FakeEngineControl {
public:
    // The mutex is recursive so that a listener fired under the lock can call an entry point, such
    // as QuorvUtils_DeletePjInfo, on the same thread without deadlocking.
    std::recursive_mutex mutex;
    std::vector<FakeEngineCall> recorded;
    // Return codes that tests set per call name; a name with no entry answers 0.
    std::map<std::string, int> results;
    // The value GetWLANPowerStatus reports, and only when that call's result is 0.
    int wlanStatus = 3;
    callbackSearchEnd searchEndSlot = nullptr;
    callbackSearchPjInfo searchPjInfoSlot = nullptr;
    callbackConnectConnected connectedSlot = nullptr;
    callbackConnectFailed failedSlot = nullptr;
    callbackConnectDisconnected disconnectedSlot = nullptr;
    callbackConnectMultiClientConnected multiClientSlot = nullptr;
    callbackConnectBecomeClientMode becomeClientSlot = nullptr;
    callbackNotifySuspendOS suspendSlot = nullptr;
    // Projector records allocated by reportProjector, keyed by id and owned by the engine. They
    // are freed by DeletePjInfo, by freeKept, by reset and by Uninitialize.
    std::map<int, _PjInfo*> kept;

    int result(const std::string& name)
    {
        auto found = results.find(name);
        return found == results.end() ? 0 : found->second;
    }
    void record(FakeEngineCall call) { recorded.push_back(std::move(call)); }
    // A null text is recorded as an empty string with 0 units, so null and "" look the same.
    // textUnits counts wchar_t units, not characters.
    static void addText(FakeEngineCall& call, const wchar_t* text)
    {
        call.texts.emplace_back(text ? text : L"");
        call.textUnits.push_back(text ? std::wcslen(text) : 0);
    }

    void freeKept()
    {
        for (auto& [id, record] : kept)
            std::free(record);
        kept.clear();
    }

    // Restores every field to its starting value, freeing the kept records as well, so one test's
    // listeners and results never reach the next.
    void reset() override
    {
        std::lock_guard lock(mutex);
        recorded.clear();
        results.clear();
        wlanStatus = 3;
        searchEndSlot = nullptr;
        searchPjInfoSlot = nullptr;
        connectedSlot = nullptr;
        failedSlot = nullptr;
        disconnectedSlot = nullptr;
        multiClientSlot = nullptr;
        becomeClientSlot = nullptr;
        suspendSlot = nullptr;
        freeKept();
    }
    void clearCalls() override
    {
        std::lock_guard lock(mutex);
        recorded.clear();
    }
    void setResult(const std::string& name, int value) override
    {
        std::lock_guard lock(mutex);
        results[name] = value;
    }
    void setWlanStatus(int status) override
    {
        std::lock_guard lock(mutex);
        wlanStatus = status;
    }
    // Returns a copy taken under the lock, so the caller can inspect it while engine threads keep
    // recording.
    std::vector<FakeEngineCall> calls() override
    {
        std::lock_guard lock(mutex);
        return recorded;
    }
    std::vector<std::string> callNames() override
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> names;
        for (const auto& call : recorded)
            names.push_back(call.name);
        return names;
    }
    bool searchListenersSet() override
    {
        std::lock_guard lock(mutex);
        // Both search listeners must be set; a listener registered with either one null counts as
        // not set.
        return searchEndSlot && searchPjInfoSlot;
    }
    bool connectListenersSet() override
    {
        std::lock_guard lock(mutex);
        return connectedSlot && failedSlot && disconnectedSlot && multiClientSlot && becomeClientSlot && suspendSlot;
    }
    size_t keptRecords() override
    {
        std::lock_guard lock(mutex);
        return kept.size();
    }

    // Runs the work on a new thread that holds the mutex, and joins it. Listeners therefore fire
    // on a thread other than the test's. A Clear*Listener called meanwhile waits until the
    // listener returns.
    template<class F>
    bool onEngineThread(F work)
    {
        bool called = false;
        std::thread thread([&] {
            std::lock_guard lock(mutex);
            called = work();
        });
        thread.join();
        return called;
    }

    // Allocates a zeroed record only on the first report of an id, so reporting the same id again
    // hands the listener the same pointer. With no listener set, it returns false but still keeps
    // the record.
    bool reportProjector(const _PjInfo& report) override
    {
        return onEngineThread([&] {
            _PjInfo*& record = kept[report.id];
            if (!record)
                record = static_cast<_PjInfo*>(std::calloc(1, sizeof(_PjInfo)));
            *record = report; // overwritten in place when found again
            if (!searchPjInfoSlot)
                return false;
            searchPjInfoSlot(record);
            return true;
        });
    }
    bool searchEnd(int value) override
    {
        // The comma expression calls the slot and then yields true; when the slot is null, &&
        // skips the call and the result is false.
        return onEngineThread([&] { return searchEndSlot && (searchEndSlot(value), true); });
    }
    bool connected() override { return onEngineThread([&] { return connectedSlot && (connectedSlot(), true); }); }
    bool connectFailed(int reason, int errorCode) override
    {
        return onEngineThread([&] { return failedSlot && (failedSlot(reason, errorCode), true); });
    }
    bool disconnected(int reason) override
    {
        return onEngineThread([&] { return disconnectedSlot && (disconnectedSlot(reason), true); });
    }
    bool multiClientConnected() override
    {
        return onEngineThread([&] { return multiClientSlot && (multiClientSlot(), true); });
    }
    bool becomeClientMode() override
    {
        return onEngineThread([&] { return becomeClientSlot && (becomeClientSlot(), true); });
    }
    bool suspendOS() override { return onEngineThread([&] { return suspendSlot && (suspendSlot(), true); }); }
    // Holds the lock while the work runs, so a test can make a concurrent Clear*Listener wait for
    // it.
    void holdListeners(const std::function<void()>& work) override
    {
        onEngineThread([&] {
            work();
            return true;
        });
    }
};

// A function-local static: one engine per loaded copy of the library, built on first use.
FakeEngine& Engine()
{
    static FakeEngine engine;
    return engine;
}

// Records the name and its integer arguments, leaves the other fields empty, and returns the
// configured result.
int Simple(const char* name, std::vector<int> values = {})
{
    auto& engine = Engine();
    std::lock_guard lock(engine.mutex);
    engine.record({name, std::move(values), {}, {}, {}, {}, {}});
    return engine.result(name);
}

} // namespace

extern "C" QUORVUTILS_API lumora::test::FakeEngineControl* FakeEngine_Control() { return &Engine(); }

extern "C" {

// Records the three texts in argument order. The decoy build returns 777 whatever result the test
// has set.
int QuorvUtils_Initialize(const wchar_t* settingsPath, const wchar_t* mutexName, const wchar_t* localeName)
{
    auto& engine = Engine();
    std::lock_guard lock(engine.mutex);
    FakeEngineCall call{"Initialize", {}, {}, {}, {}, {}, {}};
    FakeEngine::addText(call, settingsPath);
    FakeEngine::addText(call, mutexName);
    FakeEngine::addText(call, localeName);
    engine.record(std::move(call));
#ifdef FAKE_ENGINE_DECOY
    return 777;
#else
    return engine.result("Initialize");
#endif
}

// Frees the kept records before recording the call, so pointers passed earlier to listeners are
// invalid afterwards. It always returns 0, ignoring any set result.
int QuorvUtils_Uninitialize(void)
{
    auto& engine = Engine();
    std::lock_guard lock(engine.mutex);
    engine.freeKept();
    engine.record({"Uninitialize", {}, {}, {}, {}, {}, {}});
    return 0;
}

// Null listeners are stored as given; searchListenersSet then answers false.
void QuorvUtils_SetSearchEventListener(callbackSearchEnd searchEnd, callbackSearchPjInfo searchPjInfo)
{
    auto& engine = Engine();
    std::lock_guard lock(engine.mutex);
    engine.searchEndSlot = searchEnd;
    engine.searchPjInfoSlot = searchPjInfo;
    engine.record({"SetSearchEventListener", {}, {}, {}, {}, {}, {}});
}

void QuorvUtils_ClearSearchEventListener(void)
{
    auto& engine = Engine();
    std::lock_guard lock(engine.mutex); // waits for a listener call that runs
    engine.searchEndSlot = nullptr;
    engine.searchPjInfoSlot = nullptr;
    engine.record({"ClearSearchEventListener", {}, {}, {}, {}, {}, {}});
}

void QuorvUtils_SetConnectEventListener(callbackConnectConnected connected, callbackConnectFailed failed,
                                        callbackConnectDisconnected disconnected,
                                        callbackConnectMultiClientConnected multiClientConnected,
                                        callbackConnectBecomeClientMode becomeClientMode, callbackNotifySuspendOS suspendOS)
{
    auto& engine = Engine();
    std::lock_guard lock(engine.mutex);
    engine.connectedSlot = connected;
    engine.failedSlot = failed;
    engine.disconnectedSlot = disconnected;
    engine.multiClientSlot = multiClientConnected;
    engine.becomeClientSlot = becomeClientMode;
    engine.suspendSlot = suspendOS;
    engine.record({"SetConnectEventListener", {}, {}, {}, {}, {}, {}});
}

void QuorvUtils_ClearConnectEventListener(void)
{
    auto& engine = Engine();
    std::lock_guard lock(engine.mutex);
    engine.connectedSlot = nullptr;
    engine.failedSlot = nullptr;
    engine.disconnectedSlot = nullptr;
    engine.multiClientSlot = nullptr;
    engine.becomeClientSlot = nullptr;
    engine.suspendSlot = nullptr;
    engine.record({"ClearConnectEventListener", {}, {}, {}, {}, {}, {}});
}

void QuorvUtils_UI_TRACE(const wchar_t* text)
{
    auto& engine = Engine();
    std::lock_guard lock(engine.mutex);
    FakeEngineCall call{"UI_TRACE", {}, {}, {}, {}, {}, {}};
    FakeEngine::addText(call, text);
    engine.record(std::move(call));
}

// The bool is recorded as 1 or 0.
int QuorvUtils_StartAutoSearch(bool onlyManualSearch) { return Simple("StartAutoSearch", {onlyManualSearch ? 1 : 0}); }

int QuorvUtils_StartManualSearch(const wchar_t* ipAddress)
{
    auto& engine = Engine();
    std::lock_guard lock(engine.mutex);
    FakeEngineCall call{"StartManualSearch", {}, {}, {}, {}, {}, {}};
    FakeEngine::addText(call, ipAddress);
    engine.record(std::move(call));
    return engine.result("StartManualSearch");
}

#ifndef FAKE_ENGINE_WITHOUT_STOP_SEARCH
int QuorvUtils_StopSearch(void) { return Simple("StopSearch"); }
#endif

// Records the id, or -1 for a null pointer. It returns -1 when the pointer is null or the id is
// not kept. Otherwise it frees the kept record for that id, which need not be the pointer it was
// passed.
int QuorvUtils_DeletePjInfo(_PjInfo* pjInfo)
{
    auto& engine = Engine();
    std::lock_guard lock(engine.mutex);
    engine.record({"DeletePjInfo", {pjInfo ? pjInfo->id : -1}, {}, {}, {}, {}, {}});
    if (!pjInfo)
        return -1;
    auto found = engine.kept.find(pjInfo->id);
    if (found == engine.kept.end())
        return -1;
    std::free(found->second);
    engine.kept.erase(found);
    return 0;
}

int QuorvUtils_StartConnectPreSearch(_PjInfo* pjInfo, _ConnectPreSearchInfo* preSearchInfo)
{
    auto& engine = Engine();
    std::lock_guard lock(engine.mutex);
    // Both structs are copied into the record by value, so the record stays valid after the
    // caller's memory is gone.
    engine.record({"StartConnectPreSearch", {}, {}, {}, *pjInfo, {}, *preSearchInfo});
    return engine.result("StartConnectPreSearch");
}

int QuorvUtils_StartConnect(_PjInfo* pjInfo, _ConnectInfo* connectInfo)
{
    auto& engine = Engine();
    std::lock_guard lock(engine.mutex);
    engine.record({"StartConnect", {}, {}, {}, *pjInfo, *connectInfo, {}});
    return engine.result("StartConnect");
}

int QuorvUtils_StartDisconnect(void) { return Simple("StartDisconnect"); }
// The result is discarded because the entry point returns void.
void QuorvUtils_DisconnectWLAN(void) { Simple("DisconnectWLAN"); }
// The two texts are ignored and not recorded.
int QuorvUtils_IsNeedFirewallSetting(const wchar_t*, const wchar_t*) { return Simple("IsNeedFirewallSetting"); }
int QuorvUtils_SetFirewallSetting(const wchar_t*, const wchar_t*) { return Simple("SetFirewallSetting"); }
int QuorvUtils_RecovaryFirewallSetting(int value) { return Simple("RecovaryFirewallSetting", {value}); }
int QuorvUtils_SetProjectionStatus(int status) { return Simple("SetProjectionStatus", {status}); }
int QuorvUtils_SetUseInteractivePen(int on) { return Simple("SetUseInteractivePen", {on}); }
int QuorvUtils_SetUseWebRTC(int on) { return Simple("SetUseWebRTC", {on}); }
int QuorvUtils_SetAudioTransfer(int on) { return Simple("SetAudioTransfer", {on}); }
int QuorvUtils_SetProjectionBand(int band) { return Simple("SetProjectionBand", {band}); }
int QuorvUtils_SetImageMode(int mode) { return Simple("SetImageMode", {mode}); }
int QuorvUtils_SetEncryption(int on) { return Simple("SetEncryption", {on}); }
int QuorvUtils_SetScreenSharingOnConnect(int on) { return Simple("SetScreenSharingOnConnect", {on}); }

// *status is written only when the result is 0. For example, setResult("GetWLANPowerStatus", 2)
// returns 2 and leaves *status untouched, while the default 0 writes wlanStatus, which is 3 unless
// changed.
int QuorvUtils_GetWLANPowerStatus(int kind, int* status)
{
    auto& engine = Engine();
    std::lock_guard lock(engine.mutex);
    engine.record({"GetWLANPowerStatus", {kind}, {}, {}, {}, {}, {}});
    const int value = engine.result("GetWLANPowerStatus");
    if (value == 0)
        *status = engine.wlanStatus;
    return value;
}

} // extern "C"

// Defined after the extern "C" block closes, so unlike the other entry points it has C++ linkage.
void QuorvUtils_TakeProjectAuthority() { Simple("TakeProjectAuthority"); }
