#pragma once
// Keeps every test program that reaches the Wi-Fi or interface layers off
// the machine's real network: a global environment installs an empty fake
// network world before the first test (so before any engine object exists)
// and keeps one installed until the program ends. A test that scripts its
// own world installs it with ScopedNetworkWorld, which puts the
// environment's world back afterwards, never the real backends.
//
// Use: include this header in exactly one source of the test program and
// add LUMORA_INSTALL_FAKE_NETWORK_WORLD_ENVIRONMENT(); at namespace scope.
#include <gtest/gtest.h>

#include "Platform/Network/FakeNetworkWorld.h"

namespace lumora::test {

class FakeNetworkWorldEnvironment final : public ::testing::Environment {
public:
    static lumora::platform::FakeNetworkWorld& BaseWorld()
    {
        static lumora::platform::FakeNetworkWorld world;
        return world;
    }

    void SetUp() override { lumora::platform::InstallNetworkWorldForTesting(&BaseWorld()); }
    // The base world stays installed: objects destroyed after the last test
    // must not reach the real backends either.
    void TearDown() override {}
};

class ScopedNetworkWorld {
public:
    explicit ScopedNetworkWorld(lumora::platform::FakeNetworkWorld& world)
    {
        lumora::platform::InstallNetworkWorldForTesting(&world);
    }
    ~ScopedNetworkWorld()
    {
        lumora::platform::InstallNetworkWorldForTesting(&FakeNetworkWorldEnvironment::BaseWorld());
    }
    ScopedNetworkWorld(const ScopedNetworkWorld&) = delete;
    ScopedNetworkWorld& operator=(const ScopedNetworkWorld&) = delete;
};

} // namespace lumora::test

// Installs the base world at static initialisation, before main and before
// any test object, and registers the environment that keeps it.
#define LUMORA_INSTALL_FAKE_NETWORK_WORLD_ENVIRONMENT()                                                     \
    [[maybe_unused]] static ::testing::Environment* const lumoraFakeNetworkWorldEnvironment = [] {          \
        lumora::platform::InstallNetworkWorldForTesting(                                                    \
            &lumora::test::FakeNetworkWorldEnvironment::BaseWorld());                                       \
        return ::testing::AddGlobalTestEnvironment(new lumora::test::FakeNetworkWorldEnvironment);          \
    }()
