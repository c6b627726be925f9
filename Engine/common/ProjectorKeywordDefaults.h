#pragma once
// The default connection keywords a network projector connects with when the
// user's keyword is not used. They are settings (bundle keys below) whose
// defaults are these texts; a setting longer than 16 characters is cut to 16.
// Keywords never reach a log.
#include "Base/LumoraExport.h"

namespace projector_keyword {

// Projectors that support the connection identifier.
inline constexpr wchar_t kIdentifierKeyword[] = L"ROVAZOZI";
inline constexpr char kIdentifierKeywordSetting[] = "DefaultConnectionKeyword";
// Every other projector.
inline constexpr wchar_t kLegacyKeyword[] = L"9064";
inline constexpr char kLegacyKeywordSetting[] = "DefaultLegacyConnectionKeyword";

inline constexpr int kKeywordChars = 16;

// The default keyword for a projector with or without the connection
// identifier, at most 16 characters and always terminated.
LUMORA_EXPORT void DefaultConnectionKeyword(bool connectionIdentifier, wchar_t out[kKeywordChars + 1]);

} // namespace projector_keyword
