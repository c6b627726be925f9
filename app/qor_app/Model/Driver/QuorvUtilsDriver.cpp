#include "app/qor_app/Model/Driver/QuorvUtilsDriver.h"

#include <QCoreApplication>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <mutex>

#include "Platform/Bundle/Bundle.h"
#include "app/qor_app/Utility/UiHandoff.h"
#include "app/qor_app/Utility/wchar_utils.h"

namespace lumora::app {

QuorvUtilsDriverInterface::~QuorvUtilsDriverInterface() = default;

namespace {

enum Slot : size_t {
    kSearchEnd, kSearchPjInfo, kConnected, kConnectFailed, kDisconnected, kMultiClientConnected, kBecomeClientMode,
    kSuspendOS, kSlotCount
};
constexpr std::array<const char*, kSlotCount> kSlotNames{"callbackSearchEnd", "callbackSearchPjInfo",
    "callbackConnectConnected", "callbackConnectFailed", "callbackConnectDisconnected",
    "callbackConnectMultiClientConnected", "callbackConnectBecomeClientMode", "callbackNotifySuspendOS"};

std::mutex g_contentsMutex;
std::optional<std::string> g_contentsForTesting;

// ---- An exit while the engine runs.
//
// The engine library is never closed, and its threads run from
// QuorvUtils_Initialize to QuorvUtils_Uninitialize. An exit() in between (a
// toolkit or library that ends the process when its display goes away)
// would run the engine's static destructors under those threads. The
// process then ends at once instead, with status 1: its last handler is
// registered after the engine's static objects exist, so it runs before any
// of their destructors. Process-wide, as exit() is; only the runner asks
// for it.
constexpr int kExitStatusEngineRunning = 1;
std::atomic<bool> g_engineRunning{false};

void EndBeforeTheEnginesDestructors()
{
    if (!g_engineRunning.load())
        return;
    std::fputs("lumora: the process ends while the engine runs: it ends at once, without static destructors\n",
               stderr);
    std::fflush(nullptr);
    std::_Exit(kExitStatusEngineRunning);
}

std::atomic<bool> g_endAtOnceWanted{false};

void GuardExitWhileTheEngineRuns()
{
    if (!g_endAtOnceWanted.load())
        return;
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(&EndBeforeTheEnginesDestructors); });
}

} // namespace

// One engine listener: the application function it delivers to, on the UI
// thread, while it is open.
class ListenerHandle {
public:
    ListenerHandle(Slot slot, Logger logger) : slot(slot), logger(std::move(logger)) {}

    const Slot slot;
    const Logger logger;
    std::atomic<bool> open{true};
    SearchEndFunction searchEnd;
    SearchPjInfoFunction searchPjInfo;
    NotifyFunction notify;
    ConnectFailedFunction connectFailed;
    DisconnectedFunction disconnected;
};

