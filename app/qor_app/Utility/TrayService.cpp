/*
 * Out-of-line destructors of the tray interfaces, and the resolver of asset paths against the
 * bundle.
 */
#include "app/qor_app/Utility/TrayService.h"

#include "Platform/Bundle/Bundle.h"

namespace lumora::app {

TrayListener::~TrayListener() = default;
TrayService::~TrayService() = default;

std::string AssetFilePath(const std::string& assetPath)
{
    // Example: "assets/icon.png" becomes "<Contents>/Resources/assets/icon.png".
    if (!assetPath.empty() && assetPath.front() == '/')
        return assetPath;
    return lumora::platform::BundleContentsFolder() + "/Resources/" + assetPath;
}

} // namespace lumora::app
