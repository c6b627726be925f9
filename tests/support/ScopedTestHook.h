#pragma once
// Installs a test hook (InstallClockForTesting and the other …ForTesting
// seams that return what they replace) for one scope and puts the previous
// value back when the scope ends, also when a test fails half-way:
//
//   ScopedTestHook clock(lumora::platform::InstallClockForTesting, &manual);
//   ScopedTestHook source(CSlideShowMac::SetInfoSourceForTesting, lookup);
#include <utility>

namespace lumora::test {

template <typename Value>
class [[nodiscard]] ScopedTestHook {
public:
    using Installer = Value (*)(Value);

    template <typename Given>
    ScopedTestHook(Installer install, Given&& value)
        : m_install(install), m_previous(install(Value(std::forward<Given>(value))))
    {
    }
    ~ScopedTestHook() { m_install(std::move(m_previous)); }
    ScopedTestHook(const ScopedTestHook&) = delete;
    ScopedTestHook& operator=(const ScopedTestHook&) = delete;

    // Installs another value for the rest of the scope; the value from before
    // the scope still comes back at its end.
    template <typename Given>
    void Replace(Given&& value)
    {
        m_install(Value(std::forward<Given>(value)));
    }

private:
    Installer m_install;
    Value m_previous;
};

template <typename Value, typename Given>
ScopedTestHook(Value (*)(Value), Given&&) -> ScopedTestHook<Value>;

} // namespace lumora::test
