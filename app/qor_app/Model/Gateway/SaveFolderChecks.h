#pragma once
// The checks of a chosen save folder (access and path length) and the
// opener of a folder in the desktop's file browser.
#include <chrono>
#include <memory>
#include <string>

#include "Base/LumoraExport.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

class LUMORA_EXPORT FolderPermissionIF {
public:
    virtual ~FolderPermissionIF();
    virtual bool checkFolderAccess(const std::string& path) = 0;
};

// Lists the folder, then creates, writes and deletes a file of its own
// (a new unique name, so no file of the user's is touched).
class LUMORA_EXPORT FolderPermission final : public FolderPermissionIF {
public:
    explicit FolderPermission(Logger logger = Logger("FolderPermission")) : m_logger(std::move(logger)) {}
    bool checkFolderAccess(const std::string& path) override;

private:
    Logger m_logger;
};

class LUMORA_EXPORT CheckFilePathIF {
public:
    virtual ~CheckFilePathIF();
    virtual bool checkFilePath(const std::string& path) = 0;
};

class LUMORA_EXPORT CheckFilePathMac final : public CheckFilePathIF {
public:
    static constexpr size_t kMaxPathBytes = 931;
    explicit CheckFilePathMac(Logger logger = Logger("CheckFilePath")) : m_logger(std::move(logger)) {}
    bool checkFilePath(const std::string& path) override;

private:
    Logger m_logger;
};

struct LUMORA_EXPORT CheckFilePathFactory {
    static std::shared_ptr<CheckFilePathIF> createCheckFilePath();
};

class LUMORA_EXPORT OpenFileSystemIF {
public:
    virtual ~OpenFileSystemIF();
    virtual Task<bool> openFileSystem(std::string path) = 0;
};

// Runs the desktop's opener ("xdg-open" with the path as its one argument)
// and waits for it on a worker thread.
class LUMORA_EXPORT OpenFileSystemMac final : public OpenFileSystemIF {
public:
    explicit OpenFileSystemMac(Logger logger = Logger("OpenFileSystem"), std::string opener = "xdg-open",
                               std::chrono::milliseconds bound = std::chrono::seconds(60))
        : m_logger(std::move(logger)), m_opener(std::move(opener)), m_bound(bound)
    {
    }
    Task<bool> openFileSystem(std::string path) override;

private:
    Logger m_logger;
    std::string m_opener;
    std::chrono::milliseconds m_bound;
};

struct LUMORA_EXPORT OpenFileSystemFactory {
    static std::shared_ptr<OpenFileSystemIF> createOpenFileSystem();
};

} // namespace lumora::app
