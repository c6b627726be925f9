#pragma once
// Reads a whole ZIP held in memory with libzip. Sizes are counted while
// inflating, never taken from the archive's directory.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qdf_conv {

class ZipArchiveError : public std::runtime_error {
public:
    explicit ZipArchiveError(const std::string& what, bool needsPassword = false)
        : std::runtime_error(what), m_needsPassword(needsPassword)
    {
    }
    // An encrypted entry: the archive is read without a password.
    bool needsPassword() const { return m_needsPassword; }

private:
    bool m_needsPassword;
};

struct ZipEntry {
    std::string name;
    bool isDirectory = false;
    std::vector<uint8_t> content;
};

struct ZipLimits {
    uint64_t maxEntries;
    uint64_t maxEntryBytes;
    uint64_t maxTotalBytes;
};

// Throws ZipArchiveError for an archive libzip refuses, a damaged or
// encrypted entry, or one past the limits.
std::vector<ZipEntry> readZip(const std::vector<uint8_t>& bytes, const ZipLimits& limits);

} // namespace qdf_conv
