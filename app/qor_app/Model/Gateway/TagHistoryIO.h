#pragma once
// The stored tag history: "tag_history.json" in the application-support
// folder, at most ten unique names, newest first.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"
#include "app/qor_app/Entity/AppEntities.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"
#include "app/qor_app/Utility/SupportDirectoryIO.h"

namespace lumora::app {

using TagList = std::vector<TagInfo>;

// Whether a stored name may later name a folder: not ".", "..", and without
// "/", NUL or control characters.
LUMORA_EXPORT bool IsUsableTagName(const std::string& name);

// The tags of a JSON text. An empty text or a value other than an array gives
// an empty list; an element lacking a key, holding a wrong type or an
// unusable name is skipped and reported through `skipped`. Throws on text
// that is not JSON.
LUMORA_EXPORT TagList DecodeTagHistory(const std::string& text,
                                       const std::function<void(const std::string& reason)>& skipped);

class LUMORA_EXPORT TagHistoryIO {
public:
    static constexpr const char* kFileName = "tag_history.json";
    static constexpr size_t kMaxCount = 10;

    TagHistoryIO(std::unique_ptr<SupportDirectoryIO> directoryIO, std::string fileName, Logger logger);

    Task<void> init();
    // Never throws: failures give an empty list (logged); unusable elements
    // are skipped (logged).
    Task<TagList> getTagHistory();
    Task<void> setTagHistory(TagList list);
    // Puts `name` in front of `list` itself and returns it.
    static TagList& updateTagList(TagList& list, const std::string& name);

private:
    std::unique_ptr<SupportDirectoryIO> m_directoryIO;
    std::string m_fileName;
    Logger m_logger;
};

} // namespace lumora::app
