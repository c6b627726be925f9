#pragma once
// Runs a check inside a network namespace of its own (a forked child that
// unshares its network), so that no datagram can reach a real network.
#include <functional>
#include <string>

namespace lumora::test {

enum class NamespaceResult { Passed, Failed, Unavailable };

// Runs `setup` (shell commands for ip(8), run inside the namespace after the
// loopback interface is up) and then `check` in the child; the child's exit
// status is check's result. Unavailable when the namespace cannot be made.
NamespaceResult RunInPrivateNetwork(const std::string& setup, const std::function<bool()>& check);

} // namespace lumora::test
