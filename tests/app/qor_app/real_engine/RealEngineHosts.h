#pragma once
// What the real-engine tests share: the hosts made by tests/e2e/e2e_harness.py
// (the test program runs in its PC namespace, the projector peers in the
// projector namespace), the engine library of this build's bundle, and a
// bounded wait that runs the UI thread's events.
#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "app/qor_app/Model/Driver/QuorvUtilsDriver.h"
#include "support/EventWaits.h"

namespace lumora::test {

struct RealEngineHosts {
    std::string peerAddress;
    std::string peerName;
    std::string folder;
    std::string projectorNamespace;
};

// The hosts, or nothing when the program was not started by the harness.
inline std::optional<RealEngineHosts> HostsFromHarness()
{
    const char* address = getenv("LUMORA_E2E_PEER_ADDRESS");
    const char* name = getenv("LUMORA_E2E_PEER_NAME");
    const char* folder = getenv("LUMORA_E2E_DIR");
    const char* projectorNamespace = getenv("LUMORA_E2E_PJ_NAMESPACE");
    if (!address || !*address || !name || !folder || !projectorNamespace || !*projectorNamespace)
        return std::nullopt;
    return RealEngineHosts{address, name, folder, projectorNamespace};
}

#define LUMORA_REQUIRE_REAL_ENGINE_HOSTS(hosts)                                                                 \
    auto hosts##Found = lumora::test::HostsFromHarness();                                                       \
    if (!hosts##Found)                                                                                          \
        GTEST_SKIP() << "not started by tests/e2e/e2e_harness.py: no private network namespaces, so the real "  \
                        "engine is not run (ctest starts this program through the harness)";                    \
    const lumora::test::RealEngineHosts& hosts = *hosts##Found

// The engine library is this build's, at Contents/Frameworks/KDL_ZEVI.framework.
class RealEngineBundle {
public:
    RealEngineBundle() { lumora::app::QuorvUtilsDriver::SetBundleContentsFolderForTesting(std::string(LUMORA_BUNDLE_DIR)); }
    ~RealEngineBundle() { lumora::app::QuorvUtilsDriver::SetBundleContentsFolderForTesting(std::nullopt); }
    RealEngineBundle(const RealEngineBundle&) = delete;
    RealEngineBundle& operator=(const RealEngineBundle&) = delete;
};

// Every wait on the engine and the peers is bounded.
constexpr std::chrono::seconds kEngineLimit{90};

// A wait on the engine or the peers.
inline bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kEngineLimit)
{
    return ProcessEventsUntil(done, limit);
}

} // namespace lumora::test
