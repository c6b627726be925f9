#pragma once
// An Xvfb of the test's own, started with -displayfd so the server picks a
// free display number (never a fixed one) and ended when the object goes
// away. Tests skip when Xvfb is not installed.
#include <sys/types.h>

#include <string>

namespace lumora::test {

class PrivateXvfb {
public:
    struct Options {
        int width = 1024;
        int height = 768;
        int depth = 24;
        bool sharedMemory = true; // false starts it without MIT-SHM
    };

    explicit PrivateXvfb(const Options& options);
    PrivateXvfb() : PrivateXvfb(Options{}) {}
    ~PrivateXvfb();
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    // Whether an Xvfb program is on the PATH.
    static bool Available();
    // Whether the server started and told its display number.
    bool Running() const { return !m_name.empty(); }
    // ":N", for XOpenDisplay.
    const std::string& Name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

} // namespace lumora::test
