// Frames and bytes per second of the WebRTC media library, against a bare
// GStreamer pipeline with the same screen source and VP8 settings, on a
// private Xvfb of 1920x1080 and of 1280x720 whose screen keeps changing.
//
// Library: its offer (WebRTC_CreateOfferSDP) is answered by a webrtcbin in
// this process on a loopback address; the VP8 frames that reach the
// answerer's depayloader go to a fakesink and are counted there (so the
// figure includes RTP, SRTP and the loopback hop). Bare: ximagesrc → queue
// → videoconvert → videoscale → I420 → vp8enc → fakesink, counted at the
// sink. Each run measures whole seconds of wall time after the stream
// started; the table after the runs gives library / bare.
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "AudioDriver/AudioDeviceConstants.h"
#include "SmokeRun.h"
#include "codec_resize_bench_reporter.h"
#include "support/LoopbackBlock.h"
#include "support/PrivatePulseServer.h"
#include "support/PrivateXvfb.h"
#include "webrtc/WebRTCManager.h"

namespace {

using namespace std::chrono_literals;

// Target bitrate in kbit/s for both sides: the library's request takes it as is, vp8enc gets 8192
// × 1024 = 8,388,608 bit/s.
constexpr int kBandwidthKbit = 8192;
// Each benchmark iteration sleeps this long and counts what arrived meanwhile.
constexpr int kSeconds = 1; // per iteration

// ---------------------------------------------------------------- screen

// A private Xvfb whose screen changes all the time: a painter thread moves
// a block of changing colour over a background of stripes.
class ChangingScreen {
public:
    // The painter starts only if Xvfb is up, and only in the constructor body, after every member,
    // m_stop included, is initialised.
    ChangingScreen(int width, int height)
        : m_xvfb(lumora::test::PrivateXvfb::Options{width, height, 24, true}), m_width(width), m_height(height)
    {
        if (m_xvfb.Running())
            m_painter = std::thread([this] { Paint(); });
    }
    // Stops and joins the painter in the body, before members are destroyed, so the Xvfb it draws
    // on outlives it.
    ~ChangingScreen()
    {
        m_stop = true;
        if (m_painter.joinable())
            m_painter.join();
    }
    bool Running() const { return m_xvfb.Running(); }
    const std::string& Name() const { return m_xvfb.Name(); }

private:
    // Runs on the painter thread with its own X connection; if the display cannot be opened it
    // returns and the screen stays still.
    void Paint()
    {
        Display* display = XOpenDisplay(m_xvfb.Name().c_str());
        if (!display)
            return;
        const int screen = DefaultScreen(display);
        const Window root = RootWindow(display, screen);
        GC gc = XCreateGC(display, root, 0, nullptr);
        for (unsigned step = 0; !m_stop; ++step) {
            // 64-pixel stripes alternate between two colours, and adding step flips the pattern
            // each pass, so every stripe changes every frame.
            for (int x = 0; x < m_width; x += 64) {
                XSetForeground(display, gc, ((x / 64 + step) % 2) ? 0x203040ul : 0xC0B0A0ul);
                XFillRectangle(display, root, gc, x, 0, 64, static_cast<unsigned>(m_height));
            }
            // The block's colour steps through 80 shades, e.g. step 10 gives 0x0A141E; it is a
            // quarter of the screen wide, half high, and slides 12 pixels right per pass,
            // wrapping: at 1280 wide, step 110 sits at x = 40.
            XSetForeground(display, gc, 0x010203ul * (step % 80));
            XFillRectangle(display, root, gc, static_cast<int>(step * 12 % static_cast<unsigned>(m_width)),
                           m_height / 4, static_cast<unsigned>(m_width / 4), static_cast<unsigned>(m_height / 2));
            // XSync waits for the server to finish drawing before the pause, so requests do not
            // pile up; the 16 ms sleep caps repaints near 60 per second.
            XSync(display, False);
            std::this_thread::sleep_for(16ms);
        }
        XFreeGC(display, gc);
        XCloseDisplay(display);
    }

