// The WebRTC library's run-time binding, against stand-in libraries that
// record what they receive.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <future>
#include <latch>
#include <string>
#include <thread>

#include "Engine/Mac/CommonMac/CWebRTCWrapperMac.h"
#include "Engine/common/CIPAddress.h"
#include "FakeWebRTCManager.h"
#include "Platform/Display/Display.h"
#include "support/ScopedTestHook.h"
#include "support/WaitUntil.h"
#include "tests/Engine/common/RecordingLog.h"

namespace {

using lumora::test::RecordingLog;
using lumora::test::ScopedTestHook;

bool IsMapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path) != std::string::npos)
            return true;
    return false;
}

// The state of the loaded stand-in (null when it is not loaded).
FakeWebRTCState* LoadedState(const char* path)
{
    // RTLD_NOLOAD only finds a library that is already loaded and never loads one, so a null
    // handle means the wrapper holds no reference to it.
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    // The fake library exports FakeWebRTC_State, which returns its recording of the calls it
    // received. If the symbol is missing, the function reports null.
    auto state = reinterpret_cast<FakeWebRTCStateFunction>(dlsym(handle, "FakeWebRTC_State"));
    // This dlclose drops only the reference that the dlopen above added, so the returned pointer
    // stays valid while the wrapper keeps the library loaded.
    dlclose(handle); // the wrapper's reference keeps it loaded
    return state ? state() : nullptr;
}

// Reads a T at a byte offset of the offer record the library received, using memcpy so unaligned
// offsets are read safely. The offsets follow the header's static_asserts: 8192 is nWidth and 8204
// is the one-byte audio flag.
template <typename T>
T At(const FakeWebRTCState* state, size_t offset)
{
    T value;
    std::memcpy(&value, state->offerRecord + offset, sizeof value);
    return value;
}

// Does nothing. The tests only compare its address, and m_context's, with what the library
// recorded.
int32_t Callback(void*, _WEBRTC_INFO_CALLBACK*) { return 0; }

// A call the stand-in holds inside the library until it is released.
struct HeldCall {
    std::latch entered{1};
    std::latch released{1};
    // Runs inside the fake library's SetAudioEnabled on the caller's thread. It opens entered,
    // then blocks until the test counts released down, so the call stays in flight inside the
    // library for as long as the test needs.
    static void Hold(void* self)
    {
        auto* held = static_cast<HeldCall*>(self);
        held->entered.count_down();
        held->released.wait();
    }
};

class WebRTCWrapper : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A scale factor of 2 lets the offer test see the display's value arrive at offset 8216.
        m_display.SetScaleFactor(2);
        CWebRTCWrapperMac::SetLibraryPathForTesting(FAKE_WEBRTC_LIBRARY);
    }
    // Clears the path so a later test does not inherit the fake library.
    void TearDown() override { CWebRTCWrapperMac::SetLibraryPathForTesting(""); }

    lumora::platform::FakeDisplaySystem m_display;
    ScopedTestHook<lumora::platform::DisplaySystem*> m_displayHook{lumora::platform::InstallDisplaySystemForTesting,
                                                                   &m_display};
    // Captures g_pPrjControllerLog so the tests can assert on the wrapper's log text.
    RecordingLog m_log{&g_pPrjControllerLog};
    int m_context = 0;
    _WEBRTC_INFO_INIT m_init{&Callback, &m_context};
};

TEST_F(WebRTCWrapper, IncompleteLibraryIsNotLoadedAndNothingStaysMapped)
{
    // This library lacks some entry points. Init fails with -1, the library is unmapped again, and
    // neither "Load DLL" nor "Unload DLL" is logged.
    CWebRTCWrapperMac::SetLibraryPathForTesting(FAKE_WEBRTC_PARTIAL_LIBRARY);
    CWebRTCWrapperMac wrapper;
    EXPECT_EQ(-1, wrapper.Init(&m_init));
    EXPECT_FALSE(wrapper.IsLoaded());
    EXPECT_FALSE(IsMapped(FAKE_WEBRTC_PARTIAL_LIBRARY));
    EXPECT_FALSE(m_log.Contains("Load DLL"));
    EXPECT_FALSE(m_log.Contains("Unload DLL"));
}

