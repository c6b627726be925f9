// The derived answers of capability blocks and of a list of them hold for any
// blocks a projector may send: the input is cut in two received areas, and
// every combining query runs over them without leaving the bytes or failing.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/common/Capability/CapabilityList.h"

namespace {

void askBlock(const Capability& block, unsigned short width, unsigned short height)
{
    for (unsigned short depth : {8, 16, 24, 32}) {
        (void)block.getDataBpp(depth);
        (void)block.getEncodingTRVFlat(depth);
        (void)block.getEncodingUD20Raw(depth);
    }
    (void)block.isHighQualityResizeRequired(width, height);
    (void)block.getDesktopOverCheckFlag(width, height);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t half = size / 2;
    std::vector<unsigned char> first(Capability::kAreaSize, 0), second(Capability::kAreaSize, 0);
    std::memcpy(first.data(), data, std::min(half, first.size()));
    std::memcpy(second.data(), data + half, std::min(size - half, second.size()));
    Capability a(first.data());
    Capability b(second.data());
    const unsigned short width = size >= 2 ? static_cast<unsigned short>(data[0] << 8 | data[1]) : 1024;
    const unsigned short height = size >= 4 ? static_cast<unsigned short>(data[2] << 8 | data[3]) : 768;
    askBlock(a, width, height);
    askBlock(b, width, height);

    CapabilityList list;
    list.add(&a);
    list.add(&b);
    list.add(&a);
    for (unsigned short depth : {8, 16, 24, 32}) {
        (void)list.getDataBpp(depth);
        (void)list.getEncodingTRVRaw(depth);
        (void)list.getEncodingTRVPic(depth);
        (void)list.getEncodingTRVFlat(depth);
        (void)list.getEncodingUD20Raw(depth);
    }
    (void)list.getAlignX();
    (void)list.getAlignY();
    (void)list.getUnitWidth();
    (void)list.getUnitHeight();
    (void)list.getAlignPic();
    (void)list.getMinWidth();
    (void)list.getMaxWidth();
    (void)list.getThroughput();
    (void)list.getMaxRectDataSize();
    (void)list.getMpcMaxUser();
    (void)list.getFCNMaxPosX();
    (void)list.isPcResizeRequired(width, height);
    (void)list.isHighQualityResizeRequired(width, height);
    (void)list.getDesktopOverCheckFlag(width, height);
    (void)list.getMovieSendingFormatInfoMPEG4AVC();
    // Every common ID is one that every block lists.
    for (unsigned char id : list.getClientResolutionIDs())
        if (!a.isSupportResolutionID(id) || !b.isSupportResolutionID(id))
            std::abort();
    return 0;
}
