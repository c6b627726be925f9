// Capability block queries that take arguments or derive from several items.
#include "Engine/common/Capability/CapQueryRules.h"
#include "Engine/common/Capability/Capability.h"

// Each setter here forwards to the matching item only when the block holds one; a block without
// that item ignores the call and reports nothing back.
void Capability::setPlatformAndVariation(unsigned char platform, unsigned char variation)
{
    if (auto* identifier = getItem<CapClientIdentifier>())
        identifier->setPlatformAndVariation(platform, variation);
}

void Capability::setVersionChar(int index, unsigned char character)
{
    if (auto* firmware = getItem<CapIMFirmwareVersion>())
        firmware->setVersionChar(index, character);
}

void Capability::setPanelResolution(unsigned short width, unsigned short height)
{
    if (auto* panel = getItem<CapPanelResolution>())
        panel->setPanelResolution(width, height);
}

// The list stays owned by the item; null means the block has no framebuffer-resolution item.
FramebufferResolutionInfoList* Capability::getFramebufferResolutionInfoList() const
{
    auto* item = getItem<CapSupportFramebufferResolution>();
    return item ? item->getFramebufferResolutionInfoList() : nullptr;
}

// The list moves into the item. When the block has no such item, the parameter still owns the list
// and frees it as the function returns.
void Capability::setFramebufferResolutionInfoList(std::unique_ptr<FramebufferResolutionInfoList> list)
{
    if (auto* item = getItem<CapSupportFramebufferResolution>())
        item->setFramebufferResolutionInfoList(std::move(list));
}

RectEncodingInfoList* Capability::getSupportRectEncodingInfoList() const
{
    auto* item = getItem<CapSupportRectEncoding>();
    return item ? item->getSupportRectEncodingInfoList() : nullptr;
}

void Capability::setSupportRectEncodingInfoList(std::unique_ptr<RectEncodingInfoList> list)
{
    if (auto* item = getItem<CapSupportRectEncoding>())
        item->setSupportRectEncodingInfoList(std::move(list));
}

// Like the other setters, this does nothing when the block has no movie-encoding item.
void Capability::setSupportMovieEncodingFunctionSupportFlagAndSupportedEncoding(unsigned char flag,
                                                                               unsigned char encoding)
{
    if (auto* movie = getItem<CapSupportMovieEncoding>())
        movie->setFunctionSupportFlagAndSupportedEncoding(flag, encoding);
}

const MovieSendingFormatInfoList* Capability::getMovieSendingFormatInfoList() const
{
    const auto* item = getItem<CapMovieSendingFormat>();
    return item ? item->getMovieSendingFormatInfoList() : nullptr;
}

void Capability::setSupportResolutionID(unsigned char id, bool on)
{
    if (auto* resolutions = getItem<CapClientResolution>())
        resolutions->setSupportResolutionID(id, on);
}

// ---------------------------------------------------------------------------
// Derived answers

bool Capability::isVolm2Hoxe() const { return capquery::isOlderPlatform(getPlatform()); }

// Returns null both when the list is absent and when it is empty, so callers need one check. The
// returned entry stays owned by the list.
const FramebufferResolutionInfo* Capability::firstFramebuffer() const
{
    const FramebufferResolutionInfoList* list = getFramebufferResolutionInfoList();
    return list && !list->empty() ? list->front().get() : nullptr;
}

// The depth argument is ignored. The panel width is the data width on an older platform, or when
// the first framebuffer's maximum width equals it. For example, on a newer platform with panel
// 1024 and framebuffer maximum 1600, the fallback side is returned.
unsigned short Capability::getDataWidth(unsigned short) const
{
    const unsigned short panel = getPanelWidth();
    const FramebufferResolutionInfo* framebuffer = firstFramebuffer();
    if (isVolm2Hoxe() || (framebuffer && framebuffer->getMaxWidth() == panel))
        return panel;
    return capquery::kFallbackDataSide;
}

// Height is decided on its own, so a block can report the panel width together with the fallback
// height.
unsigned short Capability::getDataHeight(unsigned short) const
{
    const unsigned short panel = getPanelHeight();
    const FramebufferResolutionInfo* framebuffer = firstFramebuffer();
    if (isVolm2Hoxe() || (framebuffer && framebuffer->getMaxHeight() == panel))
        return panel;
    return capquery::kFallbackDataSide;
}

// Unlike the data sides, an older platform always takes the depth-based fallback. The
// framebuffer's colour-space depth is used only when both of its maximum sides match the panel.
unsigned short Capability::getDataBpp(unsigned short depth) const
{
    const FramebufferResolutionInfo* framebuffer = firstFramebuffer();
    if (!isVolm2Hoxe() && framebuffer && framebuffer->getMaxWidth() == getPanelWidth() &&
        framebuffer->getMaxHeight() == getPanelHeight())
        return static_cast<unsigned short>(framebuffer->getColorspaceBpp());
    return capquery::bppForDepth(depth);
}

// The requested size is compared with this block's data size by the shared rule. That size comes
// from the panel or from the fallback side.
bool Capability::isPcResizeRequired(unsigned short width, unsigned short height) const
{
    return capquery::isPcResizeRequired(width, height, getDataWidth(width), getDataHeight(height));
}

// The older-platform flag goes to the shared rule together with the sizes.
bool Capability::isHighQualityResizeRequired(unsigned short width, unsigned short height) const
{
    return capquery::isHighQualityResizeRequired(width, height, getDataWidth(width), getDataHeight(height),
                                                 isVolm2Hoxe());
}

// Both limits are the same constant and do not depend on anything the block reports.
unsigned short Capability::getDesktopOverCheckWidth() const { return capquery::kDesktopOverCheckSide; }

unsigned short Capability::getDesktopOverCheckHeight() const { return capquery::kDesktopOverCheckSide; }

// The test is strictly greater, so a width equal to the limit is not flagged.
bool Capability::isDesktopOverCheckWidth(unsigned short width) const { return width > getDesktopOverCheckWidth(); }

bool Capability::isDesktopOverCheckHeight(unsigned short height) const
{
    return height > getDesktopOverCheckHeight();
}

// Yields 1 when either side is over its limit and 0 otherwise. The list ORs these values over its
// blocks.
unsigned int Capability::getDesktopOverCheckFlag(unsigned short width, unsigned short height) const
{
    return isDesktopOverCheckWidth(width) || isDesktopOverCheckHeight(height) ? 1 : 0;
}

namespace {

// The lambda holds a reference to the block, so it must not outlive that block. Here it is used
// only inside each choice's body.
auto supportedBy(const Capability& block)
{
    return [&block](unsigned short word) { return block.isSupportEncoding(word); };
}

} // namespace

// Every encoding choice is built by the shared macro from this block's older-platform flag and its
// own encoding test.
#define LUMORA_CAP_BLOCK_ENCODING_CHOICE(name, rule) \
    LUMORA_CAP_DEFINE_ENCODING_CHOICE(Capability, name, rule, isVolm2Hoxe(), supportedBy(*this))
LUMORA_CAP_ENCODING_CHOICES(LUMORA_CAP_BLOCK_ENCODING_CHOICE)
#undef LUMORA_CAP_BLOCK_ENCODING_CHOICE
