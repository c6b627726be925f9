// A drawing-data file through the whole conversion the application runs on
// it: read, backgrounds cut, mapped to the presentation model and drawn into
// a PPTX file in memory by the script host. Every failure must be one the
// converter documents; a presentation that comes out must be a ZIP archive.
//
// Byte 0 even: the rest is the file's ZIP bytes. Odd: the rest is a page's
// SVG text (16-bit length first), its background note (8-bit length first)
// and the background PNG, packed into the file here, so mutations reach the
// drawing instead of breaking the archive's checksums.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>

#include "common/Exceptions.h"
#include "common/Log.h"
#include "presentation/PresentationConverter.h"
#include "presentation/library/pptxgenjs/JavascriptRuntimeWrapper.h"
#include "presentation/library/pptxgenjs/PptxGenWithJsRuntime.h"
#include "presentation/library/pptxgenjs/PptxgenjsLibrary.h"
#include "presentation/library/pptxgenjs/PptxgenjsModel.h"
#include "qdf2/platform/PngCodec.h"
#include "qdf2/platform/XmlDocument.h"

namespace {

using namespace qdf_conv;

// One script context for the run, its scripts loaded once; each input gets
// a converter of its own over it, as each presentation of the application
// does.
std::shared_ptr<PptxgenjsInterface> Host()
{
    static const std::shared_ptr<PptxgenjsInterface> host = [] {
        Log::setSink(nullptr);
        // Outside the application bundle the script assets are found in
        // the build's bundle tree.
        setenv("LUMORA_RESOURCES_DIR", LUMORA_RESOURCES_DIR, 0);
        std::shared_ptr<PptxgenjsInterface> made = getPptxgenjs(getRuntime());
        made->init();
        return made;
    }();
    return host;
}

// A stored ZIP archive of the entries, in memory.
Bytes BuildZip(const std::vector<std::pair<std::string, Bytes>>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
    if (!archive)
        std::abort();
    zip_source_keep(buffer);
    for (const auto& [name, content] : entries) {
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        const zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) : -1;
        if (index < 0)
            std::abort();
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(archive) != 0)
        std::abort();
    Bytes bytes;
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        bytes.resize(static_cast<size_t>(zip_source_tell(buffer)));
        zip_source_seek(buffer, 0, SEEK_SET);
        zip_source_read(buffer, bytes.data(), bytes.size());
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

Bytes FileOf(const uint8_t* data, size_t size)
{
    if (size == 0 || data[0] % 2 == 0)
        return Bytes(data + (size ? 1 : 0), data + size);
    size_t at = 1;
    auto take = [&](size_t length) {
        length = std::min(length, size - at);
        Bytes part(data + at, data + at + length);
        at += length;
        return part;
    };
    const Bytes lengthBytes = take(2);
    const size_t svgLength = lengthBytes.size() == 2 ? (lengthBytes[0] | (lengthBytes[1] << 8)) : 0;
    const Bytes svg = take(svgLength);
    const Bytes noteLength = take(1);
    const Bytes note = take(noteLength.empty() ? 0 : noteLength[0]);
    const Bytes png = take(size);
    return BuildZip({{"page_1.svg", svg}, {"bgInfoPage_1", note}, {"bg.png", png}});
}

} // namespace

// The script engine keeps its heap where the leak checker does not look: what
// it allocates is its own to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjavascriptcoregtk\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 18))
        return 0;
    PresentationConverter converter(std::make_unique<PptxgenjsLibrary>(Host()));
    converter.init(PresentationParam{});
    try {
        converter.parseQdf2FileFromBytes(PresentationParam::parseFromBytes(FileOf(data, size)));
    } catch (const Qdf2Exception&) {
        return 0;
    } catch (const XmlParseError&) {
        return 0;
    } catch (const std::domain_error&) {
        return 0;
    }
    try {
        const PresentationResult result = converter.convert(PresentationParam::convert());
        const std::vector<uint8_t>& pptx = result.presentationData();
        if (pptx.size() < 4 || pptx[0] != 'P' || pptx[1] != 'K')
            std::abort();
    } catch (const Qdf2Exception&) {
    } catch (const UnsupportedOperationError&) {
    } catch (const JsonEncodingError&) {
    } catch (const PngCodecError&) {
    }
    return 0;
}
