// The WebRTC media library against the Python answerer on loopback: the
// screen of a private Xvfb arrives as VP8 frames, sound as Opus packets from
// a private PulseAudio server's null sink.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AudioDriver/AudioDeviceConstants.h"
#include "PrivatePulseServer.h"
#include "PrivateXvfb.h"
#include "support/Hex.h"
#include "support/LoopbackBlock.h"
#include "support/WaitUntil.h"
#include "support/PeerProcess.h"
#include "support/TempDir.h"
#include "webrtc/WebRTCManager.h"

#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using lumora::test::PeerProcess;
using lumora::test::PrivatePulseServer;

std::string ToHex(const std::string& text)
{
    // The table is indexed by a nibble from 0 to 15, so each byte becomes exactly two lowercase
    // digits, high nibble first; for example "v=" becomes "763d". This lets an SDP with CR LF line
    // ends travel to the peer as a single line.
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        // Because `c` is an unsigned char, bytes above 127 shift without sign extension, so the
        // index stays within 0 to 15.
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Digits are read in pairs, and a lone trailing digit is dropped by the `i + 1` bound, so "763"
// gives "v". A pair that starts with a non-hex character makes std::stoi throw
// std::invalid_argument.
std::string FromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// These are the library's exported functions, looked up by name in SetUp, one pointer each for
// Init, Uninit, offer, Start, Stop, display ID and audio switch.
struct Entries {
    PFN_WebRTC_Init init;
    PFN_WebRTC_Uninit uninit;
    PFN_WebRTC_CreateOfferSDP offer;
    PFN_WebRTC_Start start;
    PFN_WebRTC_Stop stop;
    PFN_WebRTC_SetUseDisplayID displayId;
    PFN_WebRTC_SetAudioEnabled audio;
};

// CountCallback is a plain function, so it can only count through globals. They are atomics so the
// test thread reads well-defined values whatever thread the library calls back on.
std::atomic<int> g_callbacks{0};
std::atomic<bool> g_uninitialised{false};
std::atomic<int> g_callbacksAfterUninit{0};

// Every info callback is counted. Those arriving once the test has set g_uninitialised are counted
// a second time in g_callbacksAfterUninit. The context and the info record are ignored.
int32_t CountCallback(void*, _WEBRTC_INFO_CALLBACK*)
{
    ++g_callbacks;
    if (g_uninitialised)
        ++g_callbacksAfterUninit;
    return 0;
}

// The fields are filled from the peer's STATS line. Any field the line lacks stays 0, because
// sscanf stops at the first mismatch.
struct Stats {
    int frames = 0, width = 0, height = 0, r = 0, g = 0, b = 0, opus = 0;
    // The first Opus packet's arrival after the first VP8 packet's (negative:
    // before it); none until both came.
    std::optional<int> audioAfterVideoMs;
};

struct Colour {
    int r = 0, g = 0, b = 0;
};

// Four windows over the quadrants of the screen, each in its own colour,
// above the one-colour window, for as long as the object lives.
class QuadrantWindows {
public:
    // Index i sits at column i % 2 and row i / 2, so 0 is top left, 1 top right, 2 bottom left and
    // 3 bottom right.
    static constexpr Colour kColours[4] = {{200, 40, 40}, {40, 170, 60}, {40, 60, 200}, {220, 200, 50}};

    QuadrantWindows(Display* display, int width, int height) : m_display(display)
    {
        const int screen = DefaultScreen(display);
        for (int i = 0; i < 4; ++i) {
            const Colour& c = kColours[i];
            // The colour is packed as 0xRRGGBB for the 24-bit Xvfb; for example {200, 40, 40}
            // gives 0xC82828.
            const unsigned long pixel = (static_cast<unsigned long>(c.r) << 16) |
                                        (static_cast<unsigned long>(c.g) << 8) | static_cast<unsigned long>(c.b);
            // Each window is half the screen in each direction. On 640x480, i = 3 gives a 320x240
            // window at (320, 240).
            m_windows[i] = XCreateSimpleWindow(display, RootWindow(display, screen), (i % 2) * width / 2,
                                               (i / 2) * height / 2, static_cast<unsigned>(width / 2),
                                               static_cast<unsigned>(height / 2), 0, 0, pixel);
            XSetWindowAttributes attributes{};
            // override_redirect keeps any window manager from moving or decorating the window, so
            // it covers exactly its quadrant.
            attributes.override_redirect = True;
            XChangeWindowAttributes(display, m_windows[i], CWOverrideRedirect, &attributes);
            // Raised, the four windows lie above the one-colour window from PaintScreen and hide
            // it for the object's lifetime.
            XMapRaised(display, m_windows[i]);
        }
        // XSync waits until the server has processed the requests, so the quadrants are on screen
        // before any capture starts.
        XSync(display, False);
    }
    ~QuadrantWindows()
    {
        // Destroying the windows uncovers the one-colour window again, which later tests expect to
        // see.
        for (Window window : m_windows)
            XDestroyWindow(m_display, window);
        XSync(m_display, False);
    }
    // A copy would destroy the same four windows a second time.
    QuadrantWindows(const QuadrantWindows&) = delete;
    QuadrantWindows& operator=(const QuadrantWindows&) = delete;

private:
    Display* m_display;
    Window m_windows[4] = {};
};

class WebRTCLibrary : public ::testing::Test {
protected:
    // Both servers are created once for the whole suite. DISPLAY and PULSE_SERVER point the
    // process at them, which is why the painted colours and the null sink's sound are what the
    // library sends.
    static void SetUpTestSuite()
    {
        s_xvfb = new lumora::test::PrivateXvfb(lumora::test::PrivateXvfb::Options{640, 480, 24, true});
        // When PulseAudio is unavailable, s_pulse stays null and every audio test skips.
        if (PrivatePulseServer::Available())
            s_pulse = new PrivatePulseServer(kDevice_UID);
        if (s_xvfb->Running()) {
            setenv("DISPLAY", s_xvfb->Name().c_str(), 1);
            PaintScreen();
        }
        if (s_pulse && s_pulse->Running())
            setenv("PULSE_SERVER", s_pulse->ServerString().c_str(), 1);
        // RTLD_NOW resolves every symbol at load, so an unresolved dependency shows up here as a
        // null handle, which SetUp reports through dlerror.
        const std::string path = std::string(LUMORA_BUNDLE_DIR) + "/Frameworks/libWebRTCManager.so";
        s_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    // Closing s_window ends the X connection that owns the one-colour window, and X then destroys
    // that window.
    static void TearDownTestSuite()
    {
        if (s_window)
            XCloseDisplay(s_window);
        delete s_pulse;
        delete s_xvfb;
    }

    // A window over the whole screen in one colour: R 200, G 40, B 90.
    static void PaintScreen()
    {
        // The connection stays open for the whole suite: closing it would remove the window, and
        // QuadrantWindows draws through it.
        s_window = XOpenDisplay(s_xvfb->Name().c_str());
        // An assertion inside a static void function returns only from PaintScreen, so
        // SetUpTestSuite still goes on to load the library.
        ASSERT_NE(nullptr, s_window);
        const int screen = DefaultScreen(s_window);
        Window window = XCreateSimpleWindow(s_window, RootWindow(s_window, screen), 0, 0, 640, 480, 0, 0,
                                            (200ul << 16) | (40ul << 8) | 90ul);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        XChangeWindowAttributes(s_window, window, CWOverrideRedirect, &attributes);
        XMapRaised(s_window, window);
        XSync(s_window, False);
    }

    void SetUp() override
    {
        // Without Xvfb the test skips before Init, so m_entries stays null and TearDown calls
        // nothing.
        if (!s_xvfb->Running())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_NE(nullptr, s_library) << dlerror();
        m_entries.init = reinterpret_cast<PFN_WebRTC_Init>(dlsym(s_library, "WebRTC_Init"));
        m_entries.uninit = reinterpret_cast<PFN_WebRTC_Uninit>(dlsym(s_library, "WebRTC_Uninit"));
        m_entries.offer = reinterpret_cast<PFN_WebRTC_CreateOfferSDP>(dlsym(s_library, "WebRTC_CreateOfferSDP"));
        m_entries.start = reinterpret_cast<PFN_WebRTC_Start>(dlsym(s_library, "WebRTC_Start"));
        m_entries.stop = reinterpret_cast<PFN_WebRTC_Stop>(dlsym(s_library, "WebRTC_Stop"));
        m_entries.displayId = reinterpret_cast<PFN_WebRTC_SetUseDisplayID>(dlsym(s_library, "WebRTC_SetUseDisplayID"));
        m_entries.audio = reinterpret_cast<PFN_WebRTC_SetAudioEnabled>(dlsym(s_library, "WebRTC_SetAudioEnabled"));
        // `this` is passed as the context, but CountCallback never reads it.
        _WEBRTC_INFO_INIT init{&CountCallback, this};
        // The flag is cleared before Init so that this test's callbacks never count as arriving
        // after Uninit.
        g_uninitialised = false;
        ASSERT_EQ(0, m_entries.init(&init));
        // Both the offer's projector address and the peer's `--address` use this value, so the
        // candidate check in the first test compares against it.
        m_peerAddress = lumora::test::LoopbackBlock::Current().Address(7);
    }
    void TearDown() override
    {
        // This runs even after a test's own Uninit, as in RefusesWithoutAnAddressOrBeforeInit, so
        // a second Uninit in a row has to be harmless.
        if (m_entries.uninit)
            m_entries.uninit();
    }

    std::unique_ptr<_WEBRTC_INFO_CREATE_OFFER_SDP_MAC> Request(int width, int height, bool audio)
    {
        auto request = std::make_unique<_WEBRTC_INFO_CREATE_OFFER_SDP_MAC>();
        request->nWidth = width;
        request->nHeight = height;
        request->nBandwidth = 2048;
        request->bAudioEnabled = audio ? 1 : 0;
        request->nPicturePartition = 1;
        request->nScaleFactor = 1;
        request->nDisplayID = 1;
        // The pointer refers into m_peerAddress, so the request is only valid while the fixture
        // lives.
        request->pszProjectorIPAddr = m_peerAddress.c_str();
        return request;
    }

    std::unique_ptr<PeerProcess> StartPeer()
    {
        auto peer = std::make_unique<PeerProcess>("webrtc_media_peer.py",
                                                  std::vector<std::string>{"--address", m_peerAddress,
                                                                           "--max-seconds", "120"});
        // This blocks up to 30 s for the peer to report ready. The peer itself gives up after 120
        // s.
        peer->waitReady(30s);
        return peer;
    }

    // The answer to the offer, or an empty text with the peer's error.
    static std::string Answer(PeerProcess& peer, const std::string& offer)
    {
        // The protocol is "OFFER <hex>" answered by "ANSWER <hex>". The rfind with position 0 is a
        // prefix test, and substr(7) skips the seven characters of "ANSWER ".
        peer.writeLine("OFFER " + ToHex(offer));
        auto line = peer.readLine(30s);
        if (!line || line->rfind("ANSWER ", 0) != 0) {
            // Only a nonfatal failure is added here, so callers must test for an empty result
            // themselves.
            ADD_FAILURE() << "peer: " << line.value_or("(nothing)");
            return {};
        }
        return FromHex(line->substr(7));
    }

    static Stats ReadStats(PeerProcess& peer)
    {
        peer.writeLine("STATS");
        Stats stats;
        auto line = peer.readLine(10s);
        if (!line) {
            ADD_FAILURE() << "no stats";
            return stats;
        }
        // Fields are filled in order until the first mismatch, so a line cut short leaves the
        // later fields at 0.
        std::sscanf(line->c_str(), "STATS frames=%d width=%d height=%d r=%d g=%d b=%d opus=%d", &stats.frames,
                    &stats.width, &stats.height, &stats.r, &stats.g, &stats.b, &stats.opus);
        // This field is parsed separately because it may read "none". The offset 21 is the length
        // of "audio_after_video_ms=". For example, "=-40" gives -40, while "=none" leaves the
        // optional empty.
        const size_t after = line->find("audio_after_video_ms=");
        if (after != std::string::npos && line->compare(after + 21, 4, "none") != 0)
            stats.audioAfterVideoMs = std::atoi(line->c_str() + after + 21);
        return stats;
    }

    // The colour the peer decoded around a pixel of its last frame.
    static Colour ReadColour(PeerProcess& peer, int x, int y)
    {
        peer.writeLine("COLOUR " + std::to_string(x) + " " + std::to_string(y));
        Colour colour;
        auto line = peer.readLine(10s);
        // The colour is accepted only when all three components were converted; otherwise the
        // zeroed Colour is returned along with a failure.
        if (!line || std::sscanf(line->c_str(), "COLOUR r=%d g=%d b=%d", &colour.r, &colour.g, &colour.b) != 3)
            ADD_FAILURE() << "no colour: " << line.value_or("(nothing)");
        return colour;
    }

    // Offer, answer and start; false (with the failure added) otherwise.
    bool Connect(PeerProcess& peer, _WEBRTC_INFO_CREATE_OFFER_SDP_MAC& request)
    {
        // The order is fixed: the library's offer, then the peer's answer to it, then Start with
        // that answer.
        if (m_entries.offer(&request) != 0) {
            ADD_FAILURE() << "no offer";
            return false;
        }
        const std::string answer = Answer(peer, request.szOfferSDP);
        if (answer.empty())
            return false;
        _WEBRTC_INFO_START_MAC start{answer.c_str()};
        if (m_entries.start(&start) != 0) {
            ADD_FAILURE() << "the answer was refused";
            return false;
        }
        return true;
    }

    // Polls the peer until `done` holds, for at most 30 s.
    template <typename Done>
    static Stats WaitFor(PeerProcess& peer, Done done)
    {
        Stats stats;
        // ReadStats is polled with a 200 ms pause between attempts. The last stats are returned
        // whether or not `done` ever held, so callers assert on them.
        lumora::test::WaitUntil(
            [&] {
                stats = ReadStats(peer);
                return done(stats);
            },
            30s, [] { std::this_thread::sleep_for(200ms); });
        return stats;
    }

    static std::vector<std::string> CandidateAddresses(const std::string& sdp)
    {
        std::vector<std::string> addresses;
        std::istringstream lines(sdp);
        std::string line;
        // getline leaves the '\r' of each CR LF line end, but the address is never the last field,
        // so it is unaffected.
        while (std::getline(lines, line)) {
            if (line.rfind("a=candidate:", 0) != 0)
                continue;
            std::istringstream words(line);
            std::string word;
            std::vector<std::string> fields;
            while (words >> word)
                fields.push_back(word);
            // After whitespace splitting, a candidate line reads "a=candidate:foundation component
            // transport priority address ...". Index 4 is therefore the connection address, and
            // shorter lines are skipped.
            if (fields.size() > 4)
                addresses.push_back(fields[4]);
        }
        return addresses;
    }

    static lumora::test::PrivateXvfb* s_xvfb;
    static PrivatePulseServer* s_pulse;
    static void* s_library;
    static Display* s_window;
    // Value-initialised, every entry is null until SetUp looks it up, which is what TearDown's
    // check relies on.
    Entries m_entries{};
    std::string m_peerAddress;
};

lumora::test::PrivateXvfb* WebRTCLibrary::s_xvfb = nullptr;
PrivatePulseServer* WebRTCLibrary::s_pulse = nullptr;
void* WebRTCLibrary::s_library = nullptr;
Display* WebRTCLibrary::s_window = nullptr;

TEST_F(WebRTCLibrary, ScreenArrivesAsVp8FramesOfTheRequestedSizeAndColour)
{
    auto peer = StartPeer();
    // Two cycles on one peer show that an offer made after Stop and a peer RESET streams again.
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        auto request = Request(320, 240, false);
        ASSERT_EQ(0, m_entries.offer(request.get()));
        const std::string offer = request->szOfferSDP;
        EXPECT_NE(std::string::npos, offer.find("VP8/90000"));
        EXPECT_NE(std::string::npos, offer.find("OPUS/48000"));
        const auto candidates = CandidateAddresses(offer);
        ASSERT_FALSE(candidates.empty()) << offer;
        // The library's candidates must be loopback only, and the peer's must carry its own block
        // address.
        for (const std::string& address : candidates)
            EXPECT_EQ("127.0.0.1", address);

        const std::string answer = Answer(*peer, offer);
        ASSERT_FALSE(answer.empty());
        for (const std::string& address : CandidateAddresses(answer))
            EXPECT_EQ(m_peerAddress, address);
        _WEBRTC_INFO_START_MAC start{answer.c_str()};
        ASSERT_EQ(0, m_entries.start(&start));

        Stats stats = WaitFor(*peer, [](const Stats& s) { return s.frames >= 10; });
        EXPECT_GE(stats.frames, 10);
        EXPECT_EQ(320, stats.width);
        EXPECT_EQ(240, stats.height);
        // The 640x480 screen is scaled down to 320x240, and its single colour has to survive
        // within 16 per component.
        EXPECT_NEAR(200, stats.r, 16);
        EXPECT_NEAR(40, stats.g, 16);
        EXPECT_NEAR(90, stats.b, 16);

        // Stop ends the stream.
        EXPECT_EQ(0, m_entries.stop());
        const int after = ReadStats(*peer).frames;
        std::this_thread::sleep_for(1s);
        // One frame already in flight at Stop is allowed.
        EXPECT_LE(ReadStats(*peer).frames, after + 1);
        peer->writeLine("RESET");
        // Any reply line shows the peer has dropped its session and is ready for the next offer.
        ASSERT_TRUE(peer->readLine(10s).has_value());
    }
}

TEST_F(WebRTCLibrary, QuadrantColoursArriveAsPaintedAtHdSizes)
{
    // A receiver reads VP8 as BT.601 whatever the size; the colour of each
    // quadrant's centre must survive that reading at sizes above 576 lines
    // too, where GStreamer's own default would be BT.709.
    QuadrantWindows quadrants(s_window, 640, 480);
    auto peer = StartPeer();
    const struct {
        int width, height;
    } sizes[] = {{1280, 800}, {1920, 1080}};
    for (const auto& size : sizes) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(name);
        auto request = Request(size.width, size.height, false);
        ASSERT_TRUE(Connect(*peer, *request));
        // Past the first frames, which the encoder makes coarse.
        const Stats stats = WaitFor(*peer, [](const Stats& s) { return s.frames >= 20; });
        ASSERT_GE(stats.frames, 20);
        ASSERT_EQ(size.width, stats.width);
        ASSERT_EQ(size.height, stats.height);
        for (int i = 0; i < 4; ++i) {
            const Colour painted = QuadrantWindows::kColours[i];
            // The sample point is each quadrant's centre, scaled to the requested size; for
            // 1280x800 and i = 3, that is (960, 600).
            const Colour seen = ReadColour(*peer, (1 + 2 * (i % 2)) * size.width / 4,
                                           (1 + 2 * (i / 2)) * size.height / 4);
            // The measured colour goes into the test's XML output, so drift can be seen even when
            // the test passes.
            RecordProperty(name + "_quadrant" + std::to_string(i),
                           std::to_string(seen.r) + "," + std::to_string(seen.g) + "," + std::to_string(seen.b));
            EXPECT_NEAR(painted.r, seen.r, 6) << "quadrant " << i;
            EXPECT_NEAR(painted.g, seen.g, 6) << "quadrant " << i;
            EXPECT_NEAR(painted.b, seen.b, 6) << "quadrant " << i;
        }
        EXPECT_EQ(0, m_entries.stop());
        peer->writeLine("RESET");
        ASSERT_TRUE(peer->readLine(10s).has_value());
    }
}