    lumora::test::PrivateXvfb m_xvfb;
    int m_width;
    int m_height;
    std::atomic<bool> m_stop{false};
    std::thread m_painter;
};

// ---------------------------------------------------------------- counting

struct Counts {
    // Atomic because probes run on GStreamer streaming threads while Measure reads from the
    // benchmark thread.
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> bytes{0};
};

// Buffer probe shared by both sides: each buffer counts as one frame and adds its size; it never
// drops or blocks data.
GstPadProbeReturn CountBuffer(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* counts = static_cast<Counts*>(data);
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info)) {
        ++counts->frames;
        counts->bytes += gst_buffer_get_size(buffer);
    }
    return GST_PAD_PROBE_OK;
}

// Counts for whole seconds of wall time and reports frames and bytes per
// second; waits (bounded) for the stream to start first.
void Measure(benchmark::State& state, Counts& counts)
{
    // Waits up to 600 × 100 ms = 60 s for ten frames, so start-up and negotiation stay outside the
    // timed seconds.
    for (int i = 0; i < 600 && counts.frames.load() < 10; ++i)
        std::this_thread::sleep_for(100ms);
    if (counts.frames.load() < 10) {
        state.SkipWithError("no frames arrived");
        return;
    }
    uint64_t frames = 0;
    uint64_t bytes = 0;
    double seconds = 0;
    // Each iteration takes the counter deltas across one sleep and reports the measured wall time
    // as manual iteration time.
    for (auto _ : state) {
        const uint64_t framesBefore = counts.frames.load();
        const uint64_t bytesBefore = counts.bytes.load();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        frames += counts.frames.load() - framesBefore;
        bytes += counts.bytes.load() - bytesBefore;
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    // Rates over total measured time, e.g. 290 frames over 10.02 s gives 28.9 frames/s; zero time
    // gives 0.
    state.counters["frames/s"] = seconds > 0 ? double(frames) / seconds : 0;
    state.counters["bytes/s"] = seconds > 0 ? double(bytes) / seconds : 0;
}

// ---------------------------------------------------------------- bare pipeline

void BM_BarePipeline(benchmark::State& state)
{
    // range(0) and range(1) are the width and height registered in main.
    ChangingScreen screen(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!screen.Running()) {
        state.SkipWithError("Xvfb is not installed");
        return;
    }
    // vp8enc runs with deadline 1, keyframes at most 60 frames apart and constant bitrate at the
    // shared target; fakesink with sync off takes frames as fast as they come.
    const std::string description = "ximagesrc display-name=" + screen.Name() +
                                    " use-damage=false show-pointer=true ! queue ! videoconvert ! videoscale ! "
                                    "video/x-raw,format=I420,colorimetry=bt601 ! vp8enc deadline=1 cpu-used=8 keyframe-max-dist=60 "
                                    "end-usage=cbr target-bitrate=" +
                                    std::to_string(kBandwidthKbit * 1024) + " ! fakesink name=sink sync=false";
    GError* error = nullptr;
    // On failure gst_parse_launch fills error, whose message becomes the skip reason.
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        state.SkipWithError(error ? error->message : "no pipeline");
        g_clear_error(&error);
        return;
    }
    Counts counts;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    // The probe stays on the pad after the local references to pad and sink are dropped, as the
    // pipeline still holds them.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, CountBuffer, &counts, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    Measure(state, counts);
    // Stopping the pipeline before returning ends streaming, so the probe no longer touches counts
    // once it leaves scope.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

// ---------------------------------------------------------------- library

struct Library {
    // Handle and entry points of the media library, resolved once per process.
    void* handle = nullptr;
    PFN_WebRTC_Init init = nullptr;
    PFN_WebRTC_Uninit uninit = nullptr;
    PFN_WebRTC_CreateOfferSDP offer = nullptr;
    PFN_WebRTC_Start start = nullptr;
    PFN_WebRTC_Stop stop = nullptr;

    static Library& Get()
    {
        // A function-local static, so loading happens on first use only and later calls see the
        // same result, a failed load with null pointers included.
        static Library library = [] {
            Library l;
            // RTLD_NOW resolves every symbol at load, so a library with missing symbols fails here
            // rather than mid-run; RTLD_LOCAL keeps its symbols out of the global namespace.
            l.handle = dlopen(WEBRTC_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
            if (l.handle) {
                l.init = reinterpret_cast<PFN_WebRTC_Init>(dlsym(l.handle, "WebRTC_Init"));
                l.uninit = reinterpret_cast<PFN_WebRTC_Uninit>(dlsym(l.handle, "WebRTC_Uninit"));
                l.offer = reinterpret_cast<PFN_WebRTC_CreateOfferSDP>(dlsym(l.handle, "WebRTC_CreateOfferSDP"));
                l.start = reinterpret_cast<PFN_WebRTC_Start>(dlsym(l.handle, "WebRTC_Start"));
                l.stop = reinterpret_cast<PFN_WebRTC_Stop>(dlsym(l.handle, "WebRTC_Stop"));
            }
            return l;
        }();
        return library;
    }
    // A benchmark needs all five entry points, so a partial load counts as not loaded.
    bool Complete() const { return init && uninit && offer && start && stop; }
};

// Callback given to WebRTC_Init; it ignores every event and returns 0.
int32_t IgnoreCallback(void*, _WEBRTC_INFO_CALLBACK*) { return 0; }

// The projector's side: a webrtcbin gathering on one loopback address that
// answers the offer; the VP8 frames out of its depayloader are counted.
class Answerer {
public:
    // Builds the answering webrtcbin, limits its ICE agent to UDP with the given address, and sets
    // the pipeline playing so pads can appear once media arrives.
    explicit Answerer(std::string address) : m_address(std::move(address))
    {
        m_pipeline = gst_pipeline_new("answerer");
        m_webrtc = gst_element_factory_make("webrtcbin", "answerer");
        gst_bin_add(GST_BIN(m_pipeline), m_webrtc);
        // max-bundle puts all media on one transport.
        gst_util_set_object_arg(G_OBJECT(m_webrtc), "bundle-policy", "max-bundle");
        GObject* ice = nullptr;
        g_object_get(m_webrtc, "ice-agent", &ice, nullptr);
        if (ice) {
            g_object_set(ice, "ice-tcp", FALSE, nullptr);
            gboolean added = FALSE;
            // Gives ICE a host candidate on the same address the library is told to reach.
            g_signal_emit_by_name(ice, "add-local-ip-address", m_address.c_str(), &added);
            g_object_unref(ice);
        }
        g_signal_connect(m_webrtc, "pad-added", G_CALLBACK(OnPad), this);
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    }
    // Stopping the pipeline before unref ends streaming while counts, a member, still exists.
    ~Answerer()
    {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }

    // The answer text, or empty.
    std::string Answer(const std::string& offerText)
    {
        // Each step waits on its promise, so the calls run in order: remote offer, answer
        // creation, local answer, then ICE gathering.
        GstSDPMessage* sdp = nullptr;
        gst_sdp_message_new_from_text(offerText.c_str(), &sdp);
        if (!sdp)
            return {};
        // The description takes ownership of sdp, so freeing offer frees both.
        GstWebRTCSessionDescription* offer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
        GstPromise* promise = gst_promise_new();
        g_signal_emit_by_name(m_webrtc, "set-remote-description", offer, promise);
        gst_promise_wait(promise);
        gst_promise_unref(promise);
        gst_webrtc_session_description_free(offer);

        promise = gst_promise_new();
        g_signal_emit_by_name(m_webrtc, "create-answer", nullptr, promise);
        if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
            gst_promise_unref(promise);
            return {};
        }
        GstWebRTCSessionDescription* answer = nullptr;
        const GstStructure* reply = gst_promise_get_reply(promise);
        // The reply holds the answer under "answer"; gst_structure_get hands back a copy, freed
        // after use.
        if (reply && gst_structure_has_field(reply, "answer"))
            gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
        gst_promise_unref(promise);
        if (!answer)
            return {};
        promise = gst_promise_new();
        g_signal_emit_by_name(m_webrtc, "set-local-description", answer, promise);
        gst_promise_wait(promise);
        gst_promise_unref(promise);
        gst_webrtc_session_description_free(answer);

        // Waits up to 100 × 100 ms = 10 s for gathering to complete, so the local description read
        // below carries its candidates; past the limit it goes on with what was gathered.
        for (int i = 0; i < 100; ++i) {
            GstWebRTCICEGatheringState gathering;
            g_object_get(m_webrtc, "ice-gathering-state", &gathering, nullptr);
            if (gathering == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
                break;
            std::this_thread::sleep_for(100ms);
        }
        GstWebRTCSessionDescription* local = nullptr;
        // The property getter returns a copy, freed below.
        g_object_get(m_webrtc, "local-description", &local, nullptr);
        if (!local)
            return {};
        gchar* text = gst_sdp_message_as_text(local->sdp);
        std::string result = text ? text : "";
        g_free(text);
        gst_webrtc_session_description_free(local);
        return result;
    }

    Counts counts;

private:
    // Runs for each pad webrtcbin adds; only source pads carry received media.
    static void OnPad(GstElement*, GstPad* pad, gpointer data)
    {
        auto* self = static_cast<Answerer*>(data);
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
            return;
        // Falls back to querying caps when none are set yet; the media field decides the branch.
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps)
            caps = gst_pad_query_caps(pad, nullptr);
        const gchar* media = gst_caps_get_size(caps) ? gst_structure_get_string(gst_caps_get_structure(caps, 0), "media")
                                                     : nullptr;
        const bool video = media && std::strcmp(media, "video") == 0;
        gst_caps_unref(caps);
        // Every received stream ends in a fakesink so its pad is linked; only video passes through
        // an RTP VP8 depayloader first.
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", FALSE, nullptr);
        GstElement* first = sink;
        gst_bin_add(GST_BIN(self->m_pipeline), sink);
        if (video) {
            GstElement* depay = gst_element_factory_make("rtpvp8depay", nullptr);
            gst_bin_add(GST_BIN(self->m_pipeline), depay);
            gst_element_link(depay, sink);
            GstPad* out = gst_element_get_static_pad(depay, "src");
            // Counting at the depayloader's output measures reassembled VP8 frames, not RTP
            // packets.
            gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, CountBuffer, &self->counts, nullptr);
            gst_object_unref(out);
            // New elements are brought to the running pipeline's state before the pad is linked.
            gst_element_sync_state_with_parent(depay);
            first = depay;
        }
        gst_element_sync_state_with_parent(sink);
        GstPad* in = gst_element_get_static_pad(first, "sink");
        // Links the webrtcbin pad into the first new element: the depayloader for video, the sink
        // otherwise.
        gst_pad_link(pad, in);
        gst_object_unref(in);
    }

    std::string m_address;
    GstElement* m_pipeline = nullptr;
    GstElement* m_webrtc = nullptr;
};

