/*
 * Keeps the preferences file mirrored in one in-memory JSON object: the constructor loads it once,
 * reads answer from memory alone, and each set rewrites the whole file before memory changes. A
 * failed load or write is logged rather than thrown, and the shared instance is made lazily and
 * dropped only by the test reset.
 */
#include "app/qor_app/Model/Driver/PreferenceStore.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/Files/AtomicFile.h"
#include "Platform/Paths/Paths.h"
#include "app/qor_app/Utility/AppIdentity.h"

namespace lumora::app {

namespace {

// Created on the first shared() call; after resetSharedForTesting the next call reads the file
// again.
std::unique_ptr<PreferenceStore> g_shared;

} // namespace

PreferenceStore::PreferenceStore(std::string path) : m_path(std::move(path)), m_values(nlohmann::json::object())
{
    std::ifstream in(m_path, std::ios::binary);
    if (!in)
        return;
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, bad text yields a discarded value instead of throwing, so it
    // reaches the empty-store branch below, as a top-level array or number also does.
    nlohmann::json parsed = nlohmann::json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        m_logger.e("preference file unreadable, starting empty: " + m_path);
        return;
    }
    m_values = std::move(parsed);
}

PreferenceStore& PreferenceStore::shared()
{
    if (!g_shared)
        g_shared =
            std::make_unique<PreferenceStore>(lumora::platform::PreferencesFolder(kAppBundleId) + "/preferences.json");
    return *g_shared;
}

void PreferenceStore::resetSharedForTesting() { g_shared.reset(); }

bool PreferenceStore::contains(const std::string& key) const { return m_values.contains(key); }

std::optional<int64_t> PreferenceStore::intValue(const std::string& key) const
{
    auto found = m_values.find(key);
    // An integer-typed JSON number is needed: a stored 3.0 or "3" gives nothing.
    if (found == m_values.end() || !found->is_number_integer())
        return std::nullopt;
    return found->get<int64_t>();
}

std::optional<std::string> PreferenceStore::stringValue(const std::string& key) const
{
    auto found = m_values.find(key);
    if (found == m_values.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

bool PreferenceStore::setInt(const std::string& key, int64_t value) { return write(key, value); }

bool PreferenceStore::setString(const std::string& key, const std::string& value) { return write(key, value); }

bool PreferenceStore::write(const std::string& key, nlohmann::json value)
{
    // The change goes into a copy so that a failed write below leaves m_values as it was.
    nlohmann::json next = m_values;
    next[key] = std::move(value);
    try {
        std::filesystem::create_directories(std::filesystem::path(m_path).parent_path());
        // The whole object is written each time, indented by two spaces; filesystem and write
        // errors both land in the catch.
        lumora::platform::WriteFileAtomically(m_path, next.dump(2) + "\n", 0600);
    } catch (const std::exception& error) {
        m_logger.e(std::string("preference file not written: ") + error.what());
        return false;
    }
    m_values = std::move(next);
    return true;
}

} // namespace lumora::app
