#pragma once
// The view models of the save-folder pages (choosing B) and of the main
// window's save-folder panel (tag and opening the day folder).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/UseCase/GetQdf2Usecase.h"
#include "app/qor_app/Model/UseCase/SaveFolderUseCases.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"

namespace lumora::app {

// The system's folder picker: the picked folder, or nothing when cancelled.
// May throw when the start folder cannot be used.
class LUMORA_EXPORT FolderPickerIF {
public:
    virtual ~FolderPickerIF();
    virtual Task<std::optional<std::string>> pickFolder(std::optional<std::string> startFolder) = 0;
};

// QFileDialog::getExistingDirectory.
class LUMORA_EXPORT QtFolderPicker final : public FolderPickerIF {
public:
    Task<std::optional<std::string>> pickFolder(std::optional<std::string> startFolder) override;
};

class LUMORA_EXPORT SaveFolderSettingManger final : public SaveFolderSettingMangerIF {
public:
    SaveFolderSettingManger();
    SaveFolderSettingManger(std::shared_ptr<SelectSaveLocationUseCaseIF> useCase, std::shared_ptr<FolderPickerIF> picker);
    Task<std::string> init() override;
    Task<std::string> initWithDefaultPath() override;
    Task<std::string> getFolderSetting() override;
    // A refused pick is taken back: the last pick is the one before it.
    Task<bool> checkFolderPath(std::string path) override;
    Task<void> saveFolderSetting() override;

    const std::string& initialFolderPath() const { return _initialFolderPath; }
    const std::string& selectedFolderPath() const { return _selectedFolderPath; }

private:
    std::shared_ptr<SelectSaveLocationUseCaseIF> _selectSaveLocationUseCaseIF;
    std::shared_ptr<FolderPickerIF> m_picker;
    std::string _initialFolderPath;
    std::string _selectedFolderPath;
    std::string m_previousSelection;
};

class LUMORA_EXPORT SaveFolderViewManger final : public SaveFolderViewMangerIF {
public:
    // Over createOpenSaveFolderUseCase and the locator's GetQdf2UseCaseIF.
    explicit SaveFolderViewManger(ProviderRef& ref);
    SaveFolderViewManger(ProviderRef& ref, std::shared_ptr<OpenSaveFolderUseCaseIF> openSaveFolderUseCase,
                         std::shared_ptr<GetQdf2UseCaseIF> getQdf2Usecase,
                         std::chrono::milliseconds busySpan = std::chrono::seconds(2));
    std::string getNowDate() override;
    Task<void> openSaveFolder(std::string tag) override;
    Task<void> updateTag(std::string tag) override;
    bool isBusy() const { return *m_busy; }

private:
    ProviderRef& m_ref;
    std::shared_ptr<OpenSaveFolderUseCaseIF> _openSaveFolderUseCase;
    std::shared_ptr<GetQdf2UseCaseIF> m_getQdf2Usecase;
    std::chrono::milliseconds m_busySpan;
    std::string _date;
    // Shared with the timer that clears it.
    std::shared_ptr<bool> m_busy = std::make_shared<bool>(false);
};

} // namespace lumora::app
