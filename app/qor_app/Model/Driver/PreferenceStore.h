#pragma once
// The application's own preferences: one JSON object in
// <preferences folder>/preferences.json, integers as JSON numbers and texts as
// JSON strings, so each value keeps its kind. Loaded once, written through
// (atomically, mode 0600) at every change, used on the UI thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "Engine/common/LumoraExport.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

class LUMORA_EXPORT PreferenceStore {
public:
    // Loads the file at `path`; a missing file is an empty store, a file that
    // does not parse as a JSON object reads as empty (and is logged) and is
    // replaced at the next write.
    explicit PreferenceStore(std::string path);

    // The process-wide store under the application's preferences folder.
    static PreferenceStore& shared();
    // Test-only: the next shared() loads again from the current environment
    // (a restart of the application).
    static void resetSharedForTesting();

    bool contains(const std::string& key) const;
    // Nothing when the key is missing or holds the other kind.
    std::optional<int64_t> intValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;

    // False when the file could not be written (logged); the value is then
    // not kept either, so memory and file agree.
    bool setInt(const std::string& key, int64_t value);
    bool setString(const std::string& key, const std::string& value);

    const std::string& path() const { return m_path; }

private:
    bool write(const std::string& key, nlohmann::json value);

    std::string m_path;
    nlohmann::json m_values;
    Logger m_logger{"PreferenceStore"};
};

} // namespace lumora::app
