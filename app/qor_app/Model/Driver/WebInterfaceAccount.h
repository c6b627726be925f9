#pragma once
// The account the projector's web interface expects of this application,
// kept in the bundle's Resources/web_interface_account.json rather than in
// the code, so that it can be changed without a build.
#include <string>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/Driver/HttpsWebApiClient.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

// The bundle's account file.
LUMORA_EXPORT std::string WebInterfaceAccountPath();

// Settings holding the account of the file at `path`. A missing or malformed
// file is logged as an error (the password never) and leaves the account
// empty, so that the projector refuses the requests and each failure is seen.
LUMORA_EXPORT WebApiClientSettings ReadWebInterfaceAccount(const std::string& path, const Logger& logger);

} // namespace lumora::app