TEST_F(WebRTCLibrary, AudioOffSendsNoOpusPacketFromTheOfferToTheStop)
{
    if (!s_pulse)
        GTEST_SKIP() << "pulseaudio is not installed";
    ASSERT_TRUE(s_pulse->Running()) << s_pulse->Log();
    auto peer = StartPeer();
    auto request = Request(160, 120, false);
    request->nPicturePartition = 2;
    ASSERT_TRUE(Connect(*peer, *request));
    // Sound captured while the offer was made would arrive with the first
    // frames, when the transport connects; well after them here.
    const Stats stats = WaitFor(*peer, [](const Stats& s) { return s.frames >= 30; });
    ASSERT_GE(stats.frames, 30);
    EXPECT_EQ(0, m_entries.stop());
    // Read after Stop, this count covers the whole stream.
    const int opus = ReadStats(*peer).opus;
    RecordProperty("opus_packets", opus);
    EXPECT_EQ(0, opus);
}

TEST_F(WebRTCLibrary, AudioOnSoundStartsWithThePicture)
{
    if (!s_pulse)
        GTEST_SKIP() << "pulseaudio is not installed";
    ASSERT_TRUE(s_pulse->Running()) << s_pulse->Log();
    auto peer = StartPeer();
    auto request = Request(160, 120, true);
    ASSERT_TRUE(Connect(*peer, *request));
    // Both conditions must hold, so audioAfterVideoMs has had the chance to be set. A negative
    // value, meaning sound came first, also passes the 500 ms bound.
    const Stats stats = WaitFor(*peer, [](const Stats& s) { return s.opus >= 20 && s.frames >= 1; });
    RecordProperty("opus_packets", stats.opus);
    RecordProperty("audio_after_video_ms", stats.audioAfterVideoMs.value_or(0));
    EXPECT_GE(stats.opus, 20);
    // Both kinds come over one transport that connects after the answer: the
    // first VP8 packet marks the connection, and the sound follows it within
    // half a second.
    EXPECT_TRUE(stats.audioAfterVideoMs.has_value());
    // value_or(0) keeps a missing value from failing this check as well as the one above.
    EXPECT_LE(stats.audioAfterVideoMs.value_or(0), 500);
    EXPECT_EQ(0, m_entries.stop());
}

