/*
 * Binds one file in the application-support folder and reads or replaces it whole. init() checks
 * for a bare file name, creates the folder tree, creates the file without truncating it, and only
 * then records the path. readFile() and writeFile() fail until that path is set. Each method wraps
 * any standard exception in an AppException with its own fixed prefix, and the file is created and
 * written with owner-only permissions (0600).
 */
#include "app/qor_app/Utility/SupportDirectoryIO.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "Platform/Files/AtomicFile.h"
#include "Platform/Paths/Paths.h"
#include "app/qor_app/Utility/AppIdentity.h"
#include "app/qor_app/Utility/AppException.h"

namespace lumora::app {

SupportDirectoryIO::SupportDirectoryIO(Logger logger) : m_logger(std::move(logger)) {}

Task<void> SupportDirectoryIO::init(std::string fileName)
{
    try {
        // Checked first, so a second init fails even when the name is bad; a failed init leaves
        // the path unset, so init can be called again.
        if (m_path)
            throw std::logic_error("the file path is already set");
        // Rejects names that contain a slash, an empty name, and the names "." and "..", which
        // would name the folder or its parent.
        if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..")
            throw std::invalid_argument("not a file name: " + fileName);
        const std::string folder = lumora::platform::ApplicationSupportFolder(kAppBundleId);
        const std::string path = folder + "/" + fileName;
        std::filesystem::create_directories(folder);
        // Created only when missing; an existing file keeps its content.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            throw std::runtime_error(std::string("cannot create ") + path + ": " + std::strerror(errno));
        // The descriptor only served to create the file; it is closed at once and nothing is
        // written.
        close(fd);
        // Set last, so the path is recorded only once both the folder and the file exist.
        m_path = path;
    } catch (const std::exception& error) {
        throw AppException(std::string("Failed to create file: ") + error.what());
    }
    co_return;
}

Task<std::string> SupportDirectoryIO::readFile()
{
    try {
        if (!m_path)
            throw std::logic_error("the file path is not set");
        std::ifstream in(*m_path, std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot open " + *m_path + ": " + std::strerror(errno));
        std::stringstream text;
        text << in.rdbuf();
        co_return text.str();
    } catch (const std::exception& error) {
        throw AppException(std::string("Failed to read file: ") + error.what());
    }
}

Task<void> SupportDirectoryIO::writeFile(std::string text)
{
    try {
        if (!m_path)
            throw std::logic_error("the file path is not set");
        // The new text replaces the whole file; nothing of the old content is kept.
        lumora::platform::WriteFileAtomically(*m_path, text, 0600);
    } catch (const std::exception& error) {
        throw AppException(std::string("Failed to write file: ") + error.what());
    }
    co_return;
}

} // namespace lumora::app