TEST_F(WebRTCWrapper, MissingLibraryFailsInitAndEveryCallAfterIt)
{
    // No file exists at this path, so opening the library fails.
    CWebRTCWrapperMac::SetLibraryPathForTesting(std::string(LUMORA_BINARY_DIR) + "/no-such-libWebRTCManager.so");
    CWebRTCWrapperMac wrapper;
    EXPECT_EQ(-1, wrapper.Init(&m_init));
    _WEBRTC_INFO_CREATE_OFFER_SDP offer;
    // A sentinel value that proves a failing call leaves the output field untouched.
    offer.strOfferSDP = "unchanged";
    EXPECT_EQ(-1, wrapper.CreateOfferSDP(&offer));
    EXPECT_EQ("unchanged", offer.strOfferSDP);
    _WEBRTC_INFO_START answer{"v=0\r\n"};
    EXPECT_EQ(-1, wrapper.Start(&answer));
    EXPECT_EQ(-1, wrapper.SetUseDisplayID(3));
    EXPECT_EQ(-1, wrapper.SetAudioEnabled(false));
    // Four messages for the four calls after Init; Init's own failure does not add one.
    EXPECT_EQ(4u, m_log.Count("DLL Not Loading"));
}

TEST_F(WebRTCWrapper, StopBeforeInitOnlyLogs)
{
    CWebRTCWrapperMac wrapper;
    // Unlike the other calls, Stop without a loaded library still returns 0; it only logs.
    EXPECT_EQ(0, wrapper.Stop());
    EXPECT_TRUE(m_log.Contains("CWebRTCWrapperMac::Stop"));
    EXPECT_TRUE(m_log.Contains("DLL Not Loading"));
    EXPECT_FALSE(IsMapped(FAKE_WEBRTC_LIBRARY));
}

TEST_F(WebRTCWrapper, UninitThenInitOpensTheLibraryAgain)
{
    CWebRTCWrapperMac wrapper;
    ASSERT_EQ(0, wrapper.Init(&m_init));
    FakeWebRTCState* state = LoadedState(FAKE_WEBRTC_LIBRARY);
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(1, state->initCalls);
    EXPECT_EQ(&Callback, state->init.pCallback);
    EXPECT_EQ(&m_context, state->init.pContext);
    EXPECT_TRUE(m_log.Contains("CWebRTCWrapperMac::LoadLibraryWebRTC"));

    EXPECT_EQ(0, wrapper.Uninit());
    EXPECT_FALSE(wrapper.IsLoaded());
    // Uninit drops the wrapper's only reference, so the library leaves the process's maps.
    EXPECT_FALSE(IsMapped(FAKE_WEBRTC_LIBRARY));
    EXPECT_TRUE(m_log.Contains("Unload DLL"));

    ASSERT_EQ(0, wrapper.Init(&m_init));
    state = LoadedState(FAKE_WEBRTC_LIBRARY);
    ASSERT_NE(nullptr, state);
    // A fresh copy of the library, initialised again.
    EXPECT_EQ(1, state->initCalls);
    // "Load DLL" is logged once per successful load, so two loads give 2.
    EXPECT_EQ(2u, m_log.Count("Load DLL"));
    EXPECT_EQ(0, wrapper.Uninit());
}

