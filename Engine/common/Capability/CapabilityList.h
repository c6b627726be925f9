#pragma once
// The capability blocks of all projectors of one connection, answering each
// capability question for the group: a feature counts when every projector
// has it, a limit is the tightest of all, an alignment one that suits every
// projector, an encoding one that every projector decodes.
//
// The list does not own its blocks: the caller keeps every added block alive
// (and unchanged while a query runs) and deletes it. Nothing is cached; each
// answer follows the blocks' current contents. Used by one thread at a time.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Engine/common/Capability/Capability.h"

// Questions true when every block answers true (true for an empty list):
// X(list query, block query).
#define LUMORA_CAPLIST_EVERY_BLOCK(X)                                                                            \
    X(isVolm2HoxeOnly, isVolm2Hoxe)                                                                              \
    X(isSupportInterruptConnection, isSupportInterruptConnection)                                                \
    X(isSupportDynamicResolutionChange, isSupportDynamicResolutionChange)                                        \
    X(isSupportPauseAndResume, isSupportPauseAndResume)                                                          \
    X(isSupportRetryConnection, isSupportRetryConnection)                                                        \
    X(isSupportRectWithHeader, isSupportRectWithHeader)                                                          \
    X(isSupportRectWithoutHeader, isSupportRectWithoutHeader)                                                    \
    X(isRequiredSeparatedUpdateRectCommand, isRequiredSeparatedUpdateRectCommand)                                \
    X(isSupportUniDirectionalTCPConnect, isSupportUniDirectionalTCPConnect)                                      \
    X(isSupportDES, isSupportDES)                                                                                \
    X(isSupportAES, isSupportAES)                                                                                \
    X(isSupportAESZKCTR, isSupportAESZKCTR)                                                                      \
    X(isSupportStretchJPEG, isSupportStretchJPEG)                                                                \
    X(isSupportExProtocol, isSupportExProtocol)                                                                  \
    X(isSupportSPRemote, isSupportSPRemote)                                                                      \
    X(isSupportWhiteboardSharing, isSupportWhiteboardSharing)                                                    \
    X(isSupportWebRemote, isSupportWebRemote)                                                                    \
    X(isNotSupportNP, isNotSupportNP)                                                                            \
    X(isSupportDisplayKeyword, isSupportDisplayKeyword)                                                          \
    X(isSupportConnectionIdentifier, isSupportConnectionIdentifier)                                              \
    X(isSupportBiDirectionalTCPKeepAlive, isSupportBiDirectionalTCPKeepAlive)                                    \
    X(isSupportRectScanlined, isSupportRectScanlined)                                                            \
    X(isSupportInteractivePenPositionCorrection, isSupportInteractivePenPositionCorrection)                      \
    X(isSupportScreenType, isSupportScreenType)                                                                  \
    X(isSupportYConnectionExceptPanelSize, isSupportYConnectionExceptPanelSize)                                  \
    X(isSupportPicConAuth, isSupportPicConAuth)                                                                  \
    X(isSupportMultiPC, isSupportMultiPC)                                                                        \
    X(isSupportClientResolution, isSupportClientResolution)                                                      \
    X(isSupportForwardCoordinatesviaNetwork, isSupportForwardCoordinatesviaNetwork)                              \
    X(isFCNSupportTCP, isFCNSupportTCP)                                                                          \
    X(isFCNSupportUDP, isFCNSupportUDP)                                                                          \
    X(isFCNSupportRFBPlus, isFCNSupportRFBPlus)                                                                  \
    X(isFCNSupportVASK, isFCNSupportVASK)                                                                        \
    X(isFCNSupportAES, isFCNSupportAES)                                                                          \
    X(isFCNSupportDES, isFCNSupportDES)                                                                          \
    X(isFCNSupportAESZKCTR, isFCNSupportAESZKCTR)                                                                \
    X(isFCNSupportSimpleConnect, isFCNSupportSimpleConnect)                                                      \
    X(hasScomport, hasScomport)                                                                                  \
    X(isSupportHomeThumbnail, isSupportHomeThumbnail)                                                            \
    X(isSupportContentsPlay, isSupportContentsPlay)                                                              \
    X(isSupportedSecuredXcmqr, isSupportedSecuredXcmqr)                                                          \
    X(isSupportVLC, isSupportSendingModeVLC)                                                                     \
    X(isSupportVSF, isSupportSendingModeVSF)                                                                     \
    X(isSupportVideoFormatMPEG2, isSupportVideoFormatMPEG2)                                                      \
    X(isSupportVideoFormatWMV9, isSupportVideoFormatWMV9)                                                        \
    X(isSupportVideoFormatMPEG4ASP, isSupportVideoFormatMPEG4ASP)                                                \
    X(isSupportVideoFormatMPEG4AVC, isSupportVideoFormatMPEG4AVC)                                                \
    X(isSupportVideoFormatWMV8, isSupportVideoFormatWMV8)

