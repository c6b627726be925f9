/*
 * Forwards SSID-history queries and additions to an SSID history I/O driver. create first awaits
 * the driver's own asynchronous creation, so a gateway is only built over a ready driver.
 */
#include "app/qor_app/Model/Gateway/SSIDHistoryGateway.h"

namespace lumora::app {

SSIDHistoryGatewayIF::~SSIDHistoryGatewayIF() = default;

Task<std::shared_ptr<SSIDHistoryGatewayIF>> SSIDHistoryGateway::create()
{
    std::shared_ptr<SSIDHistoryIODriverInterface> driver = co_await SSIDHistoryIODriver::create();
    // The shared pointer is converted to the interface type that create's Task yields.
    std::shared_ptr<SSIDHistoryGatewayIF> gateway = std::make_shared<SSIDHistoryGateway>(std::move(driver));
    co_return gateway;
}

SSIDHistoryGateway::SSIDHistoryGateway(std::shared_ptr<SSIDHistoryIODriverInterface> driver)
    : m_driver(std::move(driver))
{
}

Task<bool> SSIDHistoryGateway::checkContainsSSID(std::string ssid)
{
    co_return co_await m_driver->checkContainsSSID(std::move(ssid));
}

Task<void> SSIDHistoryGateway::addSSID(std::string ssid) { co_await m_driver->addSSID(std::move(ssid)); }

} // namespace lumora::app
