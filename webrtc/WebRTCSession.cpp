/*
 * Builds a GStreamer pipeline that encodes a screen capture to VP8 and a sound source to Opus,
 * feeds both into one webrtcbin, produces the local SDP offer and later applies the remote answer.
 * CreateOffer plays the pipeline and blocks on m_changed while webrtcbin's signal and promise
 * callbacks, on its own threads, run negotiation-needed, create-offer and set-local-description
 * and report gathering, setting the flags it waits on under m_mutex. Start applies the answer
 * synchronously and, with SetAudioEnabled, decides through UpdateValve whether audio passes. Later
 * errors reach the reporter from state notifications and from a bus watch on the given context.
 */
#include "webrtc/WebRTCSession.h"
#include "webrtc/SdpAnswer.h"

#define GST_USE_UNSTABLE_API
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <chrono>

namespace lumora::webrtc {

namespace {

// Carries its own copy of the reporter, so the bus watch's user data is owned by the GSource and
// freed by its destroy notify rather than tied to the Session.
struct BusData {
    ErrorReporter reporter;
};

// Returns null when the factory is not installed, after logging its name; Build checks all results
// together instead of after each call.
GstElement* Make(const char* factory, const char* name)
{
    GstElement* element = gst_element_factory_make(factory, name);
    if (!element)
        g_warning("WebRTCManager: the element %s is missing", factory);
    return element;
}

} // namespace

Session::Session(GMainContext* context, ErrorReporter reporter) : m_context(context), m_reporter(std::move(reporter))
{
}

Session::~Session() { Teardown(); }

// Each pointer is cleared after release, so a second call, such as from the destructor after a
// failed CreateOffer, does nothing. The bus watch goes first so no further bus message is
// dispatched during shutdown.
void Session::Teardown()
{
    if (m_busWatch) {
        g_source_destroy(m_busWatch);
        g_source_unref(m_busWatch);
        m_busWatch = nullptr;
    }
    if (m_pipeline) {
        // Signal handlers may still run while the elements stop; they only
        // touch this object, which lives until the pipeline is gone.
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        // Removes every handler connected with this pointer as data, after the state change and
        // before the pipeline's last reference goes.
        if (m_webrtc)
            g_signal_handlers_disconnect_by_data(m_webrtc, this);
        gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
    }
    // m_webrtc and m_valve hold references of their own, taken in Build, so they are released
    // separately from the pipeline's.
    if (m_webrtc) {
        gst_object_unref(m_webrtc);
        m_webrtc = nullptr;
    }
    if (m_valve) {
        gst_object_unref(m_valve);
        m_valve = nullptr;
    }
}

// Wakes both waits in CreateOffer, whose predicates accept m_failed as well as progress.
void Session::Fail(const char* what)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failed = true;
    }
    m_changed.notify_all();
    (void)what;
}