// Questions true when some block answers true (false for an empty list).
#define LUMORA_CAPLIST_SOME_BLOCK(X)                                                                             \
    X(isVolm2HoxeIncluding, isVolm2Hoxe)                                                                         \
    X(isSupportPinCodeWithMultiPC, isSupportPinCodeWithMultiPC)

// Encodings that only the list names: X(list query, encoding word).
#define LUMORA_CAPLIST_MORE_ENCODINGS(X)                                                                         \
    X(isSupportLZOEX, capencoding::LZOEX)                                                                        \
    X(isSupportJpegEX, capencoding::JPEGEX)

// Numbers combined over the blocks (0 when nothing was collected):
// X(list query, result type, block query, Collect, Combine).
#define LUMORA_CAPLIST_NUMBERS(X)                                                                                \
    X(getMaxPlatform, unsigned short, getPlatform, All, Largest)                                                 \
    X(getMinPlatform, unsigned short, getPlatform, All, Smallest)                                                \
    X(getAlignX, unsigned short, getAlignX, NonZero, Lcm)                                                        \
    X(getAlignY, unsigned short, getAlignY, NonZero, Lcm)                                                        \
    X(getUnitWidth, unsigned short, getUnitWidth, NonZero, Lcm)                                                  \
    X(getUnitHeight, unsigned short, getUnitHeight, NonZero, Lcm)                                                \
    X(getMinWidth, unsigned short, getMinWidth, NonZero, Largest)                                                \
    X(getMinHeight, unsigned short, getMinHeight, NonZero, Largest)                                              \
    X(getMaxWidth, unsigned short, getMaxWidth, NonZero, Smallest)                                               \
    X(getMaxHeight, unsigned short, getMaxHeight, NonZero, Smallest)                                             \
    X(getThroughput, unsigned short, getThroughput, NonZero, Smallest)                                           \
    X(getAlignPic, unsigned short, getAlignPic, NonZero, Lcm)                                                    \
    X(getMpcMaxVersion, unsigned char, getMpcMaxVersion, All, Smallest)                                          \
    X(getMpcMinVersion, unsigned char, getMpcMinVersion, All, Largest)                                           \
    X(getMpcMaxUser, unsigned char, getMpcMaxUser, All, Smallest)                                                \
    X(getMpcMaxDisplay, unsigned char, getMpcMaxDisplay, All, Smallest)                                          \
    X(getMpcMaxAudio, unsigned char, getMpcMaxAudio, All, Smallest)                                              \
    X(getFCNMaxSupportVersion, unsigned char, getFCNMaxSupportVersion, All, Smallest)                            \
    X(getFCNMinSupportVersion, unsigned char, getFCNMinSupportVersion, All, Largest)                             \
    X(getFCNMaxPosX, unsigned short, getFCNMaxPosX, All, Smallest)                                               \
    X(getFCNMaxPosY, unsigned short, getFCNMaxPosY, All, Smallest)

class LUMORA_EXPORT CapabilityList {
public:
    CapabilityList() = default;
    ~CapabilityList() = default;
    CapabilityList(const CapabilityList&) = delete;
    CapabilityList& operator=(const CapabilityList&) = delete;

