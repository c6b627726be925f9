#pragma once
// The settings page: a working copy of the five application options, edited
// by four switches and the band list and stored, with its effects applied,
// when the page is left by back, save location or version information.
#include <functional>
#include <memory>
#include <optional>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/View/SettingPages.h"

class QComboBox;

namespace lumora::app {

class SwitchButton;

// The connection states in which the switches and the save-location row respond.
LUMORA_EXPORT bool IsSettingIdleState(const ConnectionState& state);

// The band list: its texts' order and the stored value of each entry.
LUMORA_EXPORT const std::array<BandwidthControl, 6>& SettingBandChoices();
// The list entry of a band, or nothing for a band the list does not offer.
LUMORA_EXPORT std::optional<int> SettingBandListIndex(BandwidthControl band);

class LUMORA_EXPORT SettingView : public SettingPageBase {
public:
    SettingView(const SettingPagesServices& services, ConnectionManagerIF* connectionManager,
                std::function<void()> back, std::function<void()> openSaveLocation,
                std::function<void()> openVersionInformation, QWidget* parent = nullptr);
    ~SettingView() override;

    const AppOption& workingOption() const { return m_option; }
    bool isIdle() const { return m_idle; }

    SettingPageHeader* header() const { return m_header; }
    SwitchButton* usageSurveySwitch() const { return m_usageSurvey; }
    SwitchButton* shareSwitch() const { return m_share; }
    SwitchButton* residentSwitch() const { return m_resident; }
    SwitchButton* historySwitch() const { return m_history; }
    QComboBox* bandList() const { return m_band; }
    QWidget* saveLocationRow() const { return m_saveLocationRow; }
    QWidget* versionRow() const { return m_versionRow; }

    // The three ways out.
    void pressBack();
    void pressSaveLocation();
    void pressVersionInformation();

protected:
    void build() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadAfterFirstFrame();
    void redraw();
    void chooseBand(int listIndex);
    void startConfirmation();

    SettingPagesServices m_services;
    ConnectionManagerIF* m_connectionManager;
    std::function<void()> m_back, m_openSaveLocation, m_openVersionInformation;
    std::shared_ptr<SettingViewManagerIF> m_manager;
    std::unique_ptr<ProviderRef> m_ref;
    AppOption m_option;
    bool m_idle = true;

    SettingPageHeader* m_header = nullptr;
    SwitchButton* m_usageSurvey = nullptr;
    SwitchButton* m_share = nullptr;
    SwitchButton* m_resident = nullptr;
    SwitchButton* m_history = nullptr;
    QComboBox* m_band = nullptr;
    QWidget* m_saveLocationRow = nullptr;
    QWidget* m_versionRow = nullptr;
};

} // namespace lumora::app
