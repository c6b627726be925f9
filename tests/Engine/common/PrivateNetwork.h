#pragma once
// Runs a check inside a network namespace of its own (a forked child that
// unshares its network), so that no datagram can reach a real network.
#include <functional>
#include <initializer_list>
#include <string>
#include <sys/types.h>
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

// Inside a check of RunInPrivateNetwork: a second network namespace, kept by
// a child process, joined to the check's namespace by a veth pair ("near0"
// here, "far0" there), each end with its /24 address and up. What a test
// starts through `Inside` (a peer process) lives in the far namespace; the
// near link can be set down and up, as a computer's cable or adapter goes.
class FarNamespace {
public:
    FarNamespace(const std::string& nearAddress, const std::string& farAddress);
    ~FarNamespace();
    FarNamespace(const FarNamespace&) = delete;
    FarNamespace& operator=(const FarNamespace&) = delete;

    // Empty once the namespace and the link are made, else what failed.
    const std::string& Failure() const { return m_failure; }
    // Runs `work` with this thread in the far namespace; the processes it
    // starts stay there. False when the thread could not enter it (or come
    // back, which ends the process: nothing may run in the wrong namespace).
    bool Inside(const std::function<void()>& work);
    bool SetNearLink(bool up);

private:
    bool Run(const std::string& commands);

    pid_t m_holder = -1;
    int m_release = -1; // the holder ends when this closes
    std::string m_failure;
};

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
