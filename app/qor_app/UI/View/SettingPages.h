#pragma once
// What the settings, save-location and version pages share: their services,
// the page header (back button and title), the row band and the row caption,
// and the maker that builds the three pages of the main window's stack.
#include <functional>
#include <memory>

#include <QWidget>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/State/StateNotifier.h"
#include "app/qor_app/UI/View/AppBody.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"

class QLabel;

namespace lumora::app {

class CustomIconButton;

struct SettingPagesServices {
    ProviderContainer* container = nullptr;
    // Each page makes its own view model when it comes into view.
    std::function<std::unique_ptr<SettingViewManagerIF>()> makeSettingViewManager;
    std::function<std::unique_ptr<SaveFolderSettingMangerIF>()> makeSaveFolderSettingManager;
    std::function<std::unique_ptr<VersionInfoViewManagerIF>()> makeVersionInfoViewManager;
    SystemTrayManagerIF* tray = nullptr;
    std::shared_ptr<LoginItemViewModelIF> startup;
    GoogleAnalyticsManagerIF* analytics = nullptr;
    // The one-button error dialog; null: the in-window notification dialog.
    DialogService* dialogs = nullptr;
};

// Builds SettingView (2), VersionInfoView (3) and SettingFolderView (4);
// null for the other pages.
LUMORA_EXPORT QWidget* MakeSettingPage(const SettingPagesServices& services, int index,
                                       const MainPageArguments& arguments);

// The page background: the theme's primary colour at 40 %.
inline constexpr uint32_t kSettingPageBackground = 0x66ECF1FF;
inline constexpr int kSettingPageHeight = 613;

// Header, 35 high: the back button 24 from the left edge, the title centred.
class LUMORA_EXPORT SettingPageHeader : public QWidget {
public:
    SettingPageHeader(const QString& title, int titlePixelSize, std::function<void()> onBack,
                      QWidget* parent = nullptr);
    CustomIconButton* backButton() const { return m_back; }
    QLabel* title() const { return m_title; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CustomIconButton* m_back = nullptr;
    QLabel* m_title = nullptr;
};

// A band as wide as the window, of the given height, filled with 0xCCFFFFFF.
class LUMORA_EXPORT SettingElement : public QWidget {
public:
    SettingElement(int height, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A row's caption: size 14, weight 400, wrapping.
LUMORA_EXPORT QLabel* SettingViewText(const QString& caption, QWidget* parent = nullptr);

// A page whose content is built once it sits under the window's text scope
// (pages are made first and placed afterwards): at construction when made
// with a parent, else at the first change of parent.
class LUMORA_EXPORT ScopedTextPage : public QWidget {
public:
    explicit ScopedTextPage(QWidget* parent = nullptr) : QWidget(parent) {}
    bool isBuilt() const { return m_built; }

protected:
    // Derived constructors call this last.
    void buildWhenPlaced();
    virtual void build() = 0;
    void changeEvent(QEvent* event) override;

private:
    bool m_built = false;
};

// Paints the page background (0x66ECF1FF) under a page.
class LUMORA_EXPORT SettingPageBase : public ScopedTextPage {
public:
    explicit SettingPageBase(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace lumora::app
