// Which interface the WebRTC media library gathers on: in a private network
// namespace with two interfaces, an offer toward a projector on one of them
// names only that interface's address. The library is loaded inside the
// namespace's child process, before any GStreamer thread exists.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AudioDriver/AudioDeviceConstants.h"
#include "PrivatePulseServer.h"
#include "PrivateXvfb.h"
#include "tests/Engine/common/PrivateNetwork.h"
#include "webrtc/WebRTCManager.h"

namespace {

std::vector<std::string> CandidateAddresses(const std::string& sdp)
{
    std::vector<std::string> addresses;
    std::istringstream lines(sdp);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind starting at 0 can only match at the start, so this is a prefix test.
        if (line.rfind("a=candidate:", 0) != 0)
            continue;
        std::istringstream words(line);
        std::vector<std::string> fields;
        std::string word;
        while (words >> word)
            fields.push_back(word);
        if (fields.size() > 4)
            addresses.push_back(fields[4]);
    }
    return addresses;
}

// Passed to WebRTC_Init as its callback; it answers every call with 0.
int32_t IgnoreCallback(void*, _WEBRTC_INFO_CALLBACK*) { return 0; }

TEST(WebRTCInterfaceChoice, OfferNamesOnlyTheAddressTowardTheProjector)
{
    if (!lumora::test::PrivateXvfb::Available())
        GTEST_SKIP() << "Xvfb is not installed";
    lumora::test::PrivateXvfb xvfb(lumora::test::PrivateXvfb::Options{320, 240, 24, true});
    ASSERT_TRUE(xvfb.Running());
    if (!lumora::test::PrivatePulseServer::Available())
        GTEST_SKIP() << "pulseaudio is not installed";
    // The null sink takes kDevice_UID as its name, the name the library looks for.
    lumora::test::PrivatePulseServer pulse(kDevice_UID);
    ASSERT_TRUE(pulse.Running()) << pulse.Log();
    // Both variables are set before LUMORA_EXPECT_IN_PRIVATE_NETWORK runs, so the library loaded
    // there finds the display and the sound server.
    setenv("DISPLAY", xvfb.Name().c_str(), 1);
    setenv("PULSE_SERVER", pulse.ServerString().c_str(), 1);

    // Two dummy interfaces, or a veth pair where the kernel has no dummy type.
    const std::string setup =
        "{ { ip link add d0 type dummy && ip link add d1 type dummy; } 2>/dev/null"
        " || { ip link del d0 2>/dev/null; ip link add d0 type veth peer name d1; }; }"
        " && ip addr add 192.0.2.1/25 dev d0 && ip addr add 192.0.2.129/25 dev d1"
        " && ip link set d0 up && ip link set d1 up";
    LUMORA_EXPECT_IN_PRIVATE_NETWORK(setup, []() -> std::string {
        const std::string path = std::string(LUMORA_BUNDLE_DIR) + "/Frameworks/libWebRTCManager.so";
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return std::string("library: ") + dlerror();
        auto init = reinterpret_cast<PFN_WebRTC_Init>(dlsym(library, "WebRTC_Init"));
        auto uninit = reinterpret_cast<PFN_WebRTC_Uninit>(dlsym(library, "WebRTC_Uninit"));
        auto offer = reinterpret_cast<PFN_WebRTC_CreateOfferSDP>(dlsym(library, "WebRTC_CreateOfferSDP"));
        _WEBRTC_INFO_INIT info{&IgnoreCallback, nullptr};
        init(&info);
        // make_unique value-initialises the record, so every field not set below starts at zero.
        auto request = std::make_unique<_WEBRTC_INFO_CREATE_OFFER_SDP_MAC>();
        request->nBandwidth = -1;
        request->bAudioEnabled = 1;
        request->nScaleFactor = 1;
        request->nDisplayID = 1;
        request->pszProjectorIPAddr = "192.0.2.2";
        const int32_t result = offer(request.get());
        const std::string sdp = request->szOfferSDP;
        uninit();
        if (result != 0)
            return "offer result " + std::to_string(result);
        const auto addresses = CandidateAddresses(sdp);
        bool onlyFirst = !addresses.empty();
        for (const std::string& address : addresses)
            onlyFirst = onlyFirst && address == "192.0.2.1";
        // The third check searches the whole SDP, not only the candidate lines.
        return lumora::test::FailedConditions(
            {{"candidates present", !addresses.empty()}, {"only 192.0.2.1 named", onlyFirst},
             {"192.0.2.129 never named", sdp.find("192.0.2.129") == std::string::npos}});
    });
}

} // namespace
