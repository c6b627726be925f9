#pragma once
// Whether the disk under a folder has room for drawing data, from "df".
#include <chrono>
#include <memory>
#include <string>

#include "Base/LumoraExport.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

class LUMORA_EXPORT StorageCheckIF {
public:
    virtual ~StorageCheckIF();
    // True when enough space is free; throws when "df" cannot tell.
    virtual Task<bool> checkStorage(std::string path) = 0;
};

class LUMORA_EXPORT StorageCheckMac final : public StorageCheckIF {
public:
    static constexpr int64_t kRequiredBytes = 104857600;

    explicit StorageCheckMac(Logger logger = Logger("StorageCheck"),
                             std::chrono::milliseconds timeout = std::chrono::seconds(3))
        : m_logger(std::move(logger)), m_timeout(timeout)
    {
    }
    Task<bool> checkStorage(std::string path) override;

    // The decision from "df -k" output: true/false, or throws AppException
    // with the disk-check texts. A value of 0 is a full disk (false).
    static bool enoughSpaceFromDfOutput(const std::string& output, const Logger& logger);

private:
    Logger m_logger;
    std::chrono::milliseconds m_timeout;
};

struct LUMORA_EXPORT StorageCheckFactory {
    static std::shared_ptr<StorageCheckIF> createStorageCheck();
};

} // namespace lumora::app
