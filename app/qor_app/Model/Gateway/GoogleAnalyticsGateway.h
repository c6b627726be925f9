/*
 * Forwards analytics events, screen views and the collection switch one-to-one to a driver
 * interface. start and close do nothing. The driver can be injected through the constructor;
 * otherwise a FirebaseAnalyticsDriver is made. Callers get the gateway as the interface through
 * the factory.
 */
#pragma once
// The analytics gateway: forwards events, screen views and the collection
// switch to the driver.
#include <memory>
#include <string>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/Driver/FirebaseAnalyticsDriver.h"
#include "app/qor_app/Utility/Async.h"

namespace lumora::app {

class LUMORA_EXPORT GoogleAnalyticsGatewayInterface {
public:
    virtual ~GoogleAnalyticsGatewayInterface();
    virtual Task<void> start() = 0;
    virtual void sendLogEvent(const std::string& name, const AnalyticsParameters& parameters) = 0;
    virtual void setAnalyticsCollectionEnabled(bool enabled) = 0;
    virtual void sendScreenView(const std::string& screenName) = 0;
    virtual Task<void> close() = 0;
};

class LUMORA_EXPORT FirebaseAnalyticsGateway final : public GoogleAnalyticsGatewayInterface {
public:
    // The default argument builds a new driver for each gateway constructed without one, so those
    // gateways share no driver.
    explicit FirebaseAnalyticsGateway(std::shared_ptr<FirebaseAnalyticsDriverInterface> driver =
                                          std::make_shared<FirebaseAnalyticsDriver>())
        : _firebaseAnalyticsDriver(std::move(driver))
    {
    }
    // Completes at once: the gateway has nothing to set up or tear down, so start and close exist
    // only to satisfy the interface.
    Task<void> start() override { co_return; }
    void sendLogEvent(const std::string& name, const AnalyticsParameters& parameters) override
    {
        _firebaseAnalyticsDriver->sendLogEvent(name, parameters);
    }
    void setAnalyticsCollectionEnabled(bool enabled) override
    {
        _firebaseAnalyticsDriver->setAnalyticsCollectionEnabled(enabled);
    }
    void sendScreenView(const std::string& screenName) override { _firebaseAnalyticsDriver->sendScreenView(screenName); }
    Task<void> close() override { co_return; }

private:
    // Shared ownership keeps the driver alive as long as this gateway or any other holder still
    // uses it.
    std::shared_ptr<FirebaseAnalyticsDriverInterface> _firebaseAnalyticsDriver;
};

struct LUMORA_EXPORT GoogleAnalyticsGatewayFactory {
    static std::shared_ptr<GoogleAnalyticsGatewayInterface> create();
};

} // namespace lumora::app