TEST_F(WebRTCLibrary, OpusPacketsArriveOnlyWhileAudioIsEnabled)
{
    if (!s_pulse)
        GTEST_SKIP() << "pulseaudio is not installed";
    ASSERT_TRUE(s_pulse->Running()) << s_pulse->Log();
    auto peer = StartPeer();
    auto request = Request(160, 120, false);
    ASSERT_TRUE(Connect(*peer, *request));
    Stats stats = WaitFor(*peer, [](const Stats& s) { return s.frames >= 5; });
    ASSERT_GE(stats.frames, 5);
    EXPECT_EQ(0, stats.opus);

    ASSERT_EQ(0, m_entries.audio(true));
    stats = WaitFor(*peer, [](const Stats& s) { return s.opus >= 20; });
    EXPECT_GE(stats.opus, 20);

    ASSERT_EQ(0, m_entries.audio(false));
    // The half second lets packets sent before the switch drain; after it, at most two more may
    // arrive in a further second.
    std::this_thread::sleep_for(500ms); // packets already under way
    const int held = ReadStats(*peer).opus;
    std::this_thread::sleep_for(1s);
    EXPECT_LE(ReadStats(*peer).opus, held + 2);
    m_entries.stop();
}

TEST_F(WebRTCLibrary, AudioSwitchMadeAfterTheOfferFlagWasReadWins)
{
    // The caller reads the flag the offer carries before the offer reaches
    // the library; a switch from another thread may land in between.
    if (!s_pulse)
        GTEST_SKIP() << "pulseaudio is not installed";
    ASSERT_TRUE(s_pulse->Running()) << s_pulse->Log();
    const struct {
        const char* name;
        bool offerFlag;
        bool switchedTo;
    } cases[] = {{"switched off", true, false}, {"switched on", false, true}};
    auto peer = StartPeer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = Request(160, 120, c.offerFlag);
        ASSERT_EQ(0, m_entries.audio(c.switchedTo));
        ASSERT_TRUE(Connect(*peer, *request));
        if (c.switchedTo) {
            const Stats stats = WaitFor(*peer, [](const Stats& s) { return s.opus >= 20; });
            EXPECT_GE(stats.opus, 20);
            EXPECT_EQ(0, m_entries.stop());
        } else {
            // Well past the first frames, with which sound would arrive.
            const Stats stats = WaitFor(*peer, [](const Stats& s) { return s.frames >= 30; });
            ASSERT_GE(stats.frames, 30);
            EXPECT_EQ(0, m_entries.stop());
            EXPECT_EQ(0, ReadStats(*peer).opus);
        }
        peer->writeLine("RESET");
        ASSERT_TRUE(peer->readLine(10s).has_value());
    }
}