void BM_Library(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    Library& library = Library::Get();
    if (!library.Complete()) {
        state.SkipWithError("the media library did not load");
        return;
    }
    ChangingScreen screen(width, height);
    if (!screen.Running()) {
        state.SkipWithError("Xvfb is not installed");
        return;
    }
    // Points DISPLAY, overwriting any value, at the private Xvfb before the library starts.
    setenv("DISPLAY", screen.Name().c_str(), 1);
    _WEBRTC_INFO_INIT init{&IgnoreCallback, nullptr};
    if (library.init(&init) != 0) {
        state.SkipWithError("WebRTC_Init failed");
        return;
    }
    // One loopback address, used both for the answerer's ICE candidate and as the projector
    // address in the request.
    const std::string address = lumora::test::LoopbackBlock::Current().Address(7);
    // Heap-allocated request; WebRTC_CreateOfferSDP writes the offer text into its szOfferSDP.
    auto request = std::make_unique<_WEBRTC_INFO_CREATE_OFFER_SDP_MAC>();
    request->nWidth = width;
    request->nHeight = height;
    // Same kbit/s figure as the bare pipeline's target; audio is off, so only video streams.
    request->nBandwidth = kBandwidthKbit;
    request->bAudioEnabled = 0;
    request->nPicturePartition = 1;
    request->nScaleFactor = 1;
    request->nDisplayID = 1;
    request->pszProjectorIPAddr = address.c_str();
    {
        // The answerer lives in this block: it is destroyed after library.stop() and before
        // uninit.
        Answerer answerer(address);
        if (library.offer(request.get()) != 0) {
            state.SkipWithError("no offer");
        } else {
            // Hands the offer to the answerer; an empty answer means one of its steps failed and
            // skips the run.
            const std::string answer = answerer.Answer(request->szOfferSDP);
            _WEBRTC_INFO_START_MAC start{answer.c_str()};
            if (answer.empty() || library.start(&start) != 0)
                state.SkipWithError("the answer was refused");
            else
                Measure(state, answerer.counts);
        }
        // Stop runs on every path past init, a failed offer or refused answer included.
        library.stop();
    }
    library.uninit();
}

} // namespace

