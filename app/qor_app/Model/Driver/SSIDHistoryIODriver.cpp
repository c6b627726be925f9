/*
 * Keeps a history of SSIDs as a text file with one SSID per line in the application support
 * folder. create() makes sure the file exists before it builds the driver and records whether that
 * worked; when it did not, every check answers false and every add does nothing. A check reads the
 * whole file and matches whole lines through SSIDHistoryContains. An add runs that check first,
 * then appends the SSID with an LF. Read and write failures are logged, not passed to the caller.
 */
#include "app/qor_app/Model/Driver/SSIDHistoryIODriver.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "Platform/Paths/Paths.h"
#include "app/qor_app/Utility/AppIdentity.h"

namespace lumora::app {

namespace {

// The quotes keep an empty or space-padded SSID visible in the log.
std::string Quoted(const std::string& ssid) { return "\"" + ssid + "\""; }

} // namespace

SSIDHistoryIODriverInterface::~SSIDHistoryIODriverInterface() = default;

SSIDHistoryIODriver::SSIDHistoryIODriver(std::string path, bool isFileExists, Logger logger)
    : filePath(std::move(path)), _logger(std::move(logger)), _isFileExists(isFileExists)
{
}

Task<std::shared_ptr<SSIDHistoryIODriver>> SSIDHistoryIODriver::create()
{
    Logger logger("SSIDHistoryIODriver");
    const std::string path = lumora::platform::ApplicationSupportFolder(kAppBundleId) + "/" + kFileName;
    // A failure here does not stop creation: the driver is built with _isFileExists false.
    const bool exists = _createFileIfNotExists(path, logger);
    co_return std::make_shared<SSIDHistoryIODriver>(path, exists, logger);
}

bool SSIDHistoryIODriver::_createFileIfNotExists(const std::string& path, const Logger& logger)
{
    namespace fs = std::filesystem;
    try {
        const fs::path file(path);
        if (!fs::exists(file)) {
            fs::create_directories(file.parent_path());
            // Append mode creates the file empty and never truncates one that appeared meanwhile.
            std::ofstream out(path, std::ios::app);
            if (!out)
                throw fs::filesystem_error("cannot create", file, std::error_code(errno, std::generic_category()));
        }
        // Logged also when the file already existed.
        logger.d("Created file: " + path);
        return true;
    } catch (const fs::filesystem_error& error) {
        logger.e(std::string("Failed to create file: ") + error.what());
        return false;
    }
}

bool SSIDHistoryIODriver::containsSSID(const std::string& ssid) const
{
    std::ifstream in(filePath, std::ios::binary);
    // checkContainsSSID turns this throw into false.
    if (!in)
        throw std::runtime_error("cannot open " + filePath + ": " + std::strerror(errno));
    std::stringstream buffer;
    buffer << in.rdbuf();
    return SSIDHistoryContains(buffer.str(), ssid);
}

bool SSIDHistoryContains(const std::string& text, const std::string& ssid)
{
    // Lines end with LF, CR LF or CR alone.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        // Only whole lines match. For "a\n\nb", the empty line between the two LFs matches an
        // empty SSID, while a text ending in a line end has no empty last line, because the loop
        // stops when start reaches the size.
        if (text.compare(start, end - start, ssid) == 0 && end - start == ssid.size())
            return true;
        // CR LF counts as one line end. For "a\r\nb", end moves from 1 to 2, so the next line
        // starts at 3 with "b" instead of an empty line at 2.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return false;
}

Task<bool> SSIDHistoryIODriver::checkContainsSSID(std::string ssid)
{
    if (!_isFileExists)
        co_return false;
    try {
        co_return containsSSID(ssid);
    } catch (const std::exception& error) {
        _logger.e(std::string("Failed to read file: ") + error.what());
        co_return false;
    }
}

Task<void> SSIDHistoryIODriver::addSSID(std::string ssid)
{
    if (!_isFileExists)
        co_return;
    // A read failure answers false here, so the append is still tried.
    if (co_await checkContainsSSID(ssid)) {
        _logger.d("SSID " + Quoted(ssid) + " has already been added to the history.");
        co_return;
    }
    // A line end inside the SSID would forge a second line.
    if (ssid.find_first_of("\r\n") != std::string::npos) {
        _logger.w("SSID " + Quoted(ssid) + " holds a line end and is not added to the history.");
        co_return;
    }
    try {
        // Binary mode writes a bare LF on every platform.
        std::ofstream out(filePath, std::ios::app | std::ios::binary);
        if (!out)
            throw std::runtime_error("cannot open " + filePath + ": " + std::strerror(errno));
        out << ssid << '\n';
        out.flush();
        // Checked after the flush, so an error while writing is caught here and not only on open.
        if (!out)
            throw std::runtime_error("cannot write " + filePath + ": " + std::strerror(errno));
        _logger.d("SSID " + Quoted(ssid) + " added to the history.");
    } catch (const std::exception& error) {
        _logger.e(std::string("Failed to write to file: ") + error.what());
    }
}

} // namespace lumora::app