TEST_F(WebRTCWrapper, OfferRecordCarriesTheRequestAtItsOffsets)
{
    CWebRTCWrapperMac wrapper;
    ASSERT_EQ(0, wrapper.Init(&m_init));
    FakeWebRTCState* state = LoadedState(FAKE_WEBRTC_LIBRARY);
    ASSERT_NE(nullptr, state);
    // Two ice-pwd lines check that every password in the offer is hidden in the log, not just the
    // first.
    std::strcpy(state->offerText, "v=0\r\na=ice-ufrag:abcd\r\na=ice-pwd:secretpassword123\r\nm=video 9\r\n"
                                  "a=ice-pwd:another-secret\r\n");

    CIPAddress projector("127.0.0.5", 0);
    _WEBRTC_INFO_CREATE_OFFER_SDP request;
    request.nWidth = 1280;
    request.nHeight = 720;
    request.nBandwidth = 4096;
    request.bAudioEnabled = false;
    request.nPerformance = 1;
    request.nPicturePartition = 4;
    request.nDisplayID = 77;
    request.pProjectorIPAddr = &projector;
    ASSERT_EQ(0, wrapper.CreateOfferSDP(&request));

    EXPECT_EQ(1, state->offerCalls);
    // nWidth, nHeight and nBandwidth sit at 8192, 8196 and 8200, after the 8192-byte offer buffer.
    EXPECT_EQ(1280, At<int32_t>(state, 8192));
    EXPECT_EQ(720, At<int32_t>(state, 8196));
    EXPECT_EQ(4096, At<int32_t>(state, 8200));
    EXPECT_EQ(0, At<uint8_t>(state, 8204));
    EXPECT_EQ(1, At<int32_t>(state, 8208));
    EXPECT_EQ(4, At<int32_t>(state, 8212));
    EXPECT_EQ(2, At<int32_t>(state, 8216)); // the fake display's scale factor
    EXPECT_EQ(77, At<int32_t>(state, 8220));
    // The CIPAddress arrives as text, which the fake copies into offerAddress.
    EXPECT_STREQ("127.0.0.5", state->offerAddress);
    EXPECT_EQ(0, At<uint8_t>(state, 0)); // the buffer starts empty

    // The request receives the offer in full, passwords included; only the log is redacted.
    EXPECT_EQ(std::string(state->offerText), request.strOfferSDP);
    EXPECT_TRUE(m_log.Contains("OfferSDP : v=0"));
    EXPECT_TRUE(m_log.Contains("a=ice-pwd:***"));
    EXPECT_TRUE(m_log.Contains("a=ice-ufrag:abcd"));
    EXPECT_FALSE(m_log.Contains("secretpassword123"));
    EXPECT_FALSE(m_log.Contains("another-secret"));
}

TEST_F(WebRTCWrapper, DefaultsOfTheRecordReachTheLibrary)
{
    CWebRTCWrapperMac wrapper;
    ASSERT_EQ(0, wrapper.Init(&m_init));
    FakeWebRTCState* state = LoadedState(FAKE_WEBRTC_LIBRARY);
    ASSERT_NE(nullptr, state);
    _WEBRTC_INFO_CREATE_OFFER_SDP request; // width 0, height 0, bandwidth -1, audio on
    ASSERT_EQ(0, wrapper.CreateOfferSDP(&request));
    EXPECT_EQ(0, At<int32_t>(state, 8192));
    EXPECT_EQ(0, At<int32_t>(state, 8196));
    EXPECT_EQ(-1, At<int32_t>(state, 8200));
    EXPECT_EQ(1, At<uint8_t>(state, 8204));
    // With no projector address set, the fake records empty text.
    EXPECT_STREQ("", state->offerAddress);
}

TEST_F(WebRTCWrapper, RefusedOrUnterminatedOfferLeavesTheRequestUnchanged)
{
    CWebRTCWrapperMac wrapper;
    ASSERT_EQ(0, wrapper.Init(&m_init));
    FakeWebRTCState* state = LoadedState(FAKE_WEBRTC_LIBRARY);
    ASSERT_NE(nullptr, state);
    _WEBRTC_INFO_CREATE_OFFER_SDP request;
    request.strOfferSDP = "before";

    state->offer = FakeWebRTCState::Offer::Unterminated;
    // The fake hands back an offer that is not zero-terminated; the wrapper answers -1 and leaves
    // the request's text as it was.
    EXPECT_EQ(-1, wrapper.CreateOfferSDP(&request));
    EXPECT_EQ("before", request.strOfferSDP);

    state->offer = FakeWebRTCState::Offer::Refuse;
    // A refusal's own result comes back unchanged (-4 here), and no offer is logged.
    state->result = -4;
    EXPECT_EQ(-4, wrapper.CreateOfferSDP(&request));
    EXPECT_EQ("before", request.strOfferSDP);
    EXPECT_FALSE(m_log.Contains("OfferSDP :"));
}

