#pragma once
// The decision rules a single capability block and a list of blocks share:
// the depth fallback, the resize decisions and the encoding preference
// orders. The caller supplies what "supported" and "older family" mean (one
// block, or every block of a list).
#include <initializer_list>

#include "Engine/common/Capability/CapEncodingItems.h"

namespace capquery {

// Platform codes below this are the older projector families.
constexpr unsigned kFirstNewerPlatform = 5;
// The data-frame side used when the panel does not fit the frame buffer.
constexpr unsigned short kFallbackDataSide = 800;
// Desktops beyond this on either side are too large to send.
constexpr unsigned short kDesktopOverCheckSide = 16384;

inline bool isOlderPlatform(unsigned platform) { return platform < kFirstNewerPlatform; }

// The picture depth sent for an asked colour depth when the projector states none.
inline unsigned short bppForDepth(unsigned short depth)
{
    switch (depth) {
    case 8:
    case 24:
    case 32: return 32;
    case 16: return 16;
    default: return 0;
    }
}

// Both sides must differ from the data frame.
inline bool isPcResizeRequired(unsigned short width, unsigned short height, unsigned short dataWidth,
                               unsigned short dataHeight)
{
    return width != dataWidth && height != dataHeight;
}

inline bool isHighQualityResizeRequired(unsigned short width, unsigned short height, unsigned short dataWidth,
                                        unsigned short dataHeight, bool olderOnly)
{
    return olderOnly || (dataWidth <= 800 && dataHeight <= 600) || (dataWidth <= 600 && dataHeight <= 800) ||
           width > 1600 || height > 1600 || (width > 1200 && height > 1200);
}

// The first word of the order that `supports` accepts, or None.
template <class Supports>
unsigned short firstSupported(std::initializer_list<unsigned short> order, Supports supports)
{
    for (unsigned short word : order)
        if (supports(word))
            return word;
    return capencoding::None;
}

// Raw content, older and newer protocol generations alike: the RAWEX forms
// only for newer families.
template <class Supports>
unsigned short encodingRaw(unsigned short depth, bool older, Supports supports)
{
    using namespace capencoding;
    auto newer = [&](unsigned short word) { return !older && supports(word); };
    if (depth == 16) {
        if (supports(RAW16))
            return RAW16;
        const unsigned short rawEx = firstSupported({RAWEXALIGNED, RAWEX}, newer);
        return rawEx != None ? rawEx : firstSupported({RAW32}, supports);
    }
    if (depth == 24 || depth == 32) {
        const unsigned short rawEx = firstSupported({RAWEXALIGNED, RAWEX}, newer);
        return rawEx != None ? rawEx : firstSupported({RAW32, RAW16}, supports);
    }
    return None;
}

template <class Supports>
unsigned short encodingPic(unsigned short depth, bool older, Supports supports)
{
    using namespace capencoding;
    const unsigned short word = firstSupported({JPEGALIGNED, JPEG}, supports);
    return word != None ? word : encodingRaw(depth, older, supports);
}

template <class Supports>
unsigned short encodingFlat(unsigned short depth, bool older, Supports supports)
{
    using namespace capencoding;
    const unsigned short word = firstSupported({LZO, ZLIB, ZVQ, JPEGALIGNED, JPEG}, supports);
    return word != None ? word : encodingRaw(depth, older, supports);
}

// The newest generation: one order for every content, no family test.
template <class Supports>
unsigned short encodingUD20(Supports supports)
{
    using namespace capencoding;
    return firstSupported({RAWEXALIGNED, RAWEX, RAW32, LZO, ZLIB, ZVQ, RAW16}, supports);
}

enum class EncodingRule { Raw, Pic, Flat, UD20 };

template <class Supports>
unsigned short chooseEncoding(EncodingRule rule, unsigned short depth, bool older, Supports supports)
{
    switch (rule) {
    case EncodingRule::Raw: return encodingRaw(depth, older, supports);
    case EncodingRule::Pic: return encodingPic(depth, older, supports);
    case EncodingRule::Flat: return encodingFlat(depth, older, supports);
    case EncodingRule::UD20: return encodingUD20(supports);
    }
    return capencoding::None;
}

} // namespace capquery

// Defines the encoding choices of a class from what "older" and "supported"
// mean for it (LUMORA_CAP_ENCODING_CHOICES names them).
#define LUMORA_CAP_DEFINE_ENCODING_CHOICE(Class, name, rule, older, supports)                                  \
    unsigned short Class::name(unsigned short depth) const                                                     \
    {                                                                                                          \
        return capquery::chooseEncoding(capquery::EncodingRule::rule, depth, older, supports);                 \
    }
