#pragma once
// The save-location settings page: shows the stored save folder, lets the
// user pick another with the system's folder chooser, reports a refused pick
// and stores the pick when the user goes back.
#include <functional>
#include <memory>
#include <string>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/View/SettingPages.h"

class QLabel;
class QPushButton;

namespace lumora::app {

class ShowFolderPathText;

class LUMORA_EXPORT SettingFolderView : public SettingPageBase {
public:
    SettingFolderView(const SettingPagesServices& services, std::function<void()> back, QWidget* parent = nullptr);
    ~SettingFolderView() override;

    const std::string& displayedPath() const { return m_displayedPath; }
    const std::string& pendingPath() const { return m_pendingPath; }
    SettingPageHeader* header() const { return m_header; }
    QPushButton* selectButton() const { return m_select; }
    ShowFolderPathText* pathBox() const { return m_pathBox; }

    // The select button's and the back button's actions.
    Task<void> select();
    void pressBack();

protected:
    void build() override;

private:
    void showPath(const std::string& path);
    Task<void> load();

    SettingPagesServices m_services;
    std::function<void()> m_back;
    std::shared_ptr<SaveFolderSettingMangerIF> m_manager;
    std::string m_displayedPath;
    std::string m_pendingPath;
    // The last valid pick of this visit: what back stores.
    std::string m_validPick;
    SettingPageHeader* m_header = nullptr;
    ShowFolderPathText* m_pathBox = nullptr;
    QPushButton* m_select = nullptr;
};

} // namespace lumora::app
