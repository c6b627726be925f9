#pragma once
// The application's bundle identifier: it names the application-support
// folder the preference store and the history files live in.

namespace lumora::app {

inline constexpr const char* kAppBundleId = "com.corvane.projector.lumora";

} // namespace lumora::app
