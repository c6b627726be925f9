#pragma once
// The application bundle this code was loaded from: its Contents folder
// (found from the location of the loaded library itself, never the working
// directory) and the keys of its Info.plist.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Engine/common/LumoraExport.h"

namespace lumora::platform {

// One property-list value: text, integer, real, bool, array or dictionary.
struct LUMORA_EXPORT PlistValue {
    enum class Type { String, Integer, Real, Boolean, Date, Data, Array, Dictionary };
    Type type = Type::String;
    std::string text; // String, Date and Data (as written)
    int64_t integer = 0;
    double real = 0;
    bool boolean = false;
    std::vector<PlistValue> array;
    std::map<std::string, PlistValue> dictionary;
};

// Parses an XML property list; nothing for malformed text or a missing file.
LUMORA_EXPORT std::optional<PlistValue> ParsePlist(const std::string& xml);
LUMORA_EXPORT std::optional<PlistValue> ReadPlistFile(const std::string& path);

// The bundle's Contents folder: the nearest folder named "Contents" that
// holds an Info.plist, above the loaded library; empty when there is none.
LUMORA_EXPORT std::string BundleContentsFolder();
// The main bundle's identifier ("CFBundleIdentifier"), or empty.
LUMORA_EXPORT std::string BundleIdentifier();
// A key of the main bundle's Info.plist dictionary; nothing when the file or
// the key is missing. The file is read on each call.
LUMORA_EXPORT std::optional<PlistValue> InfoPlistValue(const std::string& key);

} // namespace lumora::platform
