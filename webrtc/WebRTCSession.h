#pragma once
// One offer's media session: the capture pipeline (screen to VP8, sound to
// Opus) feeding one webrtcbin, its offer and the answer it is started with.
// Made, started and dropped by the library's entry points, which are
// serialised; errors go to the library's report function.
#include <gst/gst.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "webrtc/WebRTCManager.h"

namespace lumora::webrtc {

// Posts an error to the library's thread (code, detail, text).
using ErrorReporter = std::function<void(int32_t, int32_t, const std::string&)>;

struct OfferSettings {
    std::string displayName;   // X display for the screen source
    bool hasRectangle = false; // else the whole screen
    int startX = 0, startY = 0, endX = 0, endY = 0; // inclusive
    int width = 0, height = 0;                      // 0 keeps the source size
    int bandwidthKbit = -1;
    bool audioEnabled = true;
    bool favourQuality = false;
    std::string audioDevice;   // pulse source name
    std::string localAddress;  // the only address ICE gathers on
};

class Session {
public:
    Session(GMainContext* context, ErrorReporter reporter);
    ~Session(); // tears the pipeline down
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Builds and plays the pipeline, waits (bounded by startTimeoutMs) for the
    // offer to be set and then (bounded by gatherTimeoutMs) for its candidates
    // to be gathered. 0 and the SDP text, or a kWebRTCResult value.
    int32_t CreateOffer(const OfferSettings& settings, int startTimeoutMs, int gatherTimeoutMs, std::string& sdp);
    // Sets the answer; 0 or a kWebRTCResult value. Sound flows from a
    // successful answer on while it is enabled.
    int32_t Start(const std::string& answer);
    void SetAudioEnabled(bool enabled);

private:
    static void OnNegotiationNeeded(GstElement* webrtc, gpointer self);
    static void OnOfferCreated(GstPromise* promise, gpointer self);
    static void OnLocalSet(GstPromise* promise, gpointer self);
    static void OnGatheringState(GstElement* webrtc, GParamSpec*, gpointer self);
    static void OnIceState(GstElement* webrtc, GParamSpec*, gpointer self);
    static void OnConnectionState(GstElement* webrtc, GParamSpec*, gpointer self);
    static gboolean OnBusMessage(GstBus* bus, GstMessage* message, gpointer reporter);

    bool Build(const OfferSettings& settings);
    void Fail(const char* what);
    void Teardown();
    void UpdateValve();

    GMainContext* m_context;
    ErrorReporter m_reporter;
    GstElement* m_pipeline = nullptr;
    GstElement* m_webrtc = nullptr;
    GstElement* m_valve = nullptr;
    GSource* m_busWatch = nullptr;
    // Set by the serialised entry points only.
    bool m_audioWanted = false;
    bool m_answered = false;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_offerRequested = false;
    bool m_localSet = false;
    bool m_gathered = false;
    bool m_failed = false;
};

} // namespace lumora::webrtc
