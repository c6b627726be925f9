#pragma once
// The application bundle this code was loaded from: its Contents folder
// (found from the location of the loaded library itself, never the working
// directory) and the keys of its Info.plist.
#include <optional>
#include <string>

#include "Engine/common/LumoraExport.h"
// PlistValue, ParsePlist and ReadPlistFile live in the property-list unit.
#include "Platform/Plist/Plist.h"

namespace lumora::platform {

// The bundle's Contents folder: the nearest folder named "Contents" that
// holds an Info.plist, above the loaded library; empty when there is none.
LUMORA_EXPORT std::string BundleContentsFolder();
// The main bundle's identifier ("CFBundleIdentifier"), or empty.
LUMORA_EXPORT std::string BundleIdentifier();
// A key of the main bundle's Info.plist dictionary; nothing when the file or
// the key is missing. The file is read on each call.
LUMORA_EXPORT std::optional<PlistValue> InfoPlistValue(const std::string& key);

} // namespace lumora::platform
