#pragma once
// The page for connecting when the connection code does not work: a back
// button, a title line and the IP address entry. It leaves by itself once a
// connection made by IP address is established.
#include <functional>

#include <QWidget>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/State/StateNotifier.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

class CustomIconButton;
class IPAddressTab;

class LUMORA_EXPORT AnotherConnectionView : public QWidget {
public:
    AnotherConnectionView(ProviderContainer& container, ConnectionManagerIF& connectionManager,
                          std::function<void()> popPage, Logger logger, GoogleAnalyticsManagerIF& analytics,
                          QWidget* parent = nullptr);

    CustomIconButton* backButton() const { return m_back; }
    IPAddressTab* ipAddressTab() const { return m_tab; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Back: the leave operation, then the screen view "Main" (once).
    void leave();

    ProviderRef m_ref;
    std::function<void()> m_popPage;
    GoogleAnalyticsManagerIF& m_analytics;
    CustomIconButton* m_back = nullptr;
    IPAddressTab* m_tab = nullptr;
    bool m_left = false;
};

} // namespace lumora::app
