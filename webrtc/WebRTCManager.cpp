// The library's seven entry points over one media session at a time. The
// library runs its own GLib main loop on a thread of its own: bus messages
// and every error report reach the caller's callback there, and Uninit joins
// it, so no callback arrives after Uninit returns. The entry points are
// serialised by one lock.
#include "webrtc/WebRTCManager.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "AudioDriver/AudioDeviceConstants.h"
#include "Platform/Display/X11Monitors.h"
#include "webrtc/WebRTCSession.h"

#define WEBRTC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using lumora::webrtc::OfferSettings;
using lumora::webrtc::Session;

// Starting the pipeline (screen and sound sources, encoders, the DTLS
// certificate) until webrtcbin asks for the offer takes seconds on a loaded
// machine, the first offer of a process most; ICE gathering then has five.
constexpr int kStartTimeoutMs = 30000;
constexpr int kGatherTimeoutMs = 5000;

struct Library {
    std::mutex calls; // one entry point at a time
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    std::unique_ptr<Session> session;
    // The latest SetAudioEnabled since Init. The caller reads the flag an
    // offer carries before the offer takes this lock, so a switch made in
    // between is newer than that flag and an offer made after it keeps it.
    std::optional<bool> audioSwitch;
    int32_t displayId = -1;

    std::mutex callbackMutex; // read by the threads that report
    WEBRTC_CALLBACK callback = nullptr;
    void* callbackContext = nullptr;

    // Shuts down what Uninit was not called for, at the process's end.
    ~Library() { Shutdown(); }

    void Shutdown()
    {
        session.reset();
        if (!loop)
            return;
        // Quit from inside the loop: a quit before the loop runs would be lost.
        g_main_context_invoke(
            context,
            [](gpointer data) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(data));
                return G_SOURCE_REMOVE;
            },
            loop);
        if (thread.joinable())
            thread.join();
        g_main_loop_unref(loop);
        loop = nullptr;
        // Reports queued but never run are freed with the context.
        g_main_context_unref(context);
        context = nullptr;
    }
};

Library& TheLibrary()
{
    static Library library;
    return library;
}

struct Report {
    WEBRTC_CALLBACK callback;
    void* context;
    _WEBRTC_INFO_CALLBACK info;
};

// Runs on the library's thread (or at once when called there).
void PostError(int32_t error, int32_t detail, const std::string& text)
{
    Library& library = TheLibrary();
    auto* report = new Report{};
    {
        std::lock_guard<std::mutex> lock(library.callbackMutex);
        report->callback = library.callback;
        report->context = library.callbackContext;
    }
    report->info.nError = error;
    report->info.nDetail = detail;
    std::strncpy(report->info.szText, text.c_str(), sizeof report->info.szText - 1);
    if (!report->callback || !library.context) {
        delete report;
        return;
    }
    g_main_context_invoke_full(
        library.context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* r = static_cast<Report*>(data);
            r->callback(r->context, &r->info);
            return G_SOURCE_REMOVE;
        },
        report, [](gpointer data) { delete static_cast<Report*>(data); });
}

// The local address of a UDP socket connected toward the projector (nothing
// is sent): the one address on the interface that reaches it.
bool LocalAddressToward(const char* projector, std::string& local)
{
    if (!projector || !*projector)
        return false;
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(projector, "9", &hints, &found) != 0 || !found)
        return false;
    bool ok = false;
    const int fd = socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) == 0) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        char text[INET6_ADDRSTRLEN] = {};
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            getnameinfo(reinterpret_cast<sockaddr*>(&address), length, text, sizeof text, nullptr, 0,
                        NI_NUMERICHOST) == 0) {
            local = text;
            ok = true;
        }
    }
    if (fd >= 0)
        close(fd);
    freeaddrinfo(found);
    return ok;
}

// The rectangle of the display id on the X display; false for the whole
// screen (no display, or an id it does not list).
bool DisplayRectangle(const std::string& displayName, int32_t displayId, OfferSettings& settings)
{
    ::Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display)
        return false;
    bool found = false;
    for (const auto& monitor : lumora::platform::x11::ReadMonitorList(display)) {
        if (static_cast<int32_t>(monitor.id) != displayId || monitor.width <= 0 || monitor.height <= 0)
            continue;
        settings.startX = monitor.x;
        settings.startY = monitor.y;
        settings.endX = monitor.x + monitor.width - 1;
        settings.endY = monitor.y + monitor.height - 1;
        found = true;
        break;
    }
    XCloseDisplay(display);
    return found;
}

void StopSession(Library& library) { library.session.reset(); }

} // namespace

