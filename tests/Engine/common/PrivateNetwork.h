#pragma once
// Runs a check inside a network namespace of its own (a forked child that
// unshares its network), so that no datagram can reach a real network.
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

namespace lumora::test {

enum class NamespaceResult { Passed, Failed, Unavailable };

struct NamespaceOutcome {
    NamespaceResult result = NamespaceResult::Failed;
    // Why it failed: the conditions the check named, or the set-up command
    // with its output. Empty when it passed.
    std::string detail;
};

// Runs `setup` (shell commands for ip(8), run inside the namespace after the
// loopback interface is up) and then `check` in the child. `check` returns
// the conditions that failed (empty: passed). Unavailable only when the
// namespace itself cannot be made; a failing set-up command is a failure.
NamespaceOutcome RunInPrivateNetworkReporting(const std::string& setup, const std::function<std::string()>& check);

// The same for a check that only says passed or failed.
NamespaceResult RunInPrivateNetwork(const std::string& setup, const std::function<bool()>& check);

// Names the conditions of a check that did not hold:
//   return FailedConditions({{"joined", joined}, {"listed after join", listed}});
std::string FailedConditions(std::initializer_list<std::pair<const char*, bool>> conditions);

} // namespace lumora::test

// In a test body: skips when no namespace can be made, else expects the check
// (the arguments after `setup`) to pass and reports what failed.
#define LUMORA_EXPECT_IN_PRIVATE_NETWORK(setup, ...)                                           \
    do {                                                                                      \
        const auto lumoraOutcome_ = ::lumora::test::RunInPrivateNetworkReporting(setup, __VA_ARGS__); \
        if (lumoraOutcome_.result == ::lumora::test::NamespaceResult::Unavailable)            \
            GTEST_SKIP() << "no private network namespace here: " << lumoraOutcome_.detail;    \
        EXPECT_EQ(lumoraOutcome_.result, ::lumora::test::NamespaceResult::Passed)             \
            << lumoraOutcome_.detail;                                                         \
    } while (false)
