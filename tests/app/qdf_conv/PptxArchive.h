/*
 * Opens a PPTX held in memory as a read-only ZIP through libzip, so tests can list its entry names
 * and read entries as text. The constructor leaves m_zip null when the bytes are not a consistent
 * archive, and opened() reports that. The destructor discards the archive without writing anything
 * back.
 */
#pragma once
// A PPTX archive opened with libzip, to read its entries as text.
#include <zip.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qdf_conv::test {

class Pptx {
public:
    explicit Pptx(const std::vector<uint8_t>& bytes)
    {
        zip_error_t error;
        zip_error_init(&error);
        // libzip reads the caller's vector in place, so that vector must outlive this object.
        zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        if (source) {
            m_zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
            // The archive did not take over the source, so it is freed here.
            if (!m_zip) {
                zip_source_free(source);
            }
        }
        zip_error_fini(&error);
    }
    Pptx(const Pptx&) = delete;
    Pptx& operator=(const Pptx&) = delete;
    ~Pptx()
    {
        if (m_zip) {
            zip_discard(m_zip);
        }
    }
    bool opened() const { return m_zip != nullptr; }

    std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (zip_int64_t i = 0; i < zip_get_num_entries(m_zip, 0); ++i) {
            all.emplace_back(zip_get_name(m_zip, i, 0));
        }
        return all;
    }

    // A missing entry and an empty entry both give an empty string.
    std::string text(const std::string& name) const
    {
        zip_stat_t stat;
        if (zip_stat(m_zip, name.c_str(), 0, &stat) != 0) {
            return {};
        }
        std::string content(stat.size, '\0');
        zip_file_t* file = zip_fopen(m_zip, name.c_str(), 0);
        if (!file) {
            return {};
        }
        zip_fread(file, content.data(), content.size());
        zip_fclose(file);
        return content;
    }

private:
    zip_t* m_zip = nullptr;
};

} // namespace qdf_conv::test