TEST_F(WebRTCWrapper, CallsReachTheLibraryWithTheirResults)
{
    CWebRTCWrapperMac wrapper;
    ASSERT_EQ(0, wrapper.Init(&m_init));
    FakeWebRTCState* state = LoadedState(FAKE_WEBRTC_LIBRARY);
    ASSERT_NE(nullptr, state);
    // Every entry point of the fake returns 7. The wrapper passes it through rather than turning
    // it into 0.
    state->result = 7;
    _WEBRTC_INFO_START answer{"v=0\r\na=ice-pwd:answerpass\r\n"};
    EXPECT_EQ(7, wrapper.Start(&answer));
    EXPECT_STREQ("v=0\r\na=ice-pwd:answerpass\r\n", state->answer);
    // The wrapper logs the answer under this spelling, with its password hidden.
    EXPECT_TRUE(m_log.Contains("AnserSDP : v=0"));
    EXPECT_FALSE(m_log.Contains("answerpass"));
    EXPECT_EQ(7, wrapper.Stop());
    EXPECT_EQ(7, wrapper.SetUseDisplayID(12));
    EXPECT_EQ(12, state->lastDisplayId);
    EXPECT_EQ(7, wrapper.SetAudioEnabled(true));
    EXPECT_TRUE(state->lastAudio);
    EXPECT_EQ(1, state->startCalls);
    EXPECT_EQ(1, state->stopCalls);
    EXPECT_EQ(1, state->audioCalls);
}

TEST_F(WebRTCWrapper, UninitWaitsForTheCallInFlightAndRefusesCallsAfterIt)
{
    // The session thread's calls and the audio setting's meet the end of a
    // disconnect's Uninit on other threads.
    CWebRTCWrapperMac wrapper;
    ASSERT_EQ(0, wrapper.Init(&m_init));
    // The test's own reference keeps the stand-in mapped, so a wrapper that
    // closed it under the running call fails here rather than crashes.
    void* pinned = dlopen(FAKE_WEBRTC_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, pinned);
    FakeWebRTCState* state = LoadedState(FAKE_WEBRTC_LIBRARY);
    ASSERT_NE(nullptr, state);
    HeldCall held;
    state->duringAudioCall = &HeldCall::Hold;
    state->duringAudioCallContext = &held;
    // The held call's result, 5, must reach its caller even though Uninit began meanwhile.
    state->result = 5;

    // Waiting on entered makes Uninit start only while SetAudioEnabled is inside the library.
    auto call = std::async(std::launch::async, [&] { return wrapper.SetAudioEnabled(true); });
    held.entered.wait();
    auto uninit = std::async(std::launch::async, [&] { return wrapper.Uninit(); });
    // Once Uninit has begun the wrapper no longer counts as loaded...
    const bool begun = lumora::test::WaitUntil([&] { return !wrapper.IsLoaded(); }, std::chrono::seconds(30));
    EXPECT_TRUE(begun);
    // A call after Uninit began gets -1 without reaching the library: displayIdCalls stays 0.
    EXPECT_EQ(-1, wrapper.SetUseDisplayID(4));
    // ...but the library is shut only after the call in it returned.
    EXPECT_EQ(0, state->uninitCalls);
    // Releasing the held call lets it return 5 and lets Uninit finish with one uninit in the
    // library.
    held.released.count_down();
    EXPECT_EQ(5, call.get());
    EXPECT_EQ(0, uninit.get());
    EXPECT_EQ(1, state->uninitCalls);
    EXPECT_EQ(0, state->displayIdCalls);
    EXPECT_FALSE(wrapper.IsLoaded());
    // Drops the test's own reference, so the library can leave the process.
    dlclose(pinned);
}

