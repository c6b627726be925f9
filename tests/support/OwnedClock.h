#pragma once
// A test clock installed for as long as its owner lives. Engine threads hold
// the installed clock across their waits, so the owner is declared before
// whatever starts them (fixture members, locals): it is uninstalled and
// destroyed only after they have been stopped and joined.
//
//   class Bench : public ::testing::Test {
//   protected:
//       lumora::test::OwnedClock engineClock; // declared first: goes after every thread that reads it
//       std::unique_ptr<Server> server;
//   };
//   TEST_F(Bench, X) { auto& clock = engineClock.Install<ManualClock>(); ... }
#include <memory>
#include <utility>
#include <vector>

#include "Platform/Clock/Clock.h"

namespace lumora::test {

class OwnedClock {
public:
    OwnedClock() = default;
    ~OwnedClock()
    {
        if (m_clocks.empty())
            return;
        platform::InstallClockForTesting(m_previous);
        while (!m_clocks.empty())
            m_clocks.pop_back();
    }
    OwnedClock(const OwnedClock&) = delete;
    OwnedClock& operator=(const OwnedClock&) = delete;

    // Makes a clock and installs it until this owner goes. One installed
    // before is replaced but kept alive too: a thread may still hold it.
    template <typename Made, typename... Args>
    Made& Install(Args&&... args)
    {
        auto made = std::make_unique<Made>(std::forward<Args>(args)...);
        Made& clock = *made;
        platform::Clock* previous = platform::InstallClockForTesting(&clock);
        if (m_clocks.empty())
            m_previous = previous;
        m_clocks.push_back(std::move(made));
        return clock;
    }

private:
    std::vector<std::unique_ptr<platform::Clock>> m_clocks;
    platform::Clock* m_previous = nullptr;
};

} // namespace lumora::test
