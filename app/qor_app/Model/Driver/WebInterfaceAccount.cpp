/*
 * Reads the projector web interface's account from a JSON file into client settings. It never
 * throws: an unreadable file or malformed content is logged and gives default settings.
 */
#include "app/qor_app/Model/Driver/WebInterfaceAccount.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "app/qor_app/Utility/TrayService.h"

namespace lumora::app {

std::string WebInterfaceAccountPath() { return AssetFilePath("web_interface_account.json"); }

WebApiClientSettings ReadWebInterfaceAccount(const std::string& path, const Logger& logger)
{
    WebApiClientSettings settings;
    std::ifstream in(path);
    if (!in) {
        logger.e("The web interface account " + path + " cannot be read: drawings cannot be fetched from projectors");
        return settings;
    }
    // With exceptions turned off, text that is not JSON parses to a discarded value that is_object
    // rejects, so bad text goes to the error branch below.
    const auto account = nlohmann::json::parse(in, nullptr, false);
    // The user must be a non-empty string. The password only has to be a string, so an empty
    // password is accepted.
    const bool valid = account.is_object() && account.contains("user") && account["user"].is_string() &&
                       account.contains("password") && account["password"].is_string() &&
                       !account["user"].get<std::string>().empty();
    if (!valid) {
        logger.e("The web interface account " + path +
                 " does not hold a user and a password: drawings cannot be fetched from projectors");
        return settings;
    }
    settings.user = account["user"].get<std::string>();
    settings.password = account["password"].get<std::string>();
    return settings;
}

} // namespace lumora::app