namespace {

// The handle each engine slot delivers to. The engine's slots are
// process-wide, so the binding is too; engine threads read it.
std::mutex g_bindingMutex;
std::array<std::shared_ptr<ListenerHandle>, kSlotCount> g_bindings;

void Bind(const std::shared_ptr<ListenerHandle>& handle)
{
    std::lock_guard lock(g_bindingMutex);
    g_bindings[handle->slot] = handle;
}

void Unbind(const std::shared_ptr<ListenerHandle>& handle)
{
    std::lock_guard lock(g_bindingMutex);
    if (g_bindings[handle->slot] == handle)
        g_bindings[handle->slot].reset();
}

std::shared_ptr<ListenerHandle> Bound(Slot slot)
{
    std::lock_guard lock(g_bindingMutex);
    return g_bindings[slot];
}

// A delivery on its way to the UI thread. The UI hand-over's mailbox (not a
// functor posted through Qt's queue) carries it, in call order, so the
// sanitizer sees the hand-over.
struct PendingDelivery {
    std::shared_ptr<ListenerHandle> handle;
    std::string arguments;
    std::function<void(ListenerHandle&)> call;
};

// Runs on the UI thread. The delivery's top frame catches what the
// application function throws (a value outside its set, for example): it
// is logged with the delivery, and the process goes on.
void RunDelivery(const PendingDelivery& delivery)
{
    ListenerHandle& handle = *delivery.handle;
    if (!handle.open.load())
        return; // posted before the clear returned: dropped
    try {
        delivery.call(handle);
    } catch (const std::exception& error) {
        handle.logger.e(std::string("Delivery ") + kSlotNames[handle.slot] + "(" + delivery.arguments + ") failed: " +
                        error.what());
    } catch (...) {
        handle.logger.e(std::string("Delivery ") + kSlotNames[handle.slot] + "(" + delivery.arguments +
                        ") failed with an unknown error");
    }
}

// Runs on the engine thread: queues the call for the UI thread and returns.
void Post(Slot slot, std::string arguments, std::function<void(ListenerHandle&)> call)
{
    std::shared_ptr<ListenerHandle> handle = Bound(slot);
    if (!handle || !QCoreApplication::instance())
        return;
    auto delivery = std::make_shared<PendingDelivery>(
        PendingDelivery{std::move(handle), std::move(arguments), std::move(call)});
    RunOnUiThread([delivery] { RunDelivery(*delivery); });
}

// One C trampoline per slot: the engine calls these on its threads.
void TrampolineSearchEnd(int result)
{
    Post(kSearchEnd, std::to_string(result), [result](ListenerHandle& handle) { handle.searchEnd(result); });
}

void TrampolineSearchPjInfo(_PjInfo* record)
{
    if (!record)
        return;
    // The engine overwrites its record in place and frees it on delete: the
    // delivery carries a copy taken now.
    auto copy = std::make_shared<_PjInfo>(*record);
    Post(kSearchPjInfo, "id " + std::to_string(copy->id),
         [copy](ListenerHandle& handle) { handle.searchPjInfo(copy.get()); });
}

void TrampolineConnected() { Post(kConnected, "", [](ListenerHandle& handle) { handle.notify(); }); }

void TrampolineConnectFailed(int reason, int errorCode)
{
    Post(kConnectFailed, std::to_string(reason) + ", " + std::to_string(errorCode),
         [reason, errorCode](ListenerHandle& handle) { handle.connectFailed(reason, errorCode); });
}

void TrampolineDisconnected(int reason)
{
    Post(kDisconnected, std::to_string(reason), [reason](ListenerHandle& handle) { handle.disconnected(reason); });
}

void TrampolineMultiClientConnected() { Post(kMultiClientConnected, "", [](ListenerHandle& handle) { handle.notify(); }); }
void TrampolineBecomeClientMode() { Post(kBecomeClientMode, "", [](ListenerHandle& handle) { handle.notify(); }); }
void TrampolineSuspendOS() { Post(kSuspendOS, "", [](ListenerHandle& handle) { handle.notify(); }); }

std::shared_ptr<ListenerHandle> MakeHandle(Slot slot, const Logger& logger)
{
    return std::make_shared<ListenerHandle>(slot, logger);
}

} // namespace

std::string QuorvUtilsDriver::EngineLibraryPath()
{
    std::string contents;
    {
        std::lock_guard lock(g_contentsMutex);
        contents = g_contentsForTesting ? *g_contentsForTesting : platform::BundleContentsFolder();
    }
    // Only an absolute path: a relative one would resolve against the
    // working directory, which must never choose the engine.
    if (contents.empty() || contents.front() != '/')
        return {};
    return contents + "/" + kEngineLibraryInContents;
}

void QuorvUtilsDriver::EndAtOnceOnExitWhileRunning() { g_endAtOnceWanted = true; }

void QuorvUtilsDriver::SetBundleContentsFolderForTesting(std::optional<std::string> folder)
{
    std::lock_guard lock(g_contentsMutex);
    g_contentsForTesting = std::move(folder);
}

QuorvUtilsDriver::QuorvUtilsDriver(Logger logger) : m_logger(std::move(logger))
{
    // Made on the UI thread, which receives the deliveries.
    PrepareUiHandoff();
    const std::string path = EngineLibraryPath();
    if (path.empty())
        throw QuorvUtilsLibraryNotFound("the engine library cannot be opened: no application bundle");
    // Never closed: engine threads may run until the process ends.
    m_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        const char* reason = dlerror();
        throw QuorvUtilsLibraryNotFound("the engine library cannot be opened: " + std::string(reason ? reason : path));
    }
    GuardExitWhileTheEngineRuns();
}

QuorvUtilsDriver::~QuorvUtilsDriver()
{
    for (auto* field : {&_callbackSearchEnd, &_callbackSearchPjInfo, &_callbackConnectConnected, &_callbackConnectFailed,
                        &_callbackConnectDisconnected, &_callbackConnectMultiClientConnected,
                        &_callbackConnectBecomeClientMode, &_callbackNotifySuspendOS}) {
        if (*field) {
            (*field)->open = false;
            Unbind(*field);
        }
    }
}

