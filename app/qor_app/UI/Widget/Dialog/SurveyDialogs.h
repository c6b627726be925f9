#pragma once
// The question asked before the computer leaves its network for a projector's
// own access point, and the satisfaction survey shown after a connection.
#include <array>
#include <memory>

#include <QWidget>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

class AppCheckBox;
class DialogCancelButtonMac;
class SvgButton;

// Completes with true for OK (connect), false for Cancel. Without a view
// model it makes one from `logger`; without an analytics manager it takes the
// application's.
LUMORA_EXPORT Task<bool> showConnectionRestrictionDialog(
    QWidget* context, Logger logger, std::shared_ptr<ConnectionRestrictionDialogViewModelIF> viewModel = nullptr,
    GoogleAnalyticsManagerIF* analytics = nullptr);

// The level images by position (0 to 4): "assets/images/level<position>_noselect.svg" / "_select.svg".
LUMORA_EXPORT QString SatisfactionLevelAsset(int position, bool selected);

class LUMORA_EXPORT SatisfactionDialog : public QWidget {
public:
    static constexpr std::array<int, 5> levels{1, 2, 3, 4, 5};

    SatisfactionDialog(Logger logger, std::shared_ptr<SatisfactionSurveyViewModelIF> viewModel,
                       GoogleAnalyticsManagerIF& analytics, QWidget* parent = nullptr);

    int selectedLevel() const { return m_selected; }
    bool notShowAgain() const { return m_notShow; }
    AppCheckBox* checkBox() const { return m_checkBox; }
    SvgButton* levelButton(int position) const { return m_levelButtons.at(position); }
    DialogCancelButtonMac* closeButton() const { return m_close; }
    DialogCancelButtonMac* sendButton() const { return m_send; }

    void selectLevel(int value);
    void pressClose();
    void pressSend();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildLevels();
    void rebuildButtons();

    Logger m_logger;
    std::shared_ptr<SatisfactionSurveyViewModelIF> m_viewModel;
    GoogleAnalyticsManagerIF& m_analytics;
    int m_selected = -1;
    bool m_notShow = false;
    AppCheckBox* m_checkBox = nullptr;
    QWidget* m_levelRow = nullptr;
    std::array<SvgButton*, 5> m_levelButtons{};
    QWidget* m_buttonRow = nullptr;
    DialogCancelButtonMac* m_close = nullptr;
    DialogCancelButtonMac* m_send = nullptr;
};

// Completes when the survey closes. Without a view model it makes one from
// `logger`; without an analytics manager it takes the application's.
LUMORA_EXPORT Task<void> showSatisfactionDialog(QWidget* context, Logger logger,
                                                std::shared_ptr<SatisfactionSurveyViewModelIF> viewModel = nullptr,
                                                GoogleAnalyticsManagerIF* analytics = nullptr);

} // namespace lumora::app
