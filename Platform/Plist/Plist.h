#pragma once
// Property lists, read and written through libplist. This unit is the only
// code that includes libplist's header.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Engine/common/LumoraExport.h"

namespace lumora::platform {

// One property-list value: text, integer, real, bool, date, data, array or
// dictionary.
struct LUMORA_EXPORT PlistValue {
    enum class Type { String, Integer, Real, Boolean, Date, Data, Array, Dictionary };
    Type type = Type::String;
    // String: the text; Date: ISO 8601 UTC ("2001-01-01T00:00:00Z");
    // Data: the decoded bytes.
    std::string text;
    int64_t integer = 0;
    double real = 0;
    bool boolean = false;
    std::vector<PlistValue> array;
    std::map<std::string, PlistValue> dictionary;

    static PlistValue String(std::string text);
    static PlistValue Integer(int64_t value);
    static PlistValue Dictionary(std::map<std::string, PlistValue> entries = {});
};

// Nesting deeper than this is refused when reading.
constexpr int kMaxPlistDepth = 64;
// Files larger than this are refused when reading.
constexpr size_t kMaxPlistBytes = 16 * 1024 * 1024;

// Parses an XML or binary property list; nothing for malformed or too deeply
// nested input, or for a missing or oversized file.
LUMORA_EXPORT std::optional<PlistValue> ParsePlist(const std::string& text);
LUMORA_EXPORT std::optional<PlistValue> ReadPlistFile(const std::string& path);

// The XML form of a value.
LUMORA_EXPORT std::string PlistXml(const PlistValue& value);
// Writes the XML form of a value to `path` atomically (temporary file, fsync,
// rename; mode 0600). Throws std::system_error when the file cannot be written.
LUMORA_EXPORT void WritePlistFile(const std::string& path, const PlistValue& value);

} // namespace lumora::platform
