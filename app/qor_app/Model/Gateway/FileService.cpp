/*
 * Writes byte buffers to files, creates folders with their parents, and picks a file name not yet
 * in use. saveFile and createFolder log each failure and throw AppException with the same text.
 */
#include "app/qor_app/Model/Gateway/FileService.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/qor_app/Utility/AppException.h"

namespace lumora::app {

FileServiceIF::~FileServiceIF() = default;

void FileService::saveFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // trunc overwrites an existing file instead of appending to it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing is part of the check, because a failed flush only shows up when the stream closes.
    if (out)
        out.close();
    if (!out) {
        std::string text = "Failed to save file: " + path + ": " + std::strerror(errno);
        m_logger.e(text);
        throw AppException(text);
    }
    m_logger.d("Saved file: " + path + " (" + std::to_string(bytes.size()) + " bytes)");
}

void FileService::createFolder(const std::string& directory)
{
    std::error_code error;
    // An existing folder returns at once. If the check itself fails, creation is still attempted.
    if (std::filesystem::is_directory(directory, error)) {
        m_logger.d("Folder Already Exists: " + directory);
        return;
    }
    std::filesystem::create_directories(directory, error);
    // Checking again catches a path that exists but is not a folder, even when create_directories
    // reported no error.
    if (error || !std::filesystem::is_directory(directory)) {
        std::string text = "Folder Create Failed: " + directory + ": " + (error ? error.message() : "not a folder");
        m_logger.e(text);
        throw AppException(text);
    }
    m_logger.i("Folder Create Succeeded: " + directory);
}

// For example, if report.pdf is taken, this tries report_1.pdf, then report_2.pdf. symlink_status
// counts a dangling link, or any path whose status cannot be read, as taken. After report_99999
// the loop stops and returns that name even if it is taken.
std::string UnusedFilePath(const std::string& folder, const std::string& stem, const std::string& extension)
{
    std::string candidate = folder + "/" + stem + extension;
    std::error_code error;
    for (int n = 1; std::filesystem::symlink_status(candidate, error).type() != std::filesystem::file_type::not_found
                    && n < 100000;
         ++n)
        candidate = folder + "/" + stem + "_" + std::to_string(n) + extension;
    return candidate;
}

} // namespace lumora::app