TEST_F(WebRTCWrapper, CallThatUninitWaitedForNoLongerTouchesTheWrapperOnceUninitReturns)
{
    // The owner may free the wrapper the moment Uninit returns, while the
    // call Uninit waited for is still leaving it. No future carries the
    // call's end to the owner here: ThreadSanitizer sees any touch of the
    // wrapper after the count it gives back.
    auto* wrapper = new CWebRTCWrapperMac;
    ASSERT_EQ(0, wrapper->Init(&m_init));
    void* pinned = dlopen(FAKE_WEBRTC_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, pinned);
    FakeWebRTCState* state = LoadedState(FAKE_WEBRTC_LIBRARY);
    ASSERT_NE(nullptr, state);
    HeldCall held;
    state->duringAudioCall = &HeldCall::Hold;
    state->duringAudioCallContext = &held;

    // A bare thread with no future, so nothing orders the call's exit before the owner's delete
    // except the wrapper itself.
    std::thread call([wrapper] { wrapper->SetAudioEnabled(true); });
    held.entered.wait();
    std::thread owner([wrapper] { delete wrapper; }); // its destructor's Uninit waits for the call
    // Releasing only after the wrapper stops counting as loaded makes sure the destructor's Uninit
    // is already waiting for the call.
    EXPECT_TRUE(lumora::test::WaitUntil([&] { return !wrapper->IsLoaded(); }, std::chrono::seconds(30)));
    held.released.count_down();
    owner.join();
    call.join();
    // The state is still readable after the delete because the test's own reference keeps the
    // library mapped.
    EXPECT_EQ(1, state->uninitCalls);
    dlclose(pinned);
}

TEST(RedactIcePasswords, ReplacesOnlyThePasswordValues)
{
    // Only lines that start with "a=ice-pwd:" lose their value, including a last line with no
    // terminator. A line where the text appears after "x=" keeps its value, and the \r\n
    // separators are kept.
    EXPECT_EQ("a=ice-pwd:***\r\nx=a=ice-pwd:keep\r\na=ice-pwd:***", RedactIcePasswords("a=ice-pwd:abc\r\nx=a=ice-pwd:keep\r\na=ice-pwd:z"));
    EXPECT_EQ("v=0\n", RedactIcePasswords("v=0\n"));
    // Empty input gives empty output.
    EXPECT_EQ("", RedactIcePasswords(""));
}

} // namespace

// Included last: Xlib defines None and Bool as macros.
#include "Platform/Display/X11Support.h"

namespace {

// The scale factor is Xft.dpi divided by 96, truncated, and at least 1. For example 144 gives 1.5,
// truncated to 1; 192 gives 2; 300 gives 3.125, truncated to 3; 72 gives 0.75, raised to 1. A
// missing or non-numeric value gives 1. A tab or a space may follow the colon, and the resource is
// found among other lines.
TEST(ScreenScaleFactor, FromTheXftDpiResourceTruncatedAndAtLeastOne)
{
    using lumora::platform::x11::ScaleFactorFromResources;
    EXPECT_EQ(1, ScaleFactorFromResources(""));
    EXPECT_EQ(1, ScaleFactorFromResources("Xft.antialias:\t1\n"));
    EXPECT_EQ(1, ScaleFactorFromResources("Xft.dpi:\t96\n"));
    EXPECT_EQ(1, ScaleFactorFromResources("Xft.dpi:\t72\n"));
    EXPECT_EQ(1, ScaleFactorFromResources("Xft.dpi:\t144\n"));
    EXPECT_EQ(2, ScaleFactorFromResources("Xcursor.size:\t24\nXft.dpi:\t192\nXft.hinting:\t1\n"));
    EXPECT_EQ(3, ScaleFactorFromResources("Xft.dpi: 300"));
    EXPECT_EQ(1, ScaleFactorFromResources("Xft.dpi:\tnonsense\n"));
}

} // namespace