TEST_F(WebRTCLibrary, AudioSwitchEndsWithUninit)
{
    // A switch made before an Uninit is not the one the caller's next offer
    // must follow: switches refused while the library was shut came after it.
    if (!s_pulse)
        GTEST_SKIP() << "pulseaudio is not installed";
    ASSERT_TRUE(s_pulse->Running()) << s_pulse->Log();
    // After Uninit and a new Init, the earlier switch to off is forgotten, and the offer's flag
    // set to on brings sound.
    ASSERT_EQ(0, m_entries.audio(false));
    ASSERT_EQ(0, m_entries.uninit());
    _WEBRTC_INFO_INIT init{&CountCallback, this};
    ASSERT_EQ(0, m_entries.init(&init));
    auto peer = StartPeer();
    auto request = Request(160, 120, true);
    ASSERT_TRUE(Connect(*peer, *request));
    const Stats stats = WaitFor(*peer, [](const Stats& s) { return s.opus >= 20; });
    EXPECT_GE(stats.opus, 20);
    EXPECT_EQ(0, m_entries.stop());
}

TEST_F(WebRTCLibrary, BrokenAnswersAreRefused)
{
    _WEBRTC_INFO_START_MAC before{"v=0\r\n"};
    // Start with no offer made is refused.
    EXPECT_NE(0, m_entries.start(&before)); // no offer yet
    auto request = Request(160, 120, false);
    ASSERT_EQ(0, m_entries.offer(request.get()));
    // These are an empty text, a non-SDP text and a bare session header without media, and each
    // must be refused.
    for (const char* text : {"", "not an sdp at all", "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"}) {
        _WEBRTC_INFO_START_MAC start{text};
        EXPECT_NE(0, m_entries.start(&start)) << text;
    }
    // The offer itself as the answer: not an answer to it.
    std::string offer = request->szOfferSDP;
    _WEBRTC_INFO_START_MAC own{offer.c_str()};
    EXPECT_NE(0, m_entries.start(&own));
    // Stop still returns 0 after a run of refused starts.
    EXPECT_EQ(0, m_entries.stop());
}