template<class Function>
Function QuorvUtilsDriver::entryPoint(const char* name) const
{
    void* symbol = dlsym(m_library, name);
    if (!symbol)
        throw QuorvUtilsEntryPointMissing(std::string("the engine has no entry point ") + name);
    return reinterpret_cast<Function>(symbol);
}

int QuorvUtilsDriver::initialize(const std::string& localeName)
{
    auto call = entryPoint<QuorvUtils_Initialize_t>("QuorvUtils_Initialize");
    NativeText settingsPath = toNativeWChar(kQuorvUtilsSettingsPath);
    NativeText mutexName = toNativeWChar(kQuorvUtilsMutexName);
    NativeText locale = toNativeWChar(localeName);
    // A failed start may have started threads too: only Uninitialize ends them.
    g_engineRunning = true;
    return call(settingsPath.get(), mutexName.get(), locale.get());
}

int QuorvUtilsDriver::uninitialize()
{
    const int result = entryPoint<QuorvUtils_Uninitialize_t>("QuorvUtils_Uninitialize")();
    g_engineRunning = false;
    return result;
}

void QuorvUtilsDriver::setSearchEventListener(SearchEndFunction callbackSearchEnd,
                                              SearchPjInfoFunction callbackSearchPjInfo)
{
    if (_callbackSearchEnd || _callbackSearchPjInfo)
        throw QuorvUtilsListenerError("the search listeners are already set");
    auto call = entryPoint<QuorvUtils_SetSearchEventListener_t>("QuorvUtils_SetSearchEventListener");
    _callbackSearchEnd = MakeHandle(kSearchEnd, m_logger);
    _callbackSearchEnd->searchEnd = std::move(callbackSearchEnd);
    _callbackSearchPjInfo = MakeHandle(kSearchPjInfo, m_logger);
    _callbackSearchPjInfo->searchPjInfo = std::move(callbackSearchPjInfo);
    Bind(_callbackSearchEnd);
    Bind(_callbackSearchPjInfo);
    call(&TrampolineSearchEnd, &TrampolineSearchPjInfo);
}

void QuorvUtilsDriver::closeHandles(std::initializer_list<std::shared_ptr<ListenerHandle>*> fields, const char* what)
{
    bool allSet = true;
    for (auto* field : fields) {
        if (!*field) {
            allSet = false;
            continue;
        }
        (*field)->open = false;
        Unbind(*field);
        field->reset(); // may be set again by a later initialisation
    }
    if (!allSet)
        throw QuorvUtilsListenerError(std::string("the ") + what + " listeners were not set");
}

void QuorvUtilsDriver::clearSearchEventListener()
{
    // The engine first, so that it calls the listeners no more.
    entryPoint<QuorvUtils_ClearSearchEventListener_t>("QuorvUtils_ClearSearchEventListener")();
    closeHandles({&_callbackSearchEnd, &_callbackSearchPjInfo}, "search");
}

void QuorvUtilsDriver::setConnectEventListener(NotifyFunction callbackConnectConnected,
                                               ConnectFailedFunction callbackConnectFailed,
                                               DisconnectedFunction callbackConnectDisconnected,
                                               NotifyFunction callbackConnectMultiClientConnected,
                                               NotifyFunction callbackConnectBecomeClientMode,
                                               NotifyFunction callbackNotifySuspendOS)
{
    if (_callbackConnectConnected || _callbackConnectFailed || _callbackConnectDisconnected ||
        _callbackConnectMultiClientConnected || _callbackConnectBecomeClientMode || _callbackNotifySuspendOS)
        throw QuorvUtilsListenerError("the connect listeners are already set");
    auto call = entryPoint<QuorvUtils_SetConnectEventListener_t>("QuorvUtils_SetConnectEventListener");
    _callbackConnectConnected = MakeHandle(kConnected, m_logger);
    _callbackConnectConnected->notify = std::move(callbackConnectConnected);
    _callbackConnectFailed = MakeHandle(kConnectFailed, m_logger);
    _callbackConnectFailed->connectFailed = std::move(callbackConnectFailed);
    _callbackConnectDisconnected = MakeHandle(kDisconnected, m_logger);
    _callbackConnectDisconnected->disconnected = std::move(callbackConnectDisconnected);
    _callbackConnectMultiClientConnected = MakeHandle(kMultiClientConnected, m_logger);
    _callbackConnectMultiClientConnected->notify = std::move(callbackConnectMultiClientConnected);
    _callbackConnectBecomeClientMode = MakeHandle(kBecomeClientMode, m_logger);
    _callbackConnectBecomeClientMode->notify = std::move(callbackConnectBecomeClientMode);
    _callbackNotifySuspendOS = MakeHandle(kSuspendOS, m_logger);
    _callbackNotifySuspendOS->notify = std::move(callbackNotifySuspendOS);
    for (auto* field : {&_callbackConnectConnected, &_callbackConnectFailed, &_callbackConnectDisconnected,
                        &_callbackConnectMultiClientConnected, &_callbackConnectBecomeClientMode,
                        &_callbackNotifySuspendOS})
        Bind(*field);
    call(&TrampolineConnected, &TrampolineConnectFailed, &TrampolineDisconnected, &TrampolineMultiClientConnected,
         &TrampolineBecomeClientMode, &TrampolineSuspendOS);
}

