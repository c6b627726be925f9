#pragma once
// One text file in the application-support folder (the history lists).
#include <optional>
#include <string>

#include "Engine/common/LumoraExport.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

class LUMORA_EXPORT SupportDirectoryIO {
public:
    explicit SupportDirectoryIO(Logger logger = Logger("SupportDirectoryIO"));
    // Sets the path once (a second call fails) and creates the file, with its
    // folders, when missing. Fails with "Failed to create file: <cause>".
    Task<void> init(std::string fileName);
    // The whole file as UTF-8; fails with "Failed to read file: <cause>".
    Task<std::string> readFile();
    // Replaces the whole file atomically; fails with "Failed to write file: <cause>".
    Task<void> writeFile(std::string text);
    const std::optional<std::string>& path() const { return m_path; }

private:
    Logger m_logger;
    std::optional<std::string> m_path;
};

} // namespace lumora::app
