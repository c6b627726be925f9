#pragma once
// The access-point networks (SSIDs) the application has joined, as the
// connection use case asks about them and adds to them.
#include <memory>
#include <string>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/Driver/SSIDHistoryIODriver.h"
#include "app/qor_app/Utility/Async.h"

namespace lumora::app {

class LUMORA_EXPORT SSIDHistoryGatewayIF {
public:
    virtual ~SSIDHistoryGatewayIF();
    virtual Task<bool> checkContainsSSID(std::string ssid) = 0;
    virtual Task<void> addSSID(std::string ssid) = 0;
};

class LUMORA_EXPORT SSIDHistoryGateway final : public SSIDHistoryGatewayIF {
public:
    // Over the history file of the application-support folder; never fails
    // (see SSIDHistoryIODriver::create).
    static Task<std::shared_ptr<SSIDHistoryGatewayIF>> create();

    explicit SSIDHistoryGateway(std::shared_ptr<SSIDHistoryIODriverInterface> driver);

    Task<bool> checkContainsSSID(std::string ssid) override;
    Task<void> addSSID(std::string ssid) override;

private:
    std::shared_ptr<SSIDHistoryIODriverInterface> m_driver;
};

} // namespace lumora::app
