#pragma once
// The version page: the application's icon, name and version, the three
// legal-document links and the newer-version notice (hidden unless the
// version check finds one).
#include <functional>
#include <memory>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/View/SettingPages.h"

class QVBoxLayout;

namespace lumora::app {

class LUMORA_EXPORT VersionInfoView : public SettingPageBase {
public:
    static constexpr const char* versionText = "Version 1.02";

    VersionInfoView(std::function<void()> back, std::unique_ptr<VersionInfoViewManagerIF> manager,
                    QWidget* parent = nullptr);
    ~VersionInfoView() override;

    SettingPageHeader* header() const { return m_header; }
    bool newerVersion() const { return m_newerVersion; }
    bool checkStarted() const { return m_checkStarted; }
    // The link block's lines (three, or four with the notice).
    QWidget* linkBlock() const { return m_linkBlock; }
    QWidget* newerVersionNotice() const { return m_notice; }

protected:
    void build() override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startCheck();
    Task<void> check();

    std::function<void()> m_back;
    // Shared with a running check, which may outlive the page.
    std::shared_ptr<VersionInfoViewManagerIF> m_manager;
    bool m_newerVersion = false;
    bool m_checkStarted = false;
    SettingPageHeader* m_header = nullptr;
    QWidget* m_linkBlock = nullptr;
    QWidget* m_notice = nullptr;
};

} // namespace lumora::app
