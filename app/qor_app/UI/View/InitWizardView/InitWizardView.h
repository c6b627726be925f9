#pragma once
// The first-run wizard: the window settings (InitWizardView), the page button
// (InitWizardButton) and the four pages (privacy statement, usage survey,
// keeping the application running, save location).
#include <functional>
#include <memory>
#include <string>

#include <QAbstractButton>
#include <QPointer>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/View/AppView.h"
#include "app/qor_app/UI/View/SettingPages.h"
#include "app/qor_app/UI/View/WindowService.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"

class QCheckBox;
class QLabel;

namespace lumora::app {

class ShowFolderPathText;

struct InitWizardServices {
    WizardsViewModelIF* wizards = nullptr;
    GoogleAnalyticsManagerIF* analytics = nullptr;
    // Asked again by the privacy page after its first frame.
    std::shared_ptr<AppRecordsViewModelIF> appInitialize;
    // Read and stored by Finish; null: the service locator's.
    std::shared_ptr<AppOptionsViewModelIF> appOptions;
    // The save-location page's own manager (default: SaveFolderSettingManger).
    std::function<std::unique_ptr<SaveFolderSettingMangerIF>()> makeSaveFolderSettingManager;
    // The window services over a page's window (default: QtAppWindowService).
    std::function<std::shared_ptr<AppWindowServiceIF>(QWidget* page)> makeWindowService;
    // Centres the 650 x 600 window (default: WindowAlignmentManager).
    std::function<Task<void>(QWidget* page)> centre;
    // The one-button error dialog; null: the in-window notification dialog.
    DialogService* dialogs = nullptr;
};

// Builds the wizard page `page` (not the body).
LUMORA_EXPORT QWidget* MakeInitWizardPage(const InitWizardServices& services, AppViewPage page);

// The wizard's window settings (no instances).
class LUMORA_EXPORT InitWizardView {
public:
    static constexpr int width = 650;
    static constexpr int height = 600;
    // Size, minimum and maximum 650 x 600, centred, shown. The first call of
    // the process waits for the window to report ready; later calls apply at once.
    static Task<void> setViewSetting(std::shared_ptr<AppWindowServiceIF> window,
                                     std::function<Task<void>()> centre);
    static Task<void> setCenterAlighnment(QWidget* window);
    static bool isWindowReady();
    static void ResetWindowReadyForTesting();
};

// A pill-shaped page button (radius 159, height 32, at least 120 wide).
class LUMORA_EXPORT InitWizardButton : public QAbstractButton {
public:
    InitWizardButton(const QString& label, std::function<void()> onPressed, bool takesFocus = false,
                     QWidget* parent = nullptr);
    bool hovered() const { return m_hovered; }
    bool takesFocus() const { return m_takesFocus; }
    uint32_t background() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::function<void()> m_onPressed;
    bool m_takesFocus;
    bool m_hovered = false;
};

// What the four pages share: title bar, the 520-high content panel and the
// 48-high button bar; the window effect and the window settings after the
// first frame.
class LUMORA_EXPORT InitWizardPage : public ScopedTextPage {
public:
    InitWizardPage(const InitWizardServices& services, QWidget* parent);
    ~InitWizardPage() override;
    QWidget* contentPanel() const { return m_panel; }
    QWidget* buttonBar() const { return m_buttonBar; }
    AppWindowServiceIF* windowService() const { return m_window.get(); }
    bool transparentEffect() const { return m_transparentEffect; }
    // The button that has the keyboard focus at start (or null).
    InitWizardButton* focusedButton() const { return m_focusButton; }

protected:
    void build() override;
    // Fills the panel and the bar.
    virtual void buildContent(QWidget* panel, QWidget* buttonBar) = 0;
    // After the first frame: the window settings (the privacy page asks first).
    virtual Task<void> afterFirstFrame();
    Task<void> applyViewSetting();
    void paintEvent(QPaintEvent* event) override;

    InitWizardServices m_services;
    InitWizardButton* m_focusButton = nullptr;

private:
    std::shared_ptr<AppWindowServiceIF> m_window;
    QWidget* m_panel = nullptr;
    QWidget* m_buttonBar = nullptr;
    bool m_transparentEffect = false;
};

class LUMORA_EXPORT PrivavcyStatementView final : public InitWizardPage {
public:
    explicit PrivavcyStatementView(const InitWizardServices& services, QWidget* parent = nullptr);
    InitWizardButton* disagreeButton() const { return m_disagree; }
    InitWizardButton* agreeButton() const { return m_agree; }

protected:
    void buildContent(QWidget* panel, QWidget* buttonBar) override;
    Task<void> afterFirstFrame() override;

private:
    InitWizardButton* m_disagree = nullptr;
    InitWizardButton* m_agree = nullptr;
};

class LUMORA_EXPORT UsageSurveyView final : public InitWizardPage {
public:
    explicit UsageSurveyView(const InitWizardServices& services, QWidget* parent = nullptr);
    InitWizardButton* declineButton() const { return m_decline; }
    InitWizardButton* allowButton() const { return m_allow; }

protected:
    void buildContent(QWidget* panel, QWidget* buttonBar) override;

private:
    void answer(bool agreed);
    InitWizardButton* m_decline = nullptr;
    InitWizardButton* m_allow = nullptr;
};

class LUMORA_EXPORT ResidentView final : public InitWizardPage {
public:
    explicit ResidentView(const InitWizardServices& services, QWidget* parent = nullptr);
    bool keepRunning() const { return m_keepRunning; }
    QCheckBox* keepRunningBox() const { return m_box; }
    InitWizardButton* nextButton() const { return m_next; }

protected:
    void buildContent(QWidget* panel, QWidget* buttonBar) override;

private:
    bool m_keepRunning = true;
    QCheckBox* m_box = nullptr;
    InitWizardButton* m_next = nullptr;
};

class LUMORA_EXPORT SaveLocationView final : public InitWizardPage {
public:
    explicit SaveLocationView(const InitWizardServices& services, QWidget* parent = nullptr);
    const std::string& shownPath() const { return m_shownPath; }
    QWidget* selectButton() const { return m_select; }
    InitWizardButton* finishButton() const { return m_finish; }
    ShowFolderPathText* pathBox() const { return m_pathBox; }

    Task<void> select();
    Task<void> finish();

protected:
    void buildContent(QWidget* panel, QWidget* buttonBar) override;
    Task<void> afterFirstFrame() override;

private:
    void showPath(const std::string& path);
    Task<void> loadDefault();

    std::shared_ptr<SaveFolderSettingMangerIF> m_manager;
    std::string m_shownPath;
    QWidget* m_select = nullptr;
    InitWizardButton* m_finish = nullptr;
    ShowFolderPathText* m_pathBox = nullptr;
};

} // namespace lumora::app
