#pragma once
// Whether the application in front is showing a slide show. Two lists of
// creator codes come from the main bundle's Info.plist: "SlideShowCapt"
// (applications whose slide show captures the main display) and
// "SlideShowMenu" (applications that are asked, at most once a second).
// The state is process-wide and guarded; the front application is asked
// through Platform/System.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "LumoraExport.h"
#include "Platform/Bundle/Bundle.h"

class LUMORA_EXPORT CSlideShowMac {
public:
    static constexpr int kMaxSignatures = 10;
    static constexpr uint64_t kMenuAskIntervalMs = 1000;
    static constexpr std::chrono::milliseconds kAskTimeout{3000};
    static constexpr unsigned int kZeroTickRetryMs = 50;

    // 0 not a slide-show application, 1 in the capture list, 2 in the menu list.
    static constexpr int kNotSlideShowApplication = 0;
    static constexpr int kCaptureListApplication = 1;
    static constexpr int kMenuListApplication = 2;

    static bool SlideShowWatcher_IsRunningSlideShow();
    static void SlideShowWatcher_Startup();
    static void SetupSignatures();
    static int IsSlideShowApplication();
    // Asks the front application; any failure or no answer in 3 s is false.
    static bool IsPPSlideShow();

    // Appends each element of an array value that is a number readable as a
    // 32-bit integer, in order, stopping at `capacity`; the count.
    static int SetupSignaturesToList(const std::optional<lumora::platform::PlistValue>& array, uint32_t* list,
                                     int capacity);

    // Test-only: where Info.plist keys are read (null restores the bundle;
    // returns the source used before),
    // and the watcher back to its never-started state.
    using InfoSource = std::function<std::optional<lumora::platform::PlistValue>(const std::string&)>;
    static InfoSource SetInfoSourceForTesting(InfoSource source);
    static void ResetForTesting();
};