    // Appends a block (not null; the same block may come twice); returns the
    // number of blocks held.
    int add(Capability* block);

#define LUMORA_CAPLIST_DECLARE_QUESTION(name, blockQuery) bool name() const;
    LUMORA_CAPLIST_EVERY_BLOCK(LUMORA_CAPLIST_DECLARE_QUESTION)
    LUMORA_CAPLIST_SOME_BLOCK(LUMORA_CAPLIST_DECLARE_QUESTION)
#undef LUMORA_CAPLIST_DECLARE_QUESTION

    bool isSupportEncoding(unsigned char type, unsigned char sub) const;
    // The word's low byte is the type, its high byte the sub-type.
    bool isSupportEncoding(unsigned short word) const;
#define LUMORA_CAPLIST_DECLARE_ENCODING(name, word) \
    bool name() const { return isSupportEncoding(static_cast<unsigned short>(word)); }
    LUMORA_CAP_NAMED_ENCODINGS(LUMORA_CAPLIST_DECLARE_ENCODING)
    LUMORA_CAPLIST_MORE_ENCODINGS(LUMORA_CAPLIST_DECLARE_ENCODING)
#undef LUMORA_CAPLIST_DECLARE_ENCODING
    bool isSupportResolutionID(unsigned char id) const;
    bool isSupportSendingMode(unsigned char mode) const;
    bool isSupportVideoFormat(unsigned char format) const;

#define LUMORA_CAPLIST_DECLARE_NUMBER(name, Type, blockQuery, collect, combine) Type name() const;
    LUMORA_CAPLIST_NUMBERS(LUMORA_CAPLIST_DECLARE_NUMBER)
#undef LUMORA_CAPLIST_DECLARE_NUMBER
    // Smallest over the blocks, the colour depth passed on.
    unsigned short getDataWidth(unsigned short depth) const;
    unsigned short getDataHeight(unsigned short depth) const;
    // Smallest non-zero limit, compared as unsigned 32-bit numbers.
    uint32_t getMaxRectDataSize() const;

    // The blocks' common depth, else the fallback by the asked depth.
    unsigned short getDataBpp(unsigned short depth) const;
    bool isPcResizeRequired(unsigned short width, unsigned short height) const;
    bool isHighQualityResizeRequired(unsigned short width, unsigned short height) const;
    // The blocks' flags ORed; 0 for an empty list.
    unsigned int getDesktopOverCheckFlag(unsigned short width, unsigned short height) const;

    // Encoding words every block decodes (0xFFFF: none of the order).
#define LUMORA_CAP_DECLARE_ENCODING_CHOICE(name, rule) unsigned short name(unsigned short depth) const;
    LUMORA_CAP_ENCODING_CHOICES(LUMORA_CAP_DECLARE_ENCODING_CHOICE)
#undef LUMORA_CAP_DECLARE_ENCODING_CHOICE

    // The entry of the first block that supports the format (owned by that
    // block), or null.
    const MovieSendingFormatInfo* getMovieSendingFormatInfo(unsigned char format) const;
#define LUMORA_CAPLIST_DECLARE_MOVIE_FORMAT(getter, bit) \
    const MovieSendingFormatInfo* getter() const { return getMovieSendingFormatInfo(bit); }
    LUMORA_CAP_MOVIE_FORMAT_INFOS(LUMORA_CAPLIST_DECLARE_MOVIE_FORMAT)
#undef LUMORA_CAPLIST_DECLARE_MOVIE_FORMAT
    // The first block's list (owned by that block), or null.
    const MovieSendingFormatInfoList* getMovieSendingFormatInfoList() const;
    // The client-resolution IDs every block supports, in the order of first
    // appearance, without repeats.
    CapBytes getClientResolutionIDs() const;

    std::string toString() const;
    // Null streams mean standard output.
    void print(FILE* out) const;
    void dump(FILE* out) const;

private:
    template <class Question>
    bool everyBlock(Question question) const;
    template <class Question>
    bool someBlock(Question question) const;

    std::vector<Capability*> m_blocks;
};
