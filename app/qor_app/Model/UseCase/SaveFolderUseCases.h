/*
 * Declares two use-case interfaces, each with one final implementation and a free factory that
 * returns it as a shared pointer to the interface. Every method returns a Task, so callers
 * co_await the result. The folder-location implementation holds a logger and four services: folder
 * permission, persistence, file service and path check. The folder-opening one holds a file-system
 * opener, persistence and a logger. Both receive their collaborators by shared pointer and keep
 * them as members.
 */
#pragma once
// Choosing and checking the base save folder, and opening the day folder.
#include <memory>
#include <string>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/Gateway/FileService.h"
#include "app/qor_app/Model/Gateway/PersistenceService.h"
#include "app/qor_app/Model/Gateway/SaveFolderChecks.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

class LUMORA_EXPORT SelectSaveLocationUseCaseIF {
public:
    virtual ~SelectSaveLocationUseCaseIF();
    virtual Task<bool> checkValidFolderPath(std::string path) = 0;
    virtual Task<void> setFolderPath(std::string path) = 0;
    virtual Task<std::string> getFolderPath() = 0;
    virtual Task<std::string> getAppDefaultFolderPath() = 0;
};

class LUMORA_EXPORT SelectSaveLocationUseCase final : public SelectSaveLocationUseCaseIF {
public:
    // Collaborators arrive as interface pointers, so any implementation of each IF type can be
    // supplied.
    SelectSaveLocationUseCase(Logger logger, std::shared_ptr<FolderPermissionIF> folderPermission,
                              std::shared_ptr<PersistenceServiceIF> persistenceService,
                              std::shared_ptr<FileServiceIF> fileService, std::shared_ptr<CheckFilePathIF> checkFilePath);
    Task<bool> checkValidFolderPath(std::string path) override;
    Task<void> setFolderPath(std::string path) override;
    Task<std::string> getFolderPath() override;
    Task<std::string> getAppDefaultFolderPath() override;

private:
    Logger _logger;
    std::shared_ptr<FolderPermissionIF> _folderPermission;
    std::shared_ptr<PersistenceServiceIF> _persistenceService;
    std::shared_ptr<FileServiceIF> _fileService;
    std::shared_ptr<CheckFilePathIF> _checkFilePath;
};

LUMORA_EXPORT std::shared_ptr<SelectSaveLocationUseCaseIF> createSelectSaveLocationUsecase();

class LUMORA_EXPORT OpenSaveFolderUseCaseIF {
public:
    virtual ~OpenSaveFolderUseCaseIF();
    // Both strings are taken by value, so they stay valid across the coroutine's suspensions.
    virtual Task<void> openFolder(std::string date, std::string tag) = 0;
};

class LUMORA_EXPORT OpenSaveFolderUseCase final : public OpenSaveFolderUseCaseIF {
public:
    OpenSaveFolderUseCase(std::shared_ptr<OpenFileSystemIF> openFileSystem,
                          std::shared_ptr<PersistenceServiceIF> persistenceService, Logger logger);
    Task<void> openFolder(std::string date, std::string tag) override;

private:
    std::shared_ptr<OpenFileSystemIF> _openFileSystem;
    std::shared_ptr<PersistenceServiceIF> _persistenceService;
    Logger _logger;
};

LUMORA_EXPORT std::shared_ptr<OpenSaveFolderUseCaseIF> createOpenSaveFolderUseCase();

} // namespace lumora::app