// Any false return leaves partly built state in the members for the caller's Teardown.
bool Session::Build(const OfferSettings& s)
{
    m_pipeline = gst_pipeline_new("webrtc-offer");
    m_webrtc = Make("webrtcbin", "webrtc");
    GstElement* screen = Make("ximagesrc", nullptr);
    GstElement* videoQueue = Make("queue", nullptr);
    GstElement* convert = Make("videoconvert", nullptr);
    GstElement* scale = Make("videoscale", nullptr);
    GstElement* videoCaps = Make("capsfilter", nullptr);
    GstElement* vp8 = Make("vp8enc", nullptr);
    GstElement* vp8Pay = Make("rtpvp8pay", nullptr);
    GstElement* sound = Make("pulsesrc", nullptr);
    m_valve = Make("valve", nullptr);
    GstElement* audioQueue = Make("queue", nullptr);
    GstElement* audioConvert = Make("audioconvert", nullptr);
    GstElement* resample = Make("audioresample", nullptr);
    GstElement* opus = Make("opusenc", nullptr);
    GstElement* opusPay = Make("rtpopuspay", nullptr);
    GstElement* all[] = {screen, videoQueue, convert, scale, videoCaps, vp8, vp8Pay,
                         sound, audioQueue, audioConvert, resample, opus, opusPay};
    // One missing element makes the whole pipeline unusable, so all are checked before any
    // property is set.
    bool complete = m_pipeline && m_webrtc && m_valve;
    for (GstElement* element : all)
        complete = complete && element;
    if (!complete) {
        // These elements are still floating and in no bin, so each is sunk before the unref to
        // really drop it.
        for (GstElement* element : all)
            if (element)
                gst_object_unref(gst_object_ref_sink(element));
        return false;
    }
    // Both kept beyond the pipeline's own reference.
    gst_object_ref_sink(m_webrtc);
    gst_object_ref_sink(m_valve);

    // All streams share one transport, so ICE gathers for a single component set.
    gst_util_set_object_arg(G_OBJECT(m_webrtc), "bundle-policy", "max-bundle");
    GstWebRTCICE* ice = nullptr;
    g_object_get(m_webrtc, "ice-agent", &ice, nullptr);
    // Without the ICE agent the address restriction below cannot be applied, so the build fails
    // rather than gathering on every interface.
    if (!ice)
        return false;
    g_object_set(ice, "ice-tcp", FALSE, nullptr);
    gboolean added = FALSE;
    g_signal_emit_by_name(ice, "add-local-ip-address", s.localAddress.c_str(), &added);
    gst_object_unref(ice);
    if (!added)
        return false;

    g_object_set(screen, "display-name", s.displayName.c_str(), "use-damage", FALSE, "show-pointer", TRUE, nullptr);
    // Only with a rectangle are the bounds set; otherwise the source captures the whole screen.
    if (s.hasRectangle)
        g_object_set(screen, "startx", static_cast<guint>(s.startX), "starty", static_cast<guint>(s.startY), "endx",
                     static_cast<guint>(s.endX), "endy", static_cast<guint>(s.endY), nullptr);
    // VP8 carries no colour matrix and receivers decode it as BT.601 with
    // studio range (Y 16-235, chroma 16-240). Left open, the colorimetry
    // would follow the frame size (BT.709 above 576 lines) and videoconvert
    // would encode with that matrix. With bt601 here it converts the
    // screen's RGB with the BT.601 matrix into that range; transfer and
    // primaries stay as captured (its gamma and primaries modes are none).
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "colorimetry", G_TYPE_STRING,
                                        "bt601", nullptr);
    // A zero or negative size leaves that dimension open, so videoscale keeps the captured size;
    // width 1280 with height 0 scales only the width.
    if (s.width > 0)
        gst_caps_set_simple(caps, "width", G_TYPE_INT, s.width, nullptr);
    if (s.height > 0)
        gst_caps_set_simple(caps, "height", G_TYPE_INT, s.height, nullptr);
    g_object_set(videoCaps, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // favourQuality picks cpu-used 2 instead of 8; keyframes come at most every 60 frames.
    g_object_set(vp8, "deadline", static_cast<gint64>(1), "cpu-used", s.favourQuality ? 2 : 8, "keyframe-max-dist",
                 60, nullptr);
    gst_util_set_object_arg(G_OBJECT(vp8), "end-usage", "cbr");
    // bandwidthKbit is multiplied by 1024, so 2000 sets 2048000; the default -1 keeps the
    // encoder's own bitrate.
    if (s.bandwidthKbit > 0)
        g_object_set(vp8, "target-bitrate", s.bandwidthKbit * 1024, nullptr);
    g_object_set(vp8Pay, "pt", 96u, nullptr);

    g_object_set(sound, "device", s.audioDevice.c_str(), nullptr);
    g_object_set(opusPay, "pt", 111u, nullptr);
    // The last element before webrtcbin, closed until the answer is set with
    // sound on: packets made before that are dropped here rather than queued
    // behind the transport, which would send them in one burst once it
    // connects. Caps and the other sticky events still pass, as the offer
    // needs them on every branch.
    gst_util_set_object_arg(G_OBJECT(m_valve), "drop-mode", "forward-sticky-events");
    g_object_set(m_valve, "drop", TRUE, nullptr);
    // Only records the wish; the valve opens in UpdateValve, once the answer is also set.
    m_audioWanted = s.audioEnabled;

    // The pipeline takes the floating references; m_webrtc and m_valve were sunk above and so stay
    // held by this object too.
    gst_bin_add_many(GST_BIN(m_pipeline), m_webrtc, screen, videoQueue, convert, scale, videoCaps, vp8, vp8Pay, sound,
                     audioQueue, audioConvert, resample, opus, opusPay, m_valve, nullptr);
    // Before the branches are linked: the offer follows from their pads.
    g_signal_connect(m_webrtc, "on-negotiation-needed", G_CALLBACK(OnNegotiationNeeded), this);
    g_signal_connect(m_webrtc, "notify::ice-gathering-state", G_CALLBACK(OnGatheringState), this);
    g_signal_connect(m_webrtc, "notify::ice-connection-state", G_CALLBACK(OnIceState), this);
    g_signal_connect(m_webrtc, "notify::connection-state", G_CALLBACK(OnConnectionState), this);

    // Video goes to sink_0 and audio to sink_1, which fixes the order of the media sections in the
    // offer.
    if (!gst_element_link_many(screen, videoQueue, convert, scale, videoCaps, vp8, vp8Pay, nullptr) ||
        !gst_element_link_many(sound, audioQueue, audioConvert, resample, opus, opusPay, m_valve, nullptr))
        return false;
    if (!gst_element_link_pads(vp8Pay, "src", m_webrtc, "sink_0") ||
        !gst_element_link_pads(m_valve, "src", m_webrtc, "sink_1"))
        return false;

    // The watch is attached to the given context, so OnBusMessage runs on that context's thread,
    // not on the thread calling CreateOffer.
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    m_busWatch = gst_bus_create_watch(bus);
    gst_object_unref(bus);
    auto* data = new BusData{m_reporter};
    // The bus callback's signature differs from GSourceFunc, hence the cast through a plain
    // function pointer; the destroy notify deletes BusData when Teardown destroys the source.
    g_source_set_callback(m_busWatch, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&OnBusMessage)),
                          data, [](gpointer p) { delete static_cast<BusData*>(p); });
    g_source_attach(m_busWatch, m_context);
    return true;
}