WEBRTC_EXPORT int32_t WebRTC_Init(_WEBRTC_INFO_INIT* info)
{
    Library& library = TheLibrary();
    std::lock_guard<std::mutex> calls(library.calls);
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return kWebRTCResultPipeline;
    {
        std::lock_guard<std::mutex> lock(library.callbackMutex);
        library.callback = info ? info->pCallback : nullptr;
        library.callbackContext = info ? info->pContext : nullptr;
    }
    if (library.loop)
        return 0;
    library.context = g_main_context_new();
    library.loop = g_main_loop_new(library.context, FALSE);
    library.thread = std::thread([context = library.context, loop = library.loop] {
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
    return 0;
}

WEBRTC_EXPORT int32_t WebRTC_Uninit()
{
    Library& library = TheLibrary();
    std::lock_guard<std::mutex> calls(library.calls);
    library.Shutdown();
    // Switches made while the library is shut never reach it, so one kept
    // from before would be stale: the next offer's own flag, read after
    // them, holds until the next switch.
    library.audioSwitch.reset();
    std::lock_guard<std::mutex> lock(library.callbackMutex);
    library.callback = nullptr;
    library.callbackContext = nullptr;
    return 0;
}

WEBRTC_EXPORT int32_t WebRTC_CreateOfferSDP(_WEBRTC_INFO_CREATE_OFFER_SDP_MAC* info)
{
    Library& library = TheLibrary();
    std::lock_guard<std::mutex> calls(library.calls);
    if (!library.loop)
        return kWebRTCResultNotInitialised;
    if (!info)
        return kWebRTCResultBadArgument;
    StopSession(library);

    OfferSettings settings;
    if (!LocalAddressToward(info->pszProjectorIPAddr, settings.localAddress))
        return kWebRTCResultBadArgument;
    const char* display = std::getenv("DISPLAY");
    settings.displayName = display ? display : "";
    settings.hasRectangle = DisplayRectangle(settings.displayName, info->nDisplayID, settings);
    settings.width = info->nWidth > 0 ? info->nWidth : 0;
    settings.height = info->nHeight > 0 ? info->nHeight : 0;
    settings.bandwidthKbit = info->nBandwidth;
    settings.audioEnabled = library.audioSwitch.value_or(info->bAudioEnabled != 0);
    settings.favourQuality = info->nPerformance == 1;
    settings.audioDevice = std::string(kDevice_UID) + ".monitor";
    // The partition and the scale factor change nothing in the stream.
    g_message("WebRTCManager: offer %dx%d, %d kbit/s, audio %d, partition %d, scale %d, display %d",
              settings.width, settings.height, settings.bandwidthKbit, settings.audioEnabled ? 1 : 0,
              info->nPicturePartition, info->nScaleFactor, info->nDisplayID);

    auto session = std::make_unique<Session>(library.context, PostError);
    std::string sdp;
    const int32_t result = session->CreateOffer(settings, kStartTimeoutMs, kGatherTimeoutMs, sdp);
    if (result != 0)
        return result;
    if (sdp.size() >= sizeof info->szOfferSDP)
        return kWebRTCResultTooLong; // the session goes with its pointer
    std::memcpy(info->szOfferSDP, sdp.c_str(), sdp.size() + 1);
    library.session = std::move(session);
    return 0;
}

WEBRTC_EXPORT int32_t WebRTC_Start(_WEBRTC_INFO_START_MAC* info)
{
    Library& library = TheLibrary();
    std::lock_guard<std::mutex> calls(library.calls);
    if (!library.loop)
        return kWebRTCResultNotInitialised;
    if (!info || !info->pszAnswerSDP)
        return kWebRTCResultBadArgument;
    if (!library.session)
        return kWebRTCResultNoSession;
    return library.session->Start(info->pszAnswerSDP);
}

WEBRTC_EXPORT int32_t WebRTC_Stop()
{
    Library& library = TheLibrary();
    std::lock_guard<std::mutex> calls(library.calls);
    StopSession(library);
    return 0;
}

WEBRTC_EXPORT int32_t WebRTC_SetUseDisplayID(int32_t displayID)
{
    Library& library = TheLibrary();
    std::lock_guard<std::mutex> calls(library.calls);
    library.displayId = displayID;
    return 0;
}

WEBRTC_EXPORT int32_t WebRTC_SetAudioEnabled(bool enabled)
{
    Library& library = TheLibrary();
    std::lock_guard<std::mutex> calls(library.calls);
    library.audioSwitch = enabled;
    if (library.session)
        library.session->SetAudioEnabled(enabled);
    return 0;
}