TEST_F(WebRTCLibrary, UnansweredOfferLeavesNothingBehindAndNoCallbackAfterUninit)
{
    // This baseline is compared at the end: any callback from the offers, Stop or Uninit would
    // raise the count.
    const int before = g_callbacks;
    auto request = Request(160, 120, true);
    ASSERT_EQ(0, m_entries.offer(request.get()));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(0, m_entries.stop());
    EXPECT_EQ(0, m_entries.stop()); // twice: nothing left to stop
    ASSERT_EQ(0, m_entries.offer(request.get()));
    EXPECT_EQ(0, m_entries.uninit());
    // The flag is set only after Uninit has returned, so only callbacks that come later are
    // counted as arriving after Uninit.
    g_uninitialised = true;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(0, g_callbacksAfterUninit.load());
    EXPECT_EQ(before, g_callbacks.load()); // nothing went wrong on the way
    // The library is usable again after a new Init.
    _WEBRTC_INFO_INIT init{&CountCallback, this};
    ASSERT_EQ(0, m_entries.init(&init));
    g_uninitialised = false;
    _WEBRTC_INFO_START_MAC start{"v=0\r\n"};
    // A Start after the new Init is refused, since no offer exists any more.
    EXPECT_NE(0, m_entries.start(&start)); // the old session went with Uninit
}

TEST_F(WebRTCLibrary, RefusesWithoutAnAddressOrBeforeInit)
{
    auto request = Request(160, 120, false);
    request->pszProjectorIPAddr = "not an address";
    EXPECT_NE(0, m_entries.offer(request.get()));
    // A refused offer leaves the SDP buffer starting with its terminator, meaning no text was
    // written.
    EXPECT_EQ(0, request->szOfferSDP[0]);
    request->pszProjectorIPAddr = nullptr;
    EXPECT_NE(0, m_entries.offer(request.get()));
    // TearDown calls Uninit again after this one.
    m_entries.uninit();
    request = Request(160, 120, false);
    EXPECT_NE(0, m_entries.offer(request.get()));
}

} // namespace
