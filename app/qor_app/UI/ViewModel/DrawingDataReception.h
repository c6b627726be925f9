#pragma once
// The drawing data a projector sends while it is connected: its reception's
// progress shown through the file-receive and folder-image states, its
// failures as notices, its counts for analytics. Everything runs on the UI
// thread; what the reception reports after this object is gone is dropped.
#include <memory>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/ViewModel/ConnectionServices.h"

namespace lumora::app {

class LUMORA_EXPORT DrawingDataReception {
public:
    DrawingDataReception(ProviderContainer& states, const ConnectionServices& services, Logger logger);
    ~DrawingDataReception();
    DrawingDataReception(const DrawingDataReception&) = delete;
    DrawingDataReception& operator=(const DrawingDataReception&) = delete;

    // Starts polling the projector connected as `pjInfo`.
    Task<void> start(PjInfo pjInfo);

private:
    GetQdf2Callbacks callbacks();
    void showSaveFailure(SaveFileErrorCode code);
    void showStorageFull();
    bool isAlive() const { return *m_alive; }

    ProviderContainer& m_states;
    const ConnectionServices& m_services;
    Logger m_logger;
    // Cleared when the reception goes, so late callbacks do nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace lumora::app
