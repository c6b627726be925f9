/*
 * Builds test inputs in memory: ZIP archives through libzip, SVG markup strings, and PNG images of
 * a fixed pattern through libpng's simplified API, plus decoders for PNG and Base64. patternPixel
 * defines the colours, and patternPng turns them into a PNG in any requested layout.
 * decodeIndependently reads any PNG back as a flat list of RGBA pixels, so tests can compare the
 * converter's output with what went in.
 */
#include "Qdf2Fixtures.h"

#include <png.h>
#include <zip.h>

#include <stdexcept>

namespace qdf_conv::test {

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes buildZip(const std::vector<ZipInput>& entries)
{
    // libzip writes nothing for an archive without entries: the bare
    // end-of-directory record is the empty ZIP.
    if (entries.empty()) {
        Bytes empty(22, 0);
        empty[0] = 0x50;
        empty[1] = 0x4B;
        empty[2] = 0x05;
        empty[3] = 0x06;
        return empty;
    }
    zip_error_t error;
    zip_error_init(&error);
    // The archive is written into an in-memory source. zip_source_keep adds a reference so the
    // source survives zip_close and its bytes can be read back; the final zip_source_free drops
    // that reference.
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target)
        throw std::runtime_error("zip target");
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("zip open");
    for (const ZipInput& entry : entries) {
        // A name ending in '/' becomes a directory entry, added without the slash, so "img/" is
        // added as "img".
        if (!entry.name.empty() && entry.name.back() == '/') {
            if (zip_dir_add(archive, entry.name.substr(0, entry.name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8) < 0)
                throw std::runtime_error("zip dir");
            continue;
        }
        // libzip reads the data when the archive is closed; the entries outlive that.
        zip_source_t* data = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0)
            throw std::runtime_error("zip add");
        if (entry.store)
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        if (entry.password &&
            zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE, entry.password) < 0)
            throw std::runtime_error("zip encryption");
    }
    if (zip_close(archive) < 0)
        throw std::runtime_error("zip close");

    Bytes bytes;
    zip_stat_t stat;
    zip_source_stat(target, &stat);
    zip_source_open(target);
    bytes.resize(stat.size);
    zip_source_read(target, bytes.data(), bytes.size());
    zip_source_close(target);
    zip_source_free(target);
    return bytes;
}

// The viewBox is always 0 0 1920 1080 whatever width and height are passed, so a "96pt" by "54pt"
// page still has that coordinate space.
std::string svgPage(const std::string& children, const std::string& width, const std::string& height)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "id=\"page\" width=\"" + width + "\" height=\"" + height + "\" viewBox=\"0 0 1920 1080\">\n" +
           children + "\n</svg>\n";
}

std::string acceptedRect(const std::string& id)
{
    return "<rect id=\"" + id +
           "\" x=\"10\" y=\"20\" width=\"30\" height=\"40\" stroke=\"rgb(100%,0%,0%)\" "
           "stroke-width=\"2\" fill=\"none\" transform=\"matrix(1,0,0,1,0,0)\"/>";
}

// Every image is 400 by 300 with an identity transform; only id, href and position vary.
std::string imageElement(const std::string& id, const std::string& href, const std::string& x, const std::string& y)
{
    return "<image id=\"" + id + "\" x=\"" + x + "\" y=\"" + y + "\" width=\"400\" height=\"300\" xlink:href=\"" +
           href + "\" opacity=\"1\" transform=\"matrix(1,0,0,1,0,0)\"/>";
}

Rgba patternPixel(uint32_t x, uint32_t y)
{
    // Each channel keeps only its low eight bits. For (1,2) this gives r 9, g 10, b 9, a 250.
    // Alpha always lies in 192..255 because the masked term is at most 63.
    return {static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 5 + (x >> 3)),
            static_cast<uint8_t>((x ^ y) * 3), static_cast<uint8_t>(255 - ((x + 2 * y) & 0x3F))};
}

Bytes patternPng(uint32_t width, uint32_t height, uint32_t format)
{
    // The size is computed in size_t, so width times height times four cannot overflow 32 bits.
    std::vector<uint8_t> rgba(size_t{width} * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const Rgba p = patternPixel(x, y);
            uint8_t* out = rgba.data() + (size_t{y} * width + x) * 4;
            out[0] = p.r;
            out[1] = p.g;
            out[2] = p.b;
            out[3] = p.a;
        }
    }
    // libpng converts the RGBA source to the stored format.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    std::vector<uint8_t> converted;
    // Other layouts are made in three steps: write the RGBA PNG, read it back with libpng asked
    // for the wanted layout, then write that buffer. Where the layout drops alpha, libpng blends
    // the pixels over the white background.
    if (format != PNG_FORMAT_RGBA) {
        // Convert through a read of our own RGBA PNG into the wanted layout.
        Bytes rgbaPng = patternPng(width, height, PNG_FORMAT_RGBA);
        png_image reader{};
        reader.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&reader, rgbaPng.data(), rgbaPng.size()))
            throw std::runtime_error("png reread");
        reader.format = format;
        converted.resize(PNG_IMAGE_SIZE(reader));
        png_color background{255, 255, 255};
        if (!png_image_finish_read(&reader, &background, converted.data(), 0, nullptr))
            throw std::runtime_error("png convert");
        image.format = format;
    }
    const void* source = format == PNG_FORMAT_RGBA ? static_cast<const void*>(rgba.data())
                                                   : static_cast<const void*>(converted.data());
    // The first call, with a null buffer, only reports the size needed. The second call writes,
    // and the resize trims the buffer to the size actually written.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, source, 0, nullptr))
        throw std::runtime_error("png size");
    Bytes png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, source, 0, nullptr))
        throw std::runtime_error("png write");
    png.resize(size);
    return png;
}

DecodedImage decodeIndependently(const Bytes& png)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        throw std::runtime_error(std::string("png read: ") + image.message);
    // Asking for RGBA expands gray, RGB and interlaced sources alike to four bytes per pixel; the
    // null background keeps alpha.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr))
        throw std::runtime_error(std::string("png finish: ") + image.message);
    DecodedImage decoded;
    decoded.width = image.width;
    decoded.height = image.height;
    for (size_t i = 0; i + 3 < buffer.size(); i += 4)
        decoded.pixels.push_back({buffer[i], buffer[i + 1], buffer[i + 2], buffer[i + 3]});
    return decoded;
}

Bytes decodeBase64(const std::string& text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    Bytes bytes;
    // Six bits are shifted in per character, and a byte is emitted whenever eight are waiting.
    // Higher bits fall off the 32-bit buffer unused. "AQID" gives 1, 2, 3.
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        // Decoding stops at the first '='. Any character outside the alphabet, whitespace
        // included, throws.
        if (c == '=')
            break;
        const int v = value(c);
        if (v < 0)
            throw std::runtime_error("not base64");
        buffer = (buffer << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    return bytes;
}

} // namespace qdf_conv::test
