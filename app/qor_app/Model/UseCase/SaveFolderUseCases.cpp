/*
 * Two use cases share one persisted string, the save-folder path under kFolderKey.
 * SelectSaveLocationUseCase validates, stores and reads that path, and it gives a default folder
 * when none is chosen. OpenSaveFolderUseCase reads the path back and opens either a dated
 * subfolder or the folder itself. Persistence errors are logged or swallowed rather than thrown.
 * Each factory function wires its collaborators with one shared named logger.
 */
#include "app/qor_app/Model/UseCase/SaveFolderUseCases.h"

#include <filesystem>

#include <QStandardPaths>

#include "app/qor_app/Entity/PreferenceKeys.h"
#include "app/qor_app/Model/UseCase/GetQdf2Usecase.h"
#include "app/qor_app/Model/UseCase/SaveQdf2Usecase.h"

namespace lumora::app {

SelectSaveLocationUseCaseIF::~SelectSaveLocationUseCaseIF() = default;
OpenSaveFolderUseCaseIF::~OpenSaveFolderUseCaseIF() = default;

namespace {
const std::string kFolderKey(preference_keys::AnnotationFileFolderPath.name);
}

SelectSaveLocationUseCase::SelectSaveLocationUseCase(Logger logger, std::shared_ptr<FolderPermissionIF> folderPermission,
                                                     std::shared_ptr<PersistenceServiceIF> persistenceService,
                                                     std::shared_ptr<FileServiceIF> fileService,
                                                     std::shared_ptr<CheckFilePathIF> checkFilePath)
    : _logger(std::move(logger)), _folderPermission(std::move(folderPermission)),
      _persistenceService(std::move(persistenceService)), _fileService(std::move(fileService)),
      _checkFilePath(std::move(checkFilePath))
{
}

// The checks run in order and the first failure returns false. The error_code overload turns a
// missing or unreadable path into false instead of an exception.
Task<bool> SelectSaveLocationUseCase::checkValidFolderPath(std::string path)
{
    std::error_code error;
    if (!std::filesystem::is_directory(path, error))
        co_return false;
    if (!_folderPermission->checkFolderAccess(path))
        co_return false;
    co_return _checkFilePath->checkFilePath(path);
}

Task<void> SelectSaveLocationUseCase::setFolderPath(std::string path)
{
    try {
        co_await _persistenceService->saveStrDataLocal(kFolderKey, path);
    } catch (const std::exception&) {
        // Swallowed, as specified: the page has nothing to show for it.
    }
}

// On a load error the result is an empty string, the same value the caller gets when nothing is
// stored as empty.
Task<std::string> SelectSaveLocationUseCase::getFolderPath()
{
    try {
        std::string path = co_await _persistenceService->loadStrDataLocal(kFolderKey);
        co_return path;
    } catch (const std::exception& error) {
        LogLoadFailure(_logger, LogLevel::error, "Failed to load folder path", error);
    }
    co_return std::string();
}

// If creating the app's documents folder throws, the user's Downloads location from QStandardPaths
// is returned instead. Qt gives an empty string when it cannot determine that location.
Task<std::string> SelectSaveLocationUseCase::getAppDefaultFolderPath()
{
    std::string folder = AppDocumentsSaveFolder();
    try {
        _fileService->createFolder(folder);
        co_return folder;
    } catch (const std::exception& error) {
        _logger.e(std::string("Failed to create folder: ") + error.what());
    }
    co_return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
}

std::shared_ptr<SelectSaveLocationUseCaseIF> createSelectSaveLocationUsecase()
{
    Logger logger("SelectSaveLocation");
    return std::make_shared<SelectSaveLocationUseCase>(logger, std::make_shared<FolderPermission>(logger),
                                                       PersistenceServiceFactory::createPersistenceService(logger),
                                                       std::make_shared<FileService>(logger),
                                                       CheckFilePathFactory::createCheckFilePath());
}

OpenSaveFolderUseCase::OpenSaveFolderUseCase(std::shared_ptr<OpenFileSystemIF> openFileSystem,
                                             std::shared_ptr<PersistenceServiceIF> persistenceService, Logger logger)
    : _openFileSystem(std::move(openFileSystem)), _persistenceService(std::move(persistenceService)),
      _logger(std::move(logger))
{
}

Task<void> OpenSaveFolderUseCase::openFolder(std::string date, std::string tag)
{
    std::string base;
    // A co_await is not allowed inside a catch handler, so this flag carries the failure out of
    // the try block to be handled below.
    bool loaded = false;
    try {
        std::string loadedBase = co_await _persistenceService->loadStrDataLocal(kFolderKey);
        base = loadedBase;
        loaded = true;
    } catch (const std::exception& error) {
        LogLoadFailure(_logger, LogLevel::error, "Error read persistence", error);
    }
    if (!loaded) {
        // The lambda takes the opener by value, so the detached task keeps it alive after
        // openFolder returns. openFolder does not wait for this empty-path open to finish.
        FireAndForget([](std::shared_ptr<OpenFileSystemIF> opener) -> Task<void> {
            std::string nothing;
            co_await opener->openFileSystem(nothing);
        }(_openFileSystem), _logger, "opening nothing");
        co_return;
    }
    // The day folder when it exists, else B; a tag that could lead out of B opens B.
    std::string target = base;
    if (!GetQdf2Usecase::isUnsafeTag(tag)) {
        // With date "d1", tag "lab" gives base/d1_lab, and an empty tag gives base/d1.
        std::string day = base + "/" + (tag.empty() ? date : date + "_" + tag);
        std::error_code error;
        // Any filesystem error counts as "not a directory" and leaves the target at base.
        if (std::filesystem::is_directory(day, error))
            target = day;
    }
    _logger.d("Open folder: " + base);
    co_await _openFileSystem->openFileSystem(target);
}

// Unlike the select factory, the opener here comes from its factory without the shared logger.
std::shared_ptr<OpenSaveFolderUseCaseIF> createOpenSaveFolderUseCase()
{
    Logger logger("OpenSaveFolder");
    return std::make_shared<OpenSaveFolderUseCase>(OpenFileSystemFactory::createOpenFileSystem(),
                                                   PersistenceServiceFactory::createPersistenceService(logger), logger);
}

} // namespace lumora::app
