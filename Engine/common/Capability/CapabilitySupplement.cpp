// Values that older projectors do not report, filled in by platform code.
#include "Engine/common/Capability/Capability.h"

namespace {

// Platforms 9 and above report everything themselves.
constexpr unsigned kLastSupplementedPlatform = 8;
// Platforms 0 to this value get a fixed panel resolution and one framebuffer entry before the
// other supplements run.
constexpr unsigned kLastOlderFamily = 4;

// One rectangle encoding, named by its type and sub-type.
struct EncodingId {
    unsigned char type;
    unsigned char sub;
};

// Every supplied rectangle encoding takes alignment 8 x 0, unit 8 x 8,
// minimum 32 x 32 and sets no other rule.
void addRectEncodings(Capability& block, std::initializer_list<EncodingId> encodings)
{
    // The same fixed geometry is added for each pair; the trailing zeros set no further rule.
    for (const EncodingId& encoding : encodings)
        block.addRectEncodingInfo(encoding.type, encoding.sub, 8, 0, 8, 8, 32, 32, 0, 0, 0, 0);
}

// Platforms 0 to 2 share one list, and 3 and 4 each extend it. Platform 6 gets only {0, 1}, and
// platforms 7 and 8 get none.
void addPlatformRectEncodings(Capability& block, unsigned platform)
{
    switch (platform) {
    case 0:
    case 1:
    case 2: addRectEncodings(block, {{0, 0}, {0, 1}, {6, 0}, {7, 9}}); break;
    case 3: addRectEncodings(block, {{0, 0}, {0, 1}, {6, 0}, {7, 9}, {7, 12}}); break;
    case 4:
        addRectEncodings(block, {{0, 0}, {0, 1}, {6, 0}, {7, 9}, {7, 12}, {7, 13}, {7, 15}, {7, 14}});
        break;
    case 5: addRectEncodings(block, {{0, 0}, {0, 1}}); break;
    case 6: addRectEncodings(block, {{0, 1}}); break;
    default: break;
    }
}

// Projector-function flags of platforms 0 to 6: 1 set, 0 cleared, -1 left.
constexpr int kFunctionPlatforms = 7;
// One projector-function setter, with its value for each platform from 0 to 6, indexed by platform
// number.
struct FunctionFlagRow {
    void (CapProjectorFunction::*set)(bool);
    signed char value[kFunctionPlatforms];
};
const FunctionFlagRow kFunctionFlags[] = {
    {&CapProjectorFunction::setSupportInterruputConnection, {1, 1, 1, 1, 1, 1, 1}},
    {&CapProjectorFunction::setSupportDynamicResolutionChange, {0, 0, 0, 0, 1, 1, 1}},
    {&CapProjectorFunction::setSupportPauseAndResume, {0, 0, 0, 0, 0, 0, 0}},
    {&CapProjectorFunction::setSupportRetryConnection, {0, 0, 0, 0, 0, -1, 0}},
    // Platform 5 takes the rectangle form from its audio item (below).
    {&CapProjectorFunction::setSupportRectWithHeader, {1, 1, 1, 1, 1, -1, 1}},
    {&CapProjectorFunction::setSupportRectWithoutHeader, {0, 0, 0, 0, 0, -1, 0}},
    {&CapProjectorFunction::setSupportDES, {1, 1, 1, 1, 1, 1, 0}},
    {&CapProjectorFunction::setSupportAES, {0, 0, 0, 1, 1, 1, 0}},
    {&CapProjectorFunction::setSupportAESZKCTR, {0, 0, 0, 0, 0, 0, 0}},
    {&CapProjectorFunction::setSupportStretchJPEG, {0, 0, 0, 1, 1, 0, 1}},
    {&CapProjectorFunction::setSupportExProtocol, {0, 0, 0, 0, 1, 0, 0}},
    {&CapProjectorFunction::setSupportSPRemote, {0, 0, 0, 0, 0, 0, 0}},
    {&CapProjectorFunction::setSupportWhiteboardSharing, {0, 0, 0, 0, 0, 0, 0}},
    {&CapProjectorFunction::setSupportWebRemote, {0, 0, 0, 0, 0, 0, 0}},
    {&CapProjectorFunction::setNotSupportNP, {0, 0, 0, 0, 0, 0, 0}},
    {&CapProjectorFunction::setSupportDisplayKeyword, {0, 0, 0, 0, 0, 0, 0}},
    {&CapProjectorFunction::setSupportConnectionIdentifier, {0, 0, 0, 0, 0, 0, 0}},
};
constexpr unsigned kRectFormFromAudioPlatform = 5;

// Platforms 7 and 8 return here, so they keep their reported function flags, extended flags and
// rectangle-size limit.
void supplementFunctionFlags(Capability& block, unsigned platform)
{
    if (platform >= kFunctionPlatforms)
        return;
    if (auto* function = block.getItem<CapProjectorFunction>()) {
        // A value of -1 leaves the flag as the projector reported it; otherwise only 1 sets it.
        for (const FunctionFlagRow& row : kFunctionFlags)
            if (row.value[platform] >= 0)
                (function->*row.set)(row.value[platform] == 1);
        // Platform 5 picks the rectangle form from audio sending. With audio sending on, it takes
        // the form without header; with no audio item or audio sending off, it takes the form with
        // header. Exactly one form is set.
        if (platform == kRectFormFromAudioPlatform) {
            const auto* audio = block.getItem<CapSupportAudioEncoding>();
            const bool sendsAudio = audio && audio->isSupportAudioSending();
            function->setSupportRectWithHeader(!sendsAudio);
            function->setSupportRectWithoutHeader(sendsAudio);
        }
        // A zero limit is skipped by the group's smallest-non-zero rule, so such a block adds no
        // rectangle-size limit.
        function->setMaxRectDataSize(0);
    }
    // The extended flags are cleared only for platforms 0 to 6, because the early return comes
    // before them.
    if (auto* extended = block.getItem<CapProjectorExtendedFunction>()) {
        extended->setHasScomport(false);
        extended->setSupportHomeThumbnail(false);
        extended->setSupportProjectorlogs(false);
    }
}

// Only platforms 4 and 5 get default formats, and only when no formats were reported, so a
// reported list is never replaced.
void supplementMovieSendingFormats(Capability& block, unsigned platform)
{
    auto* formats = block.getItem<CapMovieSendingFormat>();
    if ((platform != 4 && platform != 5) || !formats)
        return;
    const auto* list = formats->getMovieSendingFormatInfoList();
    if (list && !list->empty())
        return;
    // Platform 4 gets one default entry; platform 5 gets that entry plus four more.
    formats->setSendingMode(1);
    block.addMovieSendingFormatInfo(1, 0, 3, 0, 720, 576, 80, 30, 1, 0);
    if (platform == 5) {
        block.addMovieSendingFormatInfo(2, 0, 16, 0, 720, 576, 20, 30, 1, 0);
        block.addMovieSendingFormatInfo(16, 0, 16, 0, 720, 576, 20, 30, 1, 0);
        block.addMovieSendingFormatInfo(4, 0, 8, 0, 720, 576, 50, 30, 1, 0);
        block.addMovieSendingFormatInfo(8, 0, 8, 0, 720, 576, 50, 30, 1, 0);
    }
}

// Platform 8 keeps its multi-PC flags, while platforms up to 7 have them cleared.
void supplementSessionItems(Capability& block, unsigned platform)
{
    if (auto* multiPC = block.getItem<CapMultiPC>(); multiPC && platform <= 7) {
        multiPC->setSupportMultiPC(false);
        multiPC->setSupportModeratorWithMultiPC(false);
    }
    if (auto* function = block.getItem<CapProjectorFunction>()) {
        // The separated update-rect command is required only on platform 7 and cleared on every
        // other supplemented platform.
        function->setRequiredSeparatedUpdateRectCommand(platform == 7);
        function->setSupportUniDirectionalTCPConnect(false);
        function->setSupportBiDirectionalTCPKeepAlive(false);
        function->setSupportScreenType(false);
        function->setSupportRWDInterruptConnectionToNP(false);
        function->setSupportYConnectionExceptPanelSize(false);
    }
    // All network pen-forwarding support, versions and maximum positions are zeroed, so the group
    // limits that take every block get 0 from such a block.
    if (auto* pen = block.getItem<CapForwardCoordinatesviaNetwork>()) {
        pen->setSupportForwardCoordinatesviaNetwork(false);
        pen->setFCNSupportTCP(false);
        pen->setFCNSupportUDP(false);
        pen->setFCNSupportRFBPlus(false);
        pen->setFCNSupportVASK(false);
        pen->setFCNSupportAES(false);
        pen->setFCNSupportDES(false);
        pen->setFCNSupportSimpleConnect(false);
        pen->setFCNSupportAESZKCTR(false);
        pen->setFCNSupportInfo2(0);
        pen->setFCNMaxSupportVersion(0);
        pen->setFCNMinSupportVersion(0);
        pen->setFCNMaxPosX(0);
        pen->setFCNMaxPosY(0);
    }
    // Pool data is turned off and its surface count and size are zeroed.
    if (auto* pool = block.getItem<CapPoolData>()) {
        pool->setSupportPoolData(false);
        pool->setNumSurfaceOfPool(0);
        pool->setSizeSurfaceOfPool(0);
    }
}

} // namespace