void QuorvUtilsDriver::clearConnectEventListener()
{
    entryPoint<QuorvUtils_ClearConnectEventListener_t>("QuorvUtils_ClearConnectEventListener")();
    closeHandles({&_callbackConnectConnected, &_callbackConnectFailed, &_callbackConnectDisconnected,
                  &_callbackConnectMultiClientConnected, &_callbackConnectBecomeClientMode, &_callbackNotifySuspendOS},
                 "connect");
}

int QuorvUtilsDriver::startAutoSearch(bool onlyManualSearch)
{
    return entryPoint<QuorvUtils_StartAutoSearch_t>("QuorvUtils_StartAutoSearch")(onlyManualSearch);
}

int QuorvUtilsDriver::startManualSearch(const std::string& ipAddress)
{
    auto call = entryPoint<QuorvUtils_StartManualSearch_t>("QuorvUtils_StartManualSearch");
    NativeText address = toNativeWChar(ipAddress);
    return call(address.get());
}

int QuorvUtilsDriver::stopSearch() { return entryPoint<QuorvUtils_StopSearch_t>("QuorvUtils_StopSearch")(); }

int QuorvUtilsDriver::deletePjInfo(_PjInfo* record)
{
    if (!record)
        return -1;
    return entryPoint<QuorvUtils_DeletePjInfo_t>("QuorvUtils_DeletePjInfo")(record);
}

int QuorvUtilsDriver::startConnectPreSearch(_PjInfo* pjInfo, _ConnectPreSearchInfo* preSearchInfo)
{
    return entryPoint<QuorvUtils_StartConnectPreSearch_t>("QuorvUtils_StartConnectPreSearch")(pjInfo, preSearchInfo);
}

int QuorvUtilsDriver::startConnect(_PjInfo* pjInfo, _ConnectInfo* connectInfo)
{
    return entryPoint<QuorvUtils_StartConnect_t>("QuorvUtils_StartConnect")(pjInfo, connectInfo);
}

int QuorvUtilsDriver::startDisconnect()
{
    return entryPoint<QuorvUtils_StartDisconnect_t>("QuorvUtils_StartDisconnect")();
}

void QuorvUtilsDriver::disconnectWLAN() { entryPoint<QuorvUtils_DisconnectWLAN_t>("QuorvUtils_DisconnectWLAN")(); }

int QuorvUtilsDriver::callSetter(const char* name, int value) const
{
    return entryPoint<QuorvUtils_IntSetter_t>(name)(value);
}

int QuorvUtilsDriver::setEncryption() { return callSetter("QuorvUtils_SetEncryption", 1); }
int QuorvUtilsDriver::setAudioTransfer() { return callSetter("QuorvUtils_SetAudioTransfer", 1); }
int QuorvUtilsDriver::setUseInteractivePen() { return callSetter("QuorvUtils_SetUseInteractivePen", 1); }
int QuorvUtilsDriver::setScreenSharingOnConnect(bool on)
{
    return callSetter("QuorvUtils_SetScreenSharingOnConnect", on ? 1 : 0);
}
int QuorvUtilsDriver::setProjectionStatus(ProjectionStatus status)
{
    return callSetter("QuorvUtils_SetProjectionStatus", static_cast<int>(status));
}
int QuorvUtilsDriver::setProjectionBand(BandwidthControl band)
{
    return callSetter("QuorvUtils_SetProjectionBand", static_cast<int>(band));
}

int QuorvUtilsDriver::getWLANPowerStatus(int32_t* status)
{
    return entryPoint<QuorvUtils_GetWLANPowerStatus_t>("QuorvUtils_GetWLANPowerStatus")(QU_WLAN_POWER_KIND, status);
}

} // namespace lumora::app
