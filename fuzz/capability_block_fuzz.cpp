// Capability blocks arrive from projectors in a 1024-byte area: parsing any
// bytes must stay within them, and whatever a parse makes of them must go
// through the wire form unchanged.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/common/Capability/Capability.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Twice the area is oversized enough; longer inputs only slow the run.
    if (size > 2 * Capability::kAreaSize)
        return 0;
    // As a vector of exactly the bytes given.
    Capability parsed(std::vector<unsigned char>(data, data + size));
    const std::vector<unsigned char> written = parsed.serialize();
    if (Capability(parsed).serialize() != written)
        std::abort();
    (void)parsed.toString();

    // As a received area: the first 1024 bytes, zero-filled when shorter.
    std::vector<unsigned char> area(Capability::kAreaSize, 0);
    std::memcpy(area.data(), data, std::min(size, area.size()));
    Capability received(area.data());
    if (Capability(received).serialize() != received.serialize())
        std::abort();

    // Every item reader on its own over the same bytes.
    const std::vector<unsigned char> bytes(data, data + size);
    (void)CapClientIdentifier(bytes).serialize();
    (void)CapIMFirmwareVersion(bytes).toString();
    (void)CapPanelResolution(bytes).serialize();
    (void)CapSupportFramebufferResolution(bytes).toString();
    (void)CapSupportRectEncoding(bytes).toString();
    (void)CapSupportMovieEncoding(bytes).serialize();
    (void)CapSupportAudioEncoding(bytes).toString();
    (void)CapProjectorFunction(bytes).serialize();
    (void)CapMovieSendingFormat(bytes).toString();
    (void)CapMultiPC(bytes).serialize();
    (void)CapClientResolution(bytes).toString();
    (void)CapForwardCoordinatesviaNetwork(bytes).toString();
    (void)CapPoolData(bytes).serialize();
    (void)CapProjectorExtendedFunction(bytes).serialize();
    return 0;
}
