#pragma once
// The tag history of one tag field: the stored list kept in memory and
// written through after every confirmation.
#include <memory>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/Gateway/TagHistoryIO.h"

namespace lumora::app {

class LUMORA_EXPORT TagHistoryUseCase {
public:
    explicit TagHistoryUseCase(std::unique_ptr<TagHistoryIO> io);

    Task<void> init();
    // Reads the file; the result becomes the cache.
    Task<std::shared_ptr<TagList>> getTagHistory();
    // Updates the cache in place and starts its write without waiting.
    Task<std::shared_ptr<TagList>> updateTagHistory(std::string name);

private:
    std::unique_ptr<TagHistoryIO> m_io;
    std::shared_ptr<TagList> m_cache = std::make_shared<TagList>();
};

LUMORA_EXPORT std::shared_ptr<TagHistoryUseCase> createTagHistoryUsecase();

} // namespace lumora::app