int32_t Session::CreateOffer(const OfferSettings& settings, int startTimeoutMs, int gatherTimeoutMs,
                             std::string& sdp)
{
    if (!Build(settings)) {
        Teardown();
        return kWebRTCResultPipeline;
    }
    // The state change returns before the offer exists; negotiation continues on webrtcbin's
    // threads and is awaited below.
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        Teardown();
        return kWebRTCResultPipeline;
    }
    // The second wait runs only if the first succeeded; with 5000 and 3000 ms the call blocks at
    // most about 8 s. A failure during the first wait also satisfies the second wait's predicate
    // at once.
    bool ready = false;
    bool failed = false;
    const auto started = std::chrono::steady_clock::now();
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The offer itself waits for the pipeline to start (DTLS certificate
        // included); the gathering then has its own bound.
        ready = m_changed.wait_for(lock, std::chrono::milliseconds(startTimeoutMs),
                                   [this] { return m_failed || m_localSet; }) &&
                m_changed.wait_for(lock, std::chrono::milliseconds(gatherTimeoutMs),
                                   [this] { return m_failed || m_gathered; });
        failed = m_failed;
    }
    // A reported failure maps to kWebRTCResultPipeline, an expired wait to kWebRTCResultTimeout;
    // either way the pipeline is torn down.
    if (!ready || failed) {
        g_message("WebRTCManager: no offer (requested %d, local %d, gathered %d, failed %d)", m_offerRequested,
                  m_localSet, m_gathered, m_failed);
        Teardown();
        return failed ? kWebRTCResultPipeline : kWebRTCResultTimeout;
    }
    g_message("WebRTCManager: offer ready after %d ms",
              static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - started)
                                   .count()));
    // Read only after both waits have succeeded.
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(m_webrtc, "local-description", &local, nullptr);
    if (!local) {
        Teardown();
        return kWebRTCResultPipeline;
    }
    gchar* text = gst_sdp_message_as_text(local->sdp);
    sdp = text ? text : "";
    g_free(text);
    gst_webrtc_session_description_free(local);
    return 0;
}

// webrtcbin can emit this more than once; the flag under the mutex lets only the first emission
// request an offer.
void Session::OnNegotiationNeeded(GstElement* webrtc, gpointer self)
{
    auto* session = static_cast<Session*>(self);
    {
        std::lock_guard<std::mutex> lock(session->m_mutex);
        if (session->m_offerRequested)
            return;
        session->m_offerRequested = true;
    }
    GstPromise* promise = gst_promise_new_with_change_func(OnOfferCreated, self, nullptr);
    g_signal_emit_by_name(webrtc, "create-offer", nullptr, promise);
}

// Called when the create-offer promise changes; any reply without an "offer" field ends the
// negotiation through Fail.
void Session::OnOfferCreated(GstPromise* promise, gpointer self)
{
    auto* session = static_cast<Session*>(self);
    GstWebRTCSessionDescription* offer = nullptr;
    // The promise has already changed when this callback runs, so the wait returns its result at
    // once.
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
        const GstStructure* reply = gst_promise_get_reply(promise);
        if (reply && gst_structure_has_field(reply, "offer"))
            gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    }
    gst_promise_unref(promise);
    if (!offer) {
        session->Fail("create-offer");
        return;
    }
    // The reply comes on webrtcbin's own thread, this one: no waiting here.
    GstPromise* set = gst_promise_new_with_change_func(OnLocalSet, self, nullptr);
    g_signal_emit_by_name(session->m_webrtc, "set-local-description", offer, set);
    gst_webrtc_session_description_free(offer);
}