void Capability::supplement()
{
    // The flag is set before any work, so a second call does nothing, even when the first one
    // returned early.
    if (m_supplemented)
        return;
    m_supplemented = true;
    const auto* identifier = getItem<CapClientIdentifier>();
    // Without an identifier the platform becomes the null type. Whether anything is then
    // supplemented depends on how that value compares with 8.
    const unsigned platform = identifier ? identifier->getPlatform() : CapBase::kNullType;
    // Platforms above 8 return with the block unchanged.
    if (platform > kLastSupplementedPlatform)
        return;

    if (platform <= kLastOlderFamily) {
        if (auto* panel = getItem<CapPanelResolution>())
            panel->setPanelResolution(1024, 768);
        // Platform 0 gets a 1280 x 1024 framebuffer and platforms 1 to 4 get 1600 x 1200, all on a
        // 1024 x 768 panel.
        if (platform == 0)
            addFramebufferResolutionInfo(2, 1280, 1024);
        else
            addFramebufferResolutionInfo(2, 1600, 1200);
    }
    addPlatformRectEncodings(*this, platform);
    if (platform == 4)
        if (auto* movie = getItem<CapSupportMovieEncoding>())
            movie->setFunctionSupportFlagAndSupportedEncoding(1, 1);
    // Each helper checks the platform itself, so these calls run for every platform from 0 to 8.
    supplementFunctionFlags(*this, platform);
    supplementMovieSendingFormats(*this, platform);
    supplementSessionItems(*this, platform);
}
