/*
 * Works out the day folder for drawing-data files and writes those files there.
 * updateSaveFolderPath must run first, because saveQdf2File throws while the paths are unset. The
 * update reads the base folder from local persistence and derives the day and cache folders from
 * it. Each save then creates those folders, checks space on the base folder and writes the bytes
 * to a .qdf2 path in the cache folder. Folder, storage and file failures are raised as
 * SaveQdf2Exception subclasses.
 */
#include "app/qor_app/Model/UseCase/SaveQdf2Usecase.h"

#include <filesystem>

#include <QStandardPaths>

#include "app/qor_app/Entity/PreferenceKeys.h"
#include "app/qor_app/Utility/AppTime.h"

namespace lumora::app {

SaveQdf2UsecaseIF::~SaveQdf2UsecaseIF() = default;

std::string AppDocumentsSaveFolder()
{
    // This is the fallback base: the writable documents location with the application's folder
    // name appended.
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString() + "/Corvane Lumora";
}

SaveQdf2Usecase::SaveQdf2Usecase(std::shared_ptr<FileServiceIF> fileService,
                                 std::shared_ptr<StorageCheckIF> storageCheck,
                                 std::shared_ptr<PersistenceServiceIF> persistenceService, Logger logger)
    : _fileService(std::move(fileService)), _persistenceService(std::move(persistenceService)),
      _storageCheck(std::move(storageCheck)), _logger(std::move(logger))
{
}

Task<bool> SaveQdf2Usecase::updateSaveFolderPath(std::string tag)
{
    std::string base;
    try {
        std::string key(preference_keys::AnnotationFileFolderPath.name);
        std::string loaded = co_await _persistenceService->loadStrDataLocal(key);
        base = loaded;
    } catch (const std::exception& error) {
        base = AppDocumentsSaveFolder();
        LogLoadFailure(_logger, LogLevel::error, "Failed to get save folder path", error);
    }
    // Returns false only when a base was already set and both base and tag are unchanged. The
    // first call always proceeds, because _baseFolderPath starts empty.
    if (_baseFolderPath && *_baseFolderPath == base && _tag == tag)
        co_return false;
    _baseFolderPath = base;
    _tag = tag;
    std::string day = AppWallClock().now().date().toString("yyyyMMdd").toStdString();
    if (!tag.empty())
        day += "_" + tag;
    _saveFolderPath = base + "/" + day;
    _cacheFolderPath = *_saveFolderPath + "/" + kCacheFolderName;
    co_return true;
}

void SaveQdf2Usecase::_createQdf2Folder()
{
    try {
        std::error_code error;
        // The error_code overload keeps exists from throwing. When either folder is missing,
        // createFolder runs for both, including one that may already exist.
        if (!std::filesystem::exists(*_saveFolderPath, error) || !std::filesystem::exists(*_cacheFolderPath, error)) {
            _fileService->createFolder(*_saveFolderPath);
            _fileService->createFolder(*_cacheFolderPath);
        }
    } catch (const std::exception& error) {
        throw FolderCreationException(std::string("Failed to create folder: ") + error.what());
    }
}

Task<void> SaveQdf2Usecase::_checkStorage()
{
    bool enough = true;
    try {
        // A failing storage check counts as enough space, so only a definite "not enough" blocks
        // the save.
        enough = co_await _storageCheck->checkStorage(*_baseFolderPath);
    } catch (const std::exception& error) {
        _logger.e(std::string("Failed to check storage: ") + error.what());
        enough = true;
    }
    if (!enough)
        throw StorageFullException();
}

Task<void> SaveQdf2Usecase::saveQdf2File(std::vector<uint8_t> bytes)
{
    if (!_saveFolderPath || !_cacheFolderPath || !_baseFolderPath)
        throw AppException("The save folder is not set");
    std::string time = AppWallClock().now().time().toString("HHmmss").toStdString();
    _createQdf2Folder();
    co_await _checkStorage();
    std::string target = UnusedFilePath(*_cacheFolderPath, time, ".qdf2");
    try {
        _fileService->saveFile(target, bytes);
    } catch (const std::exception& error) {
        throw FileCreationException(std::string("Failed to save file: ") + error.what());
    }
    _logger.d("Saved drawing data: " + target);
}

std::shared_ptr<SaveQdf2UsecaseIF> SaveQdf2UsecaseFactory::makeUsecase(
    std::shared_ptr<FileServiceIF> fileService, std::shared_ptr<StorageCheckIF> storageCheck,
    std::shared_ptr<PersistenceServiceIF> persistenceService, Logger logger)
{
    return std::make_shared<SaveQdf2Usecase>(std::move(fileService), std::move(storageCheck),
                                             std::move(persistenceService), std::move(logger));
}

} // namespace lumora::app
