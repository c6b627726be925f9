/*
 * Reads every entry of a ZIP held in memory into ZipEntry values, in the archive's index order. A
 * buffer source wraps the caller's bytes and an archive is opened from it read-only. Each entry
 * that is not a directory is then inflated in 64 KiB chunks, with its size and the running total
 * checked against ZipLimits. The archive and each open file sit in unique_ptr deleters, so a throw
 * anywhere closes them.
 */
#include "qdf2/platform/ZipReader.h"

#include <zip.h>

#include <algorithm>
#include <memory>

namespace qdf_conv {

namespace {

// zip_discard closes without writing anything back, which fits an archive opened read-only.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Gives the message for a bare libzip error code, such as the one zip_fclose returns; the text is
// copied out before zip_error_fini releases the error.
std::string errorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

std::string errorText(zip_error_t* error)
{
    return zip_error_strerror(error);
}

} // namespace

std::vector<ZipEntry> readZip(const std::vector<uint8_t>& bytes, const ZipLimits& limits)
{
    // libzip reads no bytes as an empty archive; a ZIP holds at least its
    // end-of-directory record.
    if (bytes.empty())
        throw ZipArchiveError("ZIP archive is empty");
    zip_error_t error;
    zip_error_init(&error);
    // libzip reads the caller's buffer in place and never frees it.
    zip_source_t* source = zip_source_buffer_create(bytes.empty() ? nullptr : bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        const std::string text = errorText(&error);
        zip_error_fini(&error);
        throw ZipArchiveError("ZIP archive cannot be read: " + text);
    }
    // Once the archive opens it owns the source, so only the failure path frees the source itself.
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        zip_source_free(source);
        const std::string text = errorText(&error);
        zip_error_fini(&error);
        throw ZipArchiveError("ZIP archive cannot be opened: " + text);
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        throw ZipArchiveError("ZIP archive has no readable directory");
    // The count is checked before anything is reserved, so a directory that claims millions of
    // entries fails here.
    if (static_cast<uint64_t>(count) > limits.maxEntries)
        throw ZipArchiveError("ZIP archive has " + std::to_string(count) + " entries, more than " +
                              std::to_string(limits.maxEntries));

    std::vector<ZipEntry> entries;
    entries.reserve(static_cast<size_t>(count));
    uint64_t total = 0;
    std::vector<uint8_t> chunk(64 * 1024);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        // ZIP_FL_ENC_GUESS lets libzip guess the name's encoding; the returned text belongs to the
        // archive and is copied into entry.name below.
        const char* name = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
        if (!name)
            throw ZipArchiveError("ZIP entry " + std::to_string(i) + " has no name: " +
                                  zip_strerror(archive.get()));
        ZipEntry entry;
        entry.name = name;
        // A name ending in '/' marks a directory, which gets no content; an empty name counts as a
        // file.
        entry.isDirectory = !entry.name.empty() && entry.name.back() == '/';
        if (!entry.isDirectory) {
            std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), index, 0));
            if (!file) {
                const int code = zip_error_code_zip(zip_get_error(archive.get()));
                // Only these three codes set needsPassword, which lets a caller tell an encrypted
                // entry from a damaged one.
                const bool encrypted =
                    code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP;
                throw ZipArchiveError("ZIP entry " + entry.name + " cannot be opened: " + zip_strerror(archive.get()),
                                      encrypted);
            }
            // Sizes are counted as the data inflates; the directory's figure
            // only sizes the buffer ahead (within the limits), so an honest
            // entry is read without the copies of a growing buffer. Reserved
            // pages that are never written are never resident.
            zip_stat_t stat;
            zip_stat_init(&stat);
            // The reservation is the smallest of the claimed size, the per-entry limit and what
            // the total limit has left: a claimed 5 GB entry under a 100 MB entry limit reserves
            // 100 MB. total never passes maxTotalBytes, so the subtraction cannot wrap.
            if (zip_stat_index(archive.get(), index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0)
                entry.content.reserve(static_cast<size_t>(
                    std::min<uint64_t>({stat.size, limits.maxEntryBytes, limits.maxTotalBytes - total})));
            while (true) {
                const zip_int64_t read = zip_fread(file.get(), chunk.data(), chunk.size());
                if (read < 0)
                    throw ZipArchiveError("ZIP entry " + entry.name + " cannot be read: " +
                                          zip_file_strerror(file.get()));
                if (read == 0)
                    break;
                const auto size = static_cast<uint64_t>(read);
                // Both limits are checked before the chunk is appended, so neither is ever
                // exceeded. With maxEntryBytes at 100000, a second 65536-byte chunk (131072 in
                // all) throws.
                if (entry.content.size() + size > limits.maxEntryBytes)
                    throw ZipArchiveError("ZIP entry " + entry.name + " inflates past " +
                                          std::to_string(limits.maxEntryBytes) + " bytes");
                if (total + size > limits.maxTotalBytes)
                    throw ZipArchiveError("ZIP archive inflates past " + std::to_string(limits.maxTotalBytes) +
                                          " bytes");
                total += size;
                entry.content.insert(entry.content.end(), chunk.begin(), chunk.begin() + read);
            }
            // A directory that claimed more than the entry holds leaves
            // unused room behind.
            if (entry.content.capacity() > entry.content.size())
                entry.content.shrink_to_fit();
            // The file is released from its unique_ptr first, so the deleter cannot close it a
            // second time and the close's return value can be checked.
            const int closed = zip_fclose(file.release());
            if (closed != 0)
                throw ZipArchiveError("ZIP entry " + entry.name + " is damaged: " + errorText(closed));
        }
        // Directory entries are kept with empty content, so the result holds one entry per index.
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace qdf_conv