int main(int argc, char** argv)
{
    // GStreamer is initialised first, as both benchmarks and the answerer use it.
    gst_init(&argc, &argv);
    // The library captures sound too: a sound server of its own with the
    // virtual device's null sink.
    lumora::test::PrivatePulseServer pulse;
    // Without a running server, PULSE_SERVER is left as it was.
    if (pulse.Running()) {
        setenv("PULSE_SERVER", pulse.ServerString().c_str(), 1);
        // A null sink named kDevice_UID, so the device name the library looks for exists.
        pulse.Pactl(std::string("load-module module-null-sink sink_name=") + kDevice_UID);
    }
    const int sizes[][2] = {{1280, 720}, {1920, 1080}};
    auto nameOf = [](const char* kind, const int* size) {
        return std::string(kind) + "_" + std::to_string(size[0]) + "x" + std::to_string(size[1]);
    };
    // Each size gets a bare and a library benchmark, registered in that order.
    for (const auto& size : lumora::bench::CasesToRun(sizes)) {
        // Manual time matches Measure's SetIterationTime; the fixed iteration count sets how many
        // kSeconds slices are measured.
        benchmark::RegisterBenchmark(nameOf("BM_BarePipeline", size).c_str(), BM_BarePipeline)
            ->Args({size[0], size[1]})
            ->UseManualTime()
            ->Iterations(lumora::bench::RunCount(4))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(nameOf("BM_Library", size).c_str(), BM_Library)
            ->Args({size[0], size[1]})
            ->UseManualTime()
            ->Iterations(lumora::bench::RunCount(4))
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    lumora::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Shutdown comes before the table; the table only reads the reporter.
    benchmark::Shutdown();

    std::printf("\nLibrary / bare pipeline (same source and VP8 settings, %d kbit/s target)\n", kBandwidthKbit);
    std::printf("%-10s %9s %9s %10s %10s %9s %9s\n", "screen", "bare fps", "lib fps", "bare MB/s", "lib MB/s",
                "fps", "bytes/s");
    // Iterates every size directly; ratios are library over bare, so above 1 means the library
    // delivered more.
    for (const auto& size : sizes) {
        const std::string bare = nameOf("BM_BarePipeline", size);
        const std::string lib = nameOf("BM_Library", size);
        // Looks results up under the registered names, e.g. "BM_Library_1920x1080".
        const double bareFps = reporter.Value(bare, 1, "frames/s");
        const double libFps = reporter.Value(lib, 1, "frames/s");
        const double bareBytes = reporter.Value(bare, 1, "bytes/s");
        const double libBytes = reporter.Value(lib, 1, "bytes/s");
        std::printf("%-10s %9.1f %9.1f %10.2f %10.2f %9.2f %9.2f\n",
                    (std::to_string(size[0]) + "x" + std::to_string(size[1])).c_str(), bareFps, libFps,
                    lumora::bench::MegaBytes(bareBytes), lumora::bench::MegaBytes(libBytes),
                    lumora::bench::Ratio(libFps, bareFps), lumora::bench::Ratio(libBytes, bareBytes));
    }
    return 0;
}
