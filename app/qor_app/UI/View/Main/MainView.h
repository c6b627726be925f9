#pragma once
// The main page: the connection-code entry, the way to the other methods and
// to the settings, the history list (or the connection-code place picture),
// the save-folder panel, the other-methods tooltip and the lock overlay.
#include <functional>
#include <memory>
#include <vector>

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/View/Main/MainViewServices.h"
#include "app/qor_app/Utility/Logger.h"

class QVariantAnimation;
class QGraphicsOpacityEffect;

namespace lumora::app {

class ConnectionCodeView;
class SaveFolderView;
class TimerHandle;

class LUMORA_EXPORT TryAnotherConnectionMethodButton : public QAbstractButton {
public:
    explicit TryAnotherConnectionMethodButton(std::function<void()> onPressed, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool hovered() const { return m_hovered; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hovered = false;
};

// The hint shown in place of the history: where the projector shows its code.
// One shared instance per page.
class LUMORA_EXPORT ConnectionCodePlaceColumn : public QWidget {
public:
    explicit ConnectionCodePlaceColumn(QWidget* parent = nullptr);
};

// Two children over each other; switching fades the old out and the new in.
class LUMORA_EXPORT CrossFade : public QWidget {
public:
    static constexpr int durationMs = 800;
    CrossFade(QWidget* first, QWidget* second, QWidget* parent = nullptr);
    // 0 shows the first child, 1 the second.
    void showChild(int index, bool animate = true);
    int shownChild() const { return m_shown; }
    QVariantAnimation* animation() const { return m_animation; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setProgress(double toSecond);
    QWidget* m_children[2];
    QGraphicsOpacityEffect* m_effects[2];
    QVariantAnimation* m_animation;
    int m_shown = 0;
};

class LUMORA_EXPORT MainView : public QWidget {
public:
    static constexpr int pageWidth = 532;
    static constexpr int pageHeight = 613;

    MainView(ProviderContainer& container, ConnectionManagerIF& connectionManager,
             std::function<void()> openOtherMethods, std::function<void()> openSettings, Logger logger,
             MainViewServices services = {}, QWidget* parent = nullptr);
    ~MainView() override;

    // Seen by tests.
    bool tooltipShown() const { return m_tooltipShown; }
    QWidget* tooltip() const { return m_tooltip; }
    bool locked() const { return m_locked; }
    int lockMinutes() const { return m_lockMinutes; }
    int failureCount() const { return m_failureCount; }
    QWidget* lockOverlay() const { return m_lockOverlay; }
    ConnectionCodeView* connectionCodeView() const { return m_codeView; }
    CrossFade* historyFade() const { return m_fade; }
    bool historyGapShown() const;
    SaveFolderView* saveFolderView() const { return m_saveFolder; }

    void _pressSettingButton();
    void _pressAnotherConnectionButton();
    void _showAnotherConnectionTooltip();
    void _hideMessageTooltip();
    void _showConnectionLimitContainer(int minutes);
    void _hideConnectionLimitContainer();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Task<void> attachFirstTime();
    Task<void> onConnectionState(ConnectionState next);
    void _hideTooltipAfter5Seconds();
    void refresh(bool animate);
    void placeTooltip();

    ProviderRef m_ref;
    ConnectionManagerIF& m_connectionManager;
    std::function<void()> m_openOtherMethods, m_openSettings;
    Logger m_logger;
    MainViewServices m_services;
    std::unique_ptr<ConnectionCodeLimitManagerIF> _connectionCodeLimitManager;

    QPointer<QWidget> m_tooltip;
    bool m_tooltipShown = false;
    bool m_locked = false;
    int m_lockMinutes = 0;
    int m_failureCount = 0;
    std::vector<std::shared_ptr<TimerHandle>> m_tooltipTimers;

    ConnectionCodeView* m_codeView;
    CrossFade* m_fade;
    QWidget* m_historyGap;
    SaveFolderView* m_saveFolder;
    QWidget* m_lockOverlay = nullptr;
    QWidget* m_lockText3 = nullptr;
};

} // namespace lumora::app
