#pragma once
// Collects received drawing-data files into one presentation and writes it
// as B/D/T.pptx after 20 files, on a folder change and at the end of polling.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/Gateway/FileService.h"
#include "app/qor_app/Model/Gateway/Qdf2Converter.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

class LUMORA_EXPORT ConvertQdf2UsecasaeIF {
public:
    virtual ~ConvertQdf2UsecasaeIF();
    virtual Task<void> init(int limit) = 0;
    virtual Task<bool> addSlide(std::vector<uint8_t> bytes) = 0;
    virtual Task<void> outputPptx() = 0;
    virtual Task<bool> updateSaveFolderPath(std::string folder) = 0;
    // Files added since the last presentation was written.
    virtual int slideNum() const = 0;
};

class LUMORA_EXPORT ConvertQdf2UseCase final : public ConvertQdf2UsecasaeIF {
public:
    ConvertQdf2UseCase(std::shared_ptr<Qdf2ConverterIF> qdf2Conv, std::shared_ptr<FileServiceIF> fileService,
                       Logger logger);
    Task<void> init(int limit) override;
    Task<bool> addSlide(std::vector<uint8_t> bytes) override;
    Task<void> outputPptx() override;
    Task<bool> updateSaveFolderPath(std::string folder) override;
    int slideNum() const override { return _slideNum; }
    const std::string& outputFolderPath() const { return _outputFolderPath; }

private:
    std::shared_ptr<Qdf2ConverterIF> _qdf2Conv;
    std::shared_ptr<FileServiceIF> _fileService;
    Logger _logger;
    int _slideNum = 0;
    int _limitSlideNum = 20;
    // The converter wrote its presentation and is made anew before the next
    // slide, not right away: at exit, building a script host nobody uses
    // would hold up the quit.
    bool _converterSpent = false;
    std::string _outputFolderPath;
};

struct LUMORA_EXPORT ConvertQdf2UsecaseFactory {
    // A new Qdf2Converter under the use case.
    static std::shared_ptr<ConvertQdf2UsecasaeIF> makeUsecase(std::shared_ptr<FileServiceIF> fileService,
                                                              Logger logger);
};

} // namespace lumora::app
