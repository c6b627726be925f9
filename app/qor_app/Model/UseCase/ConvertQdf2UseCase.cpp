/*
 * Passes received drawing files to a converter one at a time, counts them in _slideNum, and writes
 * the converted presentation through the file service into _outputFolderPath. addSlide returns
 * true once the count reaches the limit, so the caller knows to call outputPptx. After a write,
 * _converterSpent makes the next addSlide initialize the converter again. updateSaveFolderPath
 * writes the pending slides into the old folder before it switches.
 */
#include "app/qor_app/Model/UseCase/ConvertQdf2UseCase.h"

#include "app/qor_app/Utility/AppException.h"
#include "app/qor_app/Utility/AppTime.h"

#include <utility>

namespace lumora::app {

ConvertQdf2UsecasaeIF::~ConvertQdf2UsecasaeIF() = default;

ConvertQdf2UseCase::ConvertQdf2UseCase(std::shared_ptr<Qdf2ConverterIF> qdf2Conv,
                                       std::shared_ptr<FileServiceIF> fileService, Logger logger)
    : _qdf2Conv(std::move(qdf2Conv)), _fileService(std::move(fileService)), _logger(std::move(logger))
{
}

Task<void> ConvertQdf2UseCase::init(int /*limit*/)
{
    _limitSlideNum = 20;
    _converterSpent = false;
    try {
        // An init failure is rethrown as AppException with its cause in the message.
        _qdf2Conv->init();
    } catch (const std::exception& error) {
        throw AppException(std::string("Failed to init PresentationConverter: ") + error.what());
    }
    co_return;
}

Task<bool> ConvertQdf2UseCase::addSlide(std::vector<uint8_t> bytes)
{
    // The flag is read and cleared in one step, so the converter is set up once per written
    // presentation; if that fails, it is logged and the add still runs.
    if (std::exchange(_converterSpent, false)) {
        try {
            _qdf2Conv->init();
        } catch (const std::exception& error) {
            _logger.e(std::string("Failed to clear convertedData: ") + error.what());
        }
    }
    try {
        co_await _qdf2Conv->addSlide(std::move(bytes));
        // Counted only when the converter took the file; a failed add is logged and not counted.
        ++_slideNum;
    } catch (const std::exception& error) {
        _logger.e(std::string("Exception addSlide Num: ") + error.what());
    }
    // With the limit of 20, the 20th accepted file returns true, and so does every later one until
    // outputPptx resets the count.
    co_return _slideNum >= _limitSlideNum;
}

Task<void> ConvertQdf2UseCase::outputPptx()
{
    // With nothing added, nothing is written and the converter is not marked spent.
    if (_slideNum == 0) {
        _logger.i("No drawing data to convert");
        co_return;
    }
    try {
        std::vector<uint8_t> pptx = co_await _qdf2Conv->convertToPptx();
        // The current wall-clock time as HHmmss: 14:30:05 gives "143005", which UnusedFilePath
        // receives with the folder and ".pptx".
        std::string time = AppWallClock().now().time().toString("HHmmss").toStdString();
        _fileService->saveFile(UnusedFilePath(_outputFolderPath, time, ".pptx"), pptx);
    } catch (const std::exception& error) {
        _logger.e(std::string("Exception outputPptx: ") + error.what());
        // The cause is logged, then a generic AppException is thrown. The count and flag stay as
        // they were, so the slides remain pending.
        throw AppException("Failed to convert PPTX");
    }
    _converterSpent = true;
    _slideNum = 0;
}

Task<bool> ConvertQdf2UseCase::updateSaveFolderPath(std::string folder)
{
    // The same folder writes nothing and returns false.
    if (folder == _outputFolderPath)
        co_return false;
    // If this write throws, the old path is kept.
    co_await outputPptx();
    _outputFolderPath = folder;
    co_return true;
}

std::shared_ptr<ConvertQdf2UsecasaeIF> ConvertQdf2UsecaseFactory::makeUsecase(std::shared_ptr<FileServiceIF> fileService,
                                                                            Logger logger)
{
    return std::make_shared<ConvertQdf2UseCase>(std::make_shared<Qdf2Converter>(), std::move(fileService),
                                                std::move(logger));
}

} // namespace lumora::app
