#pragma once
// Remembers the access-point networks (SSIDs) the application has joined, one
// per line in "ssid_history.dat" in the application-support folder.
#include <memory>
#include <string>

#include "Base/LumoraExport.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

// Whether one line of the history text is exactly `ssid`.
LUMORA_EXPORT bool SSIDHistoryContains(const std::string& text, const std::string& ssid);

class LUMORA_EXPORT SSIDHistoryIODriverInterface {
public:
    virtual ~SSIDHistoryIODriverInterface();
    virtual Task<bool> checkContainsSSID(std::string ssid) = 0;
    virtual Task<void> addSSID(std::string ssid) = 0;
};

class LUMORA_EXPORT SSIDHistoryIODriver final : public SSIDHistoryIODriverInterface {
public:
    static constexpr const char* kFileName = "ssid_history.dat";

    // Finds the application-support folder, makes sure the file exists (with
    // its folders) and builds the driver. Never fails: a driver whose file
    // could not be created is inert.
    static Task<std::shared_ptr<SSIDHistoryIODriver>> create();

    SSIDHistoryIODriver(std::string filePath, bool isFileExists, Logger logger);

    Task<bool> checkContainsSSID(std::string ssid) override;
    Task<void> addSSID(std::string ssid) override;

    const std::string filePath;

    // Creates the file (and its folders) when missing; false after a
    // file-system error, which is logged.
    static bool _createFileIfNotExists(const std::string& path, const Logger& logger);

private:
    bool containsSSID(const std::string& ssid) const;

    Logger _logger;
    bool _isFileExists;
};

} // namespace lumora::app
