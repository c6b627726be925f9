// The preferences file as the application reads it at start: any bytes give
// a store (empty when they are no JSON object) whose values keep their kind,
// and a value written through it is read back after a restart next to the
// values that were there.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/qor_app/Model/Driver/PreferenceStore.h"

namespace {

using lumora::app::PreferenceStore;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// One private folder for the whole run, under the temporary folder, removed
// at exit.
class TempFolder {
public:
    TempFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base ? base : "/tmp") + "/prefs-fuzz-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()))
            std::abort();
        m_path = name.data();
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

const std::string& Folder()
{
    static const TempFolder folder;
    return folder.path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const std::string path = Folder() + "/preferences.json";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    PreferenceStore store(path);
    // Keys the application reads, and keys taken from the text itself.
    std::vector<std::string> keys = {"language", "saveFolderPath", "isFirstLaunch", "", "a"};
    const nlohmann::json parsed = nlohmann::json::parse(std::string(reinterpret_cast<const char*>(data), size), nullptr,
                                                        false);
    if (!parsed.is_discarded() && parsed.is_object())
        for (auto it = parsed.begin(); it != parsed.end() && keys.size() < 32; ++it)
            keys.push_back(it.key());
    for (const std::string& key : keys) {
        const auto number = store.intValue(key);
        const auto text = store.stringValue(key);
        Check(!(number && text));
        if (number || text)
            Check(store.contains(key));
    }
    // Writing one value keeps every other value through a restart.
    if (size > 0 && (data[0] & 1)) {
        const std::string key = keys.back();
        Check(store.setInt(key, static_cast<int64_t>(size)));
        PreferenceStore restarted(path);
        Check(restarted.intValue(key) == static_cast<int64_t>(size));
        for (const std::string& other : keys) {
            if (other == key)
                continue;
            Check(restarted.intValue(other) == store.intValue(other));
            Check(restarted.stringValue(other) == store.stringValue(other));
        }
    }
    return 0;
}
