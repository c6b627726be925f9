/*
 * Declares the save exceptions, the save use-case interface and its implementation, and a factory
 * that returns the implementation behind the interface. The implementation keeps the base folder,
 * tag, day folder and cache folder as state. updateSaveFolderPath sets that state together and
 * saveQdf2File reads it, so each save lands in the folder of the last update.
 */
#pragma once
// Stores each received drawing-data file unchanged under the day folder:
// B/D/".cache"/T.qdf2 (B the base save folder, D the date with the tag).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/Gateway/FileService.h"
#include "app/qor_app/Model/Gateway/PersistenceService.h"
#include "app/qor_app/Model/Gateway/StorageCheck.h"
#include "app/qor_app/Utility/AppException.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

// The save failures; the text form is the class name, ": " and the message.
class LUMORA_EXPORT SaveQdf2Exception : public AppException {
public:
    // For FolderCreationException("x") the text passed to AppException is
    // "FolderCreationException: x", while message() returns just "x".
    SaveQdf2Exception(const std::string& className, std::string message)
        : AppException(className + ": " + message), m_message(std::move(message))
    {
    }
    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

class LUMORA_EXPORT FolderCreationException : public SaveQdf2Exception {
public:
    explicit FolderCreationException(std::string message) : SaveQdf2Exception("FolderCreationException", std::move(message)) {}
};

class LUMORA_EXPORT FileCreationException : public SaveQdf2Exception {
public:
    explicit FileCreationException(std::string message) : SaveQdf2Exception("FileCreationException", std::move(message)) {}
};

class LUMORA_EXPORT StorageFullException : public SaveQdf2Exception {
public:
    // Carries no detail: the text is always "StorageFullException: Storage is full".
    StorageFullException() : SaveQdf2Exception("StorageFullException", "Storage is full") {}
};

// "Corvane Lumora" in the user's documents folder.
LUMORA_EXPORT std::string AppDocumentsSaveFolder();

class LUMORA_EXPORT SaveQdf2UsecaseIF {
public:
    virtual ~SaveQdf2UsecaseIF();
    virtual Task<bool> updateSaveFolderPath(std::string tag) = 0;
    virtual Task<void> saveQdf2File(std::vector<uint8_t> bytes) = 0;
    // B/D, empty before the first updateSaveFolderPath.
    virtual std::string saveFolderPath() const = 0;
};

class LUMORA_EXPORT SaveQdf2Usecase final : public SaveQdf2UsecaseIF {
public:
    static constexpr const char* kCacheFolderName = ".cache";

    SaveQdf2Usecase(std::shared_ptr<FileServiceIF> fileService, std::shared_ptr<StorageCheckIF> storageCheck,
                    std::shared_ptr<PersistenceServiceIF> persistenceService, Logger logger);
    Task<bool> updateSaveFolderPath(std::string tag) override;
    Task<void> saveQdf2File(std::vector<uint8_t> bytes) override;
    std::string saveFolderPath() const override { return _saveFolderPath.value_or(""); }
    // Returns an empty optional until the first updateSaveFolderPath, whereas saveFolderPath turns
    // that case into an empty string.
    std::optional<std::string> cacheFolderPath() const { return _cacheFolderPath; }

private:
    void _createQdf2Folder();
    Task<void> _checkStorage();

    std::shared_ptr<FileServiceIF> _fileService;
    std::shared_ptr<PersistenceServiceIF> _persistenceService;
    std::shared_ptr<StorageCheckIF> _storageCheck;
    Logger _logger;
    // Empty until the first update; it also tells the first call apart from an unchanged one.
    std::optional<std::string> _baseFolderPath;
    // Compared with the new tag on each update. An empty string means the day folder has no tag
    // suffix.
    std::string _tag;
    // Set together with _baseFolderPath and _cacheFolderPath, so the three are either all empty or
    // all set.
    std::optional<std::string> _saveFolderPath;
    std::optional<std::string> _cacheFolderPath;
};

struct LUMORA_EXPORT SaveQdf2UsecaseFactory {
    // Takes the same collaborators as the constructor and hands them over by move.
    static std::shared_ptr<SaveQdf2UsecaseIF> makeUsecase(std::shared_ptr<FileServiceIF> fileService,
                                                          std::shared_ptr<StorageCheckIF> storageCheck,
                                                          std::shared_ptr<PersistenceServiceIF> persistenceService,
                                                          Logger logger);
};

} // namespace lumora::app
