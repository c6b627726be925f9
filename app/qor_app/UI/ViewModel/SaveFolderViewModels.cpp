/*
 * Implements the save-folder view models. SaveFolderSettingManger first loads the stored folder
 * with init or initWithDefaultPath, then lets the user pick through a FolderPickerIF, checks the
 * pick, and writes it back only when it differs. The load must come first, because
 * getFolderSetting starts the picker in _initialFolderPath and saveFolderSetting compares against
 * it. SaveFolderViewManger opens the day's folder under a short busy lock and applies tag changes
 * through the Qdf2 use case.
 */
#include "app/qor_app/UI/ViewModel/SaveFolderViewModels.h"

#include <filesystem>

#include <QFileDialog>

#include "app/qor_app/Utility/AppTime.h"
#include "app/qor_app/Utility/ServiceLocator.h"

namespace lumora::app {

FolderPickerIF::~FolderPickerIF() = default;

Task<std::optional<std::string>> QtFolderPicker::pickFolder(std::optional<std::string> startFolder)
{
    // No parent window and no title; an absent start folder becomes an empty QString, which leaves
    // the start location to Qt.
    QString picked = QFileDialog::getExistingDirectory(nullptr, QString(),
                                                       startFolder ? QString::fromStdString(*startFolder) : QString());
    // Qt gives an empty string on cancel, and that becomes nullopt.
    if (picked.isEmpty())
        co_return std::nullopt;
    co_return picked.toStdString();
}

SaveFolderSettingManger::SaveFolderSettingManger()
    : SaveFolderSettingManger(createSelectSaveLocationUsecase(), std::make_shared<QtFolderPicker>())
{
}

SaveFolderSettingManger::SaveFolderSettingManger(std::shared_ptr<SelectSaveLocationUseCaseIF> useCase,
                                                 std::shared_ptr<FolderPickerIF> picker)
    : _selectSaveLocationUseCaseIF(std::move(useCase)), m_picker(std::move(picker))
{
}

Task<std::string> SaveFolderSettingManger::init()
{
    _initialFolderPath = co_await _selectSaveLocationUseCaseIF->getFolderPath();
    co_return std::string(_initialFolderPath);  // a copy: the task's promise moves from what it is given
}

Task<std::string> SaveFolderSettingManger::initWithDefaultPath()
{
    _initialFolderPath = co_await _selectSaveLocationUseCaseIF->getAppDefaultFolderPath();
    co_return std::string(_initialFolderPath);  // a copy: the task's promise moves from what it is given
}

Task<std::string> SaveFolderSettingManger::getFolderSetting()
{
    std::optional<std::string> picked;
    std::error_code error;
    // The error_code overload makes a missing or unreadable path give false instead of throwing.
    // An empty path skips the check and starts nowhere in particular.
    bool startThere = !_initialFolderPath.empty() && std::filesystem::is_directory(_initialFolderPath, error);
    bool retry = false;
    try {
        std::optional<std::string> start;
        if (startThere)
            start = _initialFolderPath;
        picked = co_await m_picker->pickFolder(start);
    } catch (const std::exception&) {
        // Retry only when a start folder was given; a throw with no start folder is rethrown
        // unchanged.
        retry = startThere;
        if (!retry)
            throw;
    }
    // co_await is not allowed inside a catch handler, so the retry without a start folder runs
    // here; a throw from it propagates.
    if (retry) {
        std::optional<std::string> noStart;
        picked = co_await m_picker->pickFolder(noStart);
    }
    // On cancel the result is an empty string and the selection stays as it was.
    if (!picked)
        co_return std::string();
    // Keeps the earlier pick for checkFolderPath: if the user picks A, then B, and B is refused,
    // the selection goes back to A.
    m_previousSelection = _selectedFolderPath;
    _selectedFolderPath = *picked;
    co_return *picked;
}

Task<bool> SaveFolderSettingManger::checkFolderPath(std::string path)
{
    bool valid = co_await _selectSaveLocationUseCaseIF->checkValidFolderPath(path);
    // Reverts only when the refused path is the current selection; refusing any other path changes
    // nothing.
    if (!valid && path == _selectedFolderPath)
        _selectedFolderPath = m_previousSelection;
    co_return valid;
}

Task<void> SaveFolderSettingManger::saveFolderSetting()
{
    // Nothing is written when the pick equals the loaded folder or when nothing was picked.
    if (_selectedFolderPath == _initialFolderPath || _selectedFolderPath.empty())
        co_return;
    co_await _selectSaveLocationUseCaseIF->setFolderPath(_selectedFolderPath);
}

SaveFolderViewManger::SaveFolderViewManger(ProviderRef& ref)
    : SaveFolderViewManger(ref, createOpenSaveFolderUseCase(), ServiceLocator::instance().get<GetQdf2UseCaseIF>())
{
}

SaveFolderViewManger::SaveFolderViewManger(ProviderRef& ref, std::shared_ptr<OpenSaveFolderUseCaseIF> openSaveFolderUseCase,
                                           std::shared_ptr<GetQdf2UseCaseIF> getQdf2Usecase,
                                           std::chrono::milliseconds busySpan)
    : m_ref(ref), _openSaveFolderUseCase(std::move(openSaveFolderUseCase)), m_getQdf2Usecase(std::move(getQdf2Usecase)),
      m_busySpan(busySpan)
{
}

std::string SaveFolderViewManger::getNowDate()
{
    // Stored as well as returned, because openSaveFolder passes _date; call this first.
    _date = AppWallClock().now().date().toString("yyyyMMdd").toStdString();
    return _date;
}

Task<void> SaveFolderViewManger::openSaveFolder(std::string tag)
{
    // A further open is dropped until busySpan has passed after the last completed open.
    if (*m_busy)
        co_return;
    co_await _openSaveFolderUseCase->openFolder(_date, tag);
    *m_busy = true;
    // The lambda holds its own copy of the shared_ptr, so the timer can clear the flag even if the
    // manager is destroyed first.
    AppTimerFactory().singleShot(m_busySpan, [busy = m_busy]() { *busy = false; });
}

Task<void> SaveFolderViewManger::updateTag(std::string tag)
{
    bool moved = co_await m_getQdf2Usecase->setFolderPath(tag);
    // The folder image state is reset only when the use case reports that the folder path was set.
    if (moved)
        m_ref.notifier(folderImageStateProvider).showNothing();
}

} // namespace lumora::app