// An interrupted promise or a reply carrying "error" counts as failure and also wakes CreateOffer.
void Session::OnLocalSet(GstPromise* promise, gpointer self)
{
    auto* session = static_cast<Session*>(self);
    const bool replied = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
    const GstStructure* reply = replied ? gst_promise_get_reply(promise) : nullptr;
    const bool ok = replied && !(reply && gst_structure_has_field(reply, "error"));
    gst_promise_unref(promise);
    {
        std::lock_guard<std::mutex> lock(session->m_mutex);
        session->m_localSet = ok;
        session->m_failed = session->m_failed || !ok;
    }
    session->m_changed.notify_all();
}

// Intermediate gathering states are ignored; only completion releases CreateOffer's second wait.
void Session::OnGatheringState(GstElement* webrtc, GParamSpec*, gpointer self)
{
    auto* session = static_cast<Session*>(self);
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
    if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
        return;
    {
        std::lock_guard<std::mutex> lock(session->m_mutex);
        session->m_gathered = true;
    }
    session->m_changed.notify_all();
}

void Session::OnIceState(GstElement* webrtc, GParamSpec*, gpointer self)
{
    GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "ice-connection-state", &state, nullptr);
    // Only the failed state is reported; other ICE states pass silently.
    if (state == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED)
        static_cast<Session*>(self)->m_reporter(kWebRTCErrorIceFailed, state, "ICE connection failed");
}

void Session::OnConnectionState(GstElement* webrtc, GParamSpec*, gpointer self)
{
    // The peer connection fails when its DTLS transport fails (or ICE, which
    // is reported above).
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    GstWebRTCICEConnectionState ice = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "ice-connection-state", &ice, nullptr);
    // Skipped when ICE has also failed, since OnIceState already reported that cause.
    if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED && ice != GST_WEBRTC_ICE_CONNECTION_STATE_FAILED)
        static_cast<Session*>(self)->m_reporter(kWebRTCErrorDtlsFailed, state, "DTLS transport failed");
}

// Non-error messages are ignored; returning G_SOURCE_CONTINUE keeps the watch attached until
// Teardown destroys it.
gboolean Session::OnBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        static_cast<BusData*>(data)->reporter(kWebRTCErrorPipeline, error ? error->code : 0,
                                              error && error->message ? error->message : "pipeline error");
        if (error)
            g_error_free(error);
    }
    return G_SOURCE_CONTINUE;
}

// Needs a successful CreateOffer; after a failed one Teardown has cleared m_webrtc, giving
// kWebRTCResultNoSession.
int32_t Session::Start(const std::string& answer)
{
    if (!m_webrtc)
        return kWebRTCResultNoSession;
    GstSDPMessage* sdp = ReadSdpAnswer(answer);
    // An answer ReadSdpAnswer cannot parse is rejected before webrtcbin sees it.
    if (!sdp)
        return kWebRTCResultBadAnswer;
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(m_webrtc, "set-remote-description", description, promise);
    gst_webrtc_session_description_free(description);

    // webrtcbin answers every promise, also when it shuts down.
    int32_t result = kWebRTCResultBadAnswer;
    // Blocks the caller until webrtcbin handles the answer; a reply with "error" or an interrupted
    // promise gives kWebRTCResultBadAnswer.
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
        const GstStructure* reply = gst_promise_get_reply(promise);
        result = reply && gst_structure_has_field(reply, "error") ? kWebRTCResultBadAnswer : 0;
    }
    gst_promise_unref(promise);
    // Sound is enabled only after a successful answer; a rejected answer leaves the valve closed.
    if (result == 0) {
        m_answered = true;
        UpdateValve();
    }
    return result;
}

// Before Start succeeds this only records the wish; the valve stays closed until the answer is
// set.
void Session::SetAudioEnabled(bool enabled)
{
    m_audioWanted = enabled;
    UpdateValve();
}

// The valve passes audio only when sound is wanted and the answer is set; any other combination
// keeps it dropping.
void Session::UpdateValve()
{
    if (m_valve)
        g_object_set(m_valve, "drop", m_audioWanted && m_answered ? FALSE : TRUE, nullptr);
}

} // namespace lumora::webrtc
