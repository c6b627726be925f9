#pragma once
// Synchronous file writes and folder creation for the drawing-data folders.
#include <cstdint>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

class LUMORA_EXPORT FileServiceIF {
public:
    virtual ~FileServiceIF();
    // Creates or truncates the file; throws AppException("Failed to save file: <cause>").
    virtual void saveFile(const std::string& path, const std::vector<uint8_t>& bytes) = 0;
    // Creates the folder with its parents; throws AppException("Folder Create Failed: <cause>").
    virtual void createFolder(const std::string& directory) = 0;
};

class LUMORA_EXPORT FileService final : public FileServiceIF {
public:
    explicit FileService(Logger logger = Logger("FileService")) : m_logger(std::move(logger)) {}
    void saveFile(const std::string& path, const std::vector<uint8_t>& bytes) override;
    void createFolder(const std::string& directory) override;

private:
    Logger m_logger;
};

// `folder`/`stem` + `extension`, or `stem`_1, `stem`_2, … when that name is
// taken, so that two files written in the same second keep apart.
LUMORA_EXPORT std::string UnusedFilePath(const std::string& folder, const std::string& stem,
                                         const std::string& extension);

} // namespace lumora::app
