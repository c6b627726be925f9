#pragma once
// The forwarding accessors of a capability block, one table per shape. Each
// row names the item class, the block operation and the item operation it
// forwards to; Capability expands the tables into its members.

// Getters: X(item class, result type, block getter, item call).
#define LUMORA_CAP_GETTERS(X)                                                                                    \
    X(CapClientIdentifier, unsigned char, getPlatform, getPlatform())                                            \
    X(CapClientIdentifier, unsigned char, getVariation, getVariation())                                          \
    X(CapClientIdentifier, unsigned char, getClientIdentifierReserved1, getReserved1())                          \
    X(CapClientIdentifier, unsigned char, getClientIdentifierReserved2, getReserved2())                          \
    X(CapIMFirmwareVersion, std::string, getVersionString, getVersionString())                                   \
    X(CapIMFirmwareVersion, unsigned char, getIMFirmwareVersionReserved1, getReserved1())                        \
    X(CapIMFirmwareVersion, unsigned char, getIMFirmwareVersionReserved2, getReserved2())                        \
    X(CapPanelResolution, unsigned short, getPanelWidth, getPanelWidth())                                        \
    X(CapPanelResolution, unsigned short, getPanelHeight, getPanelHeight())                                      \
    X(CapSupportRectEncoding, unsigned short, getAlignX, getAlignX())                                            \
    X(CapSupportRectEncoding, unsigned short, getAlignY, getAlignY())                                            \
    X(CapSupportRectEncoding, unsigned short, getUnitWidth, getUnitWidth())                                      \
    X(CapSupportRectEncoding, unsigned short, getUnitHeight, getUnitHeight())                                    \
    X(CapSupportRectEncoding, unsigned short, getMinWidth, getMinWidth())                                        \
    X(CapSupportRectEncoding, unsigned short, getMinHeight, getMinHeight())                                      \
    X(CapSupportRectEncoding, unsigned short, getMaxWidth, getMaxWidth())                                        \
    X(CapSupportRectEncoding, unsigned short, getMaxHeight, getMaxHeight())                                      \
    X(CapSupportRectEncoding, unsigned short, getThroughput, getThroughput())                                    \
    X(CapSupportRectEncoding, unsigned short, getAlignPic, getAlignPic())                                        \
    X(CapSupportMovieEncoding, unsigned char, getSupportMovieEncodingFunctionSupportFlag, getFunctionSupportFlag()) \
    X(CapSupportMovieEncoding, unsigned char, getSupportMovieEncodingSupportedEncoding, getSupportedEncoding())  \
    X(CapSupportMovieEncoding, unsigned char, getSupportMovieEncodingReserved1, getReserved1())                  \
    X(CapSupportMovieEncoding, unsigned char, getSupportMovieEncodingReserved2, getReserved2())                  \
    X(CapSupportMovieEncoding, bool, isSupportMovieMPEG20, isSupportMPEG20())                                    \
    X(CapSupportMovieEncoding, bool, isSupportMovieWMV90, isSupportWMV90())                                      \
    X(CapSupportMovieEncoding, bool, isSupportMovieMPEG4ASP, isSupportMPEG4ASP())                                \
    X(CapSupportMovieEncoding, bool, isSupportMovieMPEG4AVC, isSupportMPEG4AVC())                                \
    X(CapSupportAudioEncoding, unsigned char, getSupportAudioEncodingFunctionSupportFlag, getFunctionSupportFlag()) \
    X(CapSupportAudioEncoding, unsigned char, getSupportAudioEncodingReserved1, getReserved1())                  \
    X(CapSupportAudioEncoding, unsigned char, getSupportAudioEncodingSupportRAW, getSupport(1))                  \
    X(CapSupportAudioEncoding, unsigned char, getSupportAudioEncodingSubformatRAW, getSubformat(1))              \
    X(CapSupportAudioEncoding, unsigned char, getSupportAudioEncodingSupportRAWEX, getSupport(2))                \
    X(CapSupportAudioEncoding, unsigned char, getSupportAudioEncodingSubformatRAWEX, getSubformat(2))            \
    X(CapSupportAudioEncoding, bool, isSupportAudioRAW, isSupportType(1))                                        \
    X(CapSupportAudioEncoding, bool, isSupportAudioRAWEX, isSupportType(2))                                      \
    X(CapSupportAudioEncoding, int, getAudioRAW_Frequency, Frequency(1))                                         \
    X(CapSupportAudioEncoding, int, getAudioRAW_Quantize, Quantize(1))                                           \
    X(CapSupportAudioEncoding, int, getAudioRAW_Channel, Channel(1))                                             \
    X(CapProjectorFunction, unsigned char, getSupportSpecialConnection, getSupportSpecialConnection())           \
    X(CapProjectorFunction, unsigned char, getSupportEncryption, getSupportEncryption())                         \
    X(CapProjectorFunction, unsigned char, getSupportSpecialRectEncoding, getSupportSpecialRectEncoding())       \
    X(CapProjectorFunction, unsigned char, getSupportSpecialConnectionExtra, getSupportSpecialConnectionExtra()) \
    X(CapProjectorFunction, unsigned int, getMaxRectDataSize, getMaxRectDataSize())                              \
    X(CapMovieSendingFormat, bool, isSupportSendingModeVLC, isSupportSendingMode(1))                             \
    X(CapMovieSendingFormat, bool, isSupportSendingModeVSF, isSupportSendingMode(2))                             \
    X(CapMovieSendingFormat, bool, isSupportVideoFormatMPEG2, isSupportVideoFormat(1))                           \
    X(CapMovieSendingFormat, bool, isSupportVideoFormatWMV9, isSupportVideoFormat(2))                            \
    X(CapMovieSendingFormat, bool, isSupportVideoFormatMPEG4ASP, isSupportVideoFormat(4))                        \
    X(CapMovieSendingFormat, bool, isSupportVideoFormatMPEG4AVC, isSupportVideoFormat(8))                        \
    X(CapMovieSendingFormat, bool, isSupportVideoFormatWMV8, isSupportVideoFormat(16))                           \
    X(CapMultiPC, unsigned char, getMpcFunctionSupportFlag, getFunctionSupportFlag())                            \
    X(CapMultiPC, unsigned char, getMpcMaxVersion, getMaxVersion())                                              \
    X(CapMultiPC, unsigned char, getMpcMinVersion, getMinVersion())                                              \
    X(CapMultiPC, unsigned char, getMpcMaxUser, getMaxUser())                                                    \
    X(CapMultiPC, unsigned char, getMpcMaxDisplay, getMaxDisplay())                                              \
    X(CapMultiPC, unsigned char, getMpcMaxAudio, getMaxAudio())                                                  \
    X(CapMultiPC, unsigned char, getMpcReserved1, getReserved1())                                                \
    X(CapMultiPC, unsigned char, getMpcReserved2, getReserved2())                                                \
    X(CapMultiPC, unsigned char, getMpcReserved3, getReserved3())                                                \
    X(CapMultiPC, unsigned char, getMpcReserved4, getReserved4())                                                \
    X(CapClientResolution, unsigned char, getClientResolutionFunctionSupportFlag, getFunctionSupportFlag())       \
    X(CapClientResolution, unsigned char, getClientResolutionReserved1, getReserved1())                          \
    X(CapClientResolution, unsigned char, getClientResolutionReserved2, getReserved2())                          \
    X(CapClientResolution, CapBytes, getClientResolutionIDs, getResolutionIDs())                                 \
    X(CapForwardCoordinatesviaNetwork, unsigned char, getFCNSupportInfo1, getFCNSupportInfo1())                  \
    X(CapForwardCoordinatesviaNetwork, unsigned char, getFCNSupportInfo2, getFCNSupportInfo2())                  \
    X(CapForwardCoordinatesviaNetwork, unsigned char, getFCNMaxSupportVersion, getFCNMaxSupportVersion())        \
    X(CapForwardCoordinatesviaNetwork, unsigned char, getFCNMinSupportVersion, getFCNMinSupportVersion())        \
    X(CapForwardCoordinatesviaNetwork, unsigned short, getFCNMaxPosX, getFCNMaxPosX())                           \
    X(CapForwardCoordinatesviaNetwork, unsigned short, getFCNMaxPosY, getFCNMaxPosY())                           \
    X(CapPoolData, unsigned char, getPoolDataSupportFlag, getPoolDataSupportFlag())                              \
    X(CapPoolData, unsigned char, getNumSurfaceOfPool, getNumSurfaceOfPool())                                    \
    X(CapPoolData, uint64_t, getSizeSurfaceOfPool, getSizeSurfaceOfPool())                                       \
    X(CapPoolData, uint64_t, getReserved, getReserved())                                                         \
    X(CapProjectorExtendedFunction, unsigned char, getExtendedFunctionCapability, getExtendedFunctionCapability())

// Setters: X(item class, value type, block setter, item setter).
#define LUMORA_CAP_SETTERS(X)                                                                                    \
    X(CapClientIdentifier, unsigned char, setPlatform, setPlatform)                                              \
    X(CapClientIdentifier, unsigned char, setVariation, setVariation)                                            \
    X(CapClientIdentifier, unsigned char, setClientIdentifierReserved1, setReserved1)                            \
    X(CapClientIdentifier, unsigned char, setClientIdentifierReserved2, setReserved2)                            \
    X(CapIMFirmwareVersion, const std::string&, setVersionString, setVersionString)                              \
    X(CapIMFirmwareVersion, unsigned char, setIMFirmwareVersionReserved1, setReserved1)                          \
    X(CapIMFirmwareVersion, unsigned char, setIMFirmwareVersionReserved2, setReserved2)                          \
    X(CapPanelResolution, unsigned short, setPanelWidth, setPanelWidth)                                          \
    X(CapPanelResolution, unsigned short, setPanelHeight, setPanelHeight)                                        \
    X(CapPanelResolution, unsigned char, setPanelResolutionReserved1, setReserved1)                              \
    X(CapPanelResolution, unsigned char, setPanelResolutionReserved2, setReserved2)                              \
    X(CapSupportMovieEncoding, unsigned char, setSupportMovieEncodingFunctionSupportFlag, setFunctionSupportFlag) \
    X(CapSupportMovieEncoding, unsigned char, setSupportMovieEncodingSupportedEncoding, setSupportedEncoding)    \
    X(CapSupportMovieEncoding, unsigned char, setSupportMovieEncodingReserved1, setReserved1)                    \
    X(CapSupportMovieEncoding, unsigned char, setSupportMovieEncodingReserved2, setReserved2)                    \
    X(CapSupportMovieEncoding, bool, setSupportMPEG20, setSupportMPEG20)                                         \
    X(CapSupportMovieEncoding, bool, setSupportWMV90, setSupportWMV90)                                           \
    X(CapSupportMovieEncoding, bool, setSupportMPEG4ASP, setSupportMPEG4ASP)                                     \
    X(CapSupportMovieEncoding, bool, setSupportMPEG4AVC, setSupportMPEG4AVC)                                     \
    X(CapSupportAudioEncoding, unsigned char, setSupportAudioEncodingFunctionSupportFlag, setFunctionSupportFlag) \
    X(CapSupportAudioEncoding, unsigned char, setSupportAudioEncodingReserved1, setReserved1)                    \
    X(CapProjectorFunction, unsigned char, setSupportSpecialConnection, setSupportSpecialConnection)             \
    X(CapProjectorFunction, unsigned char, setSupportEncryption, setSupportEncryption)                           \
    X(CapProjectorFunction, unsigned char, setSupportSpecialRectEncoding, setSupportSpecialRectEncoding)         \
    X(CapProjectorFunction, unsigned char, setSupportSpecialConnectionExtra, setSupportSpecialConnectionExtra)   \
    X(CapProjectorFunction, unsigned int, setMaxRectDataSize, setMaxRectDataSize)                                \
    X(CapMovieSendingFormat, unsigned char, setSendingMode, setSendingMode)                                      \
    X(CapMultiPC, unsigned char, setMpcFunctionSupportFlag, setFunctionSupportFlag)                              \
    X(CapMultiPC, unsigned char, setMpcMaxVersion, setMaxVersion)                                                \
    X(CapMultiPC, unsigned char, setMpcMinVersion, setMinVersion)                                                \
    X(CapMultiPC, unsigned char, setMpcMaxUser, setMaxUser)                                                      \
    X(CapMultiPC, unsigned char, setMpcMaxDisplay, setMaxDisplay)                                                \
    X(CapMultiPC, unsigned char, setMpcMaxAudio, setMaxAudio)                                                    \
    X(CapMultiPC, unsigned char, setMpcReserved1, setReserved1)                                                  \
    X(CapMultiPC, unsigned char, setMpcReserved2, setReserved2)                                                  \
    X(CapMultiPC, unsigned char, setMpcReserved3, setReserved3)                                                  \
    X(CapMultiPC, unsigned char, setMpcReserved4, setReserved4)                                                  \
    X(CapClientResolution, unsigned char, setClientResolutionFunctionSupportFlag, setFunctionSupportFlag)        \
    X(CapClientResolution, unsigned char, setClientResolutionReserved1, setReserved1)                            \
    X(CapClientResolution, unsigned char, setClientResolutionReserved2, setReserved2)                            \
    X(CapClientResolution, const CapBytes&, setClientResolutionIDs, setResolutionIDs)                            \
    X(CapForwardCoordinatesviaNetwork, unsigned char, setFCNSupportInfo1, setFCNSupportInfo1)                    \
    X(CapForwardCoordinatesviaNetwork, unsigned char, setFCNSupportInfo2, setFCNSupportInfo2)                    \
    X(CapForwardCoordinatesviaNetwork, unsigned char, setFCNMaxSupportVersion, setFCNMaxSupportVersion)          \
    X(CapForwardCoordinatesviaNetwork, unsigned char, setFCNMinSupportVersion, setFCNMinSupportVersion)          \
    X(CapForwardCoordinatesviaNetwork, unsigned short, setFCNMaxPosX, setFCNMaxPosX)                             \
    X(CapForwardCoordinatesviaNetwork, unsigned short, setFCNMaxPosY, setFCNMaxPosY)                             \
    X(CapPoolData, unsigned char, setPoolDataSupportFlag, setPoolDataSupportFlag)                                \
    X(CapPoolData, unsigned char, setNumSurfaceOfPool, setNumSurfaceOfPool)                                      \
    X(CapPoolData, uint64_t, setSizeSurfaceOfPool, setSizeSurfaceOfPool)                                         \
    X(CapPoolData, uint64_t, setReserved, setReserved)                                                           \
    X(CapProjectorExtendedFunction, unsigned char, setExtendedFunctionCapability, setExtendedFunctionCapability)

// Flags whose test and setter keep the item's names: X(item class, test, setter).
#define LUMORA_CAP_FLAGS(X)                                                                                      \
    X(CapSupportMovieEncoding, isSupportMovieSending, setSupportMovieSending)                                    \
    X(CapSupportAudioEncoding, isSupportAudioSending, setSupportAudioSending)                                    \
    X(CapProjectorFunction, isSupportInterruptConnection, setSupportInterruputConnection)                        \
    X(CapProjectorFunction, isSupportDynamicResolutionChange, setSupportDynamicResolutionChange)                 \
    X(CapProjectorFunction, isSupportPauseAndResume, setSupportPauseAndResume)                                   \
    X(CapProjectorFunction, isSupportRetryConnection, setSupportRetryConnection)                                 \
    X(CapProjectorFunction, isSupportRectWithHeader, setSupportRectWithHeader)                                   \
    X(CapProjectorFunction, isSupportRectWithoutHeader, setSupportRectWithoutHeader)                             \
    X(CapProjectorFunction, isRequiredSeparatedUpdateRectCommand, setRequiredSeparatedUpdateRectCommand)         \
    X(CapProjectorFunction, isSupportUniDirectionalTCPConnect, setSupportUniDirectionalTCPConnect)               \
    X(CapProjectorFunction, isSupportDES, setSupportDES)                                                         \
    X(CapProjectorFunction, isSupportAES, setSupportAES)                                                         \
    X(CapProjectorFunction, isSupportAESZKCTR, setSupportAESZKCTR)                                               \
    X(CapProjectorFunction, isSupportStretchJPEG, setSupportStretchJPEG)                                         \
    X(CapProjectorFunction, isSupportExProtocol, setSupportExProtocol)                                           \
    X(CapProjectorFunction, isSupportSPRemote, setSupportSPRemote)                                               \
    X(CapProjectorFunction, isSupportWhiteboardSharing, setSupportWhiteboardSharing)                             \
    X(CapProjectorFunction, isSupportWebRemote, setSupportWebRemote)                                             \
    X(CapProjectorFunction, isNotSupportNP, setNotSupportNP)                                                     \
    X(CapProjectorFunction, isSupportDisplayKeyword, setSupportDisplayKeyword)                                   \
    X(CapProjectorFunction, isSupportConnectionIdentifier, setSupportConnectionIdentifier)                       \
    X(CapProjectorFunction, isSupportBiDirectionalTCPKeepAlive, setSupportBiDirectionalTCPKeepAlive)             \
    X(CapProjectorFunction, isSupportRectScanlined, setSupportRectScanlined)                                     \
    X(CapProjectorFunction, isSupportInteractivePenPositionCorrection, setSupportInteractivePenPositionCorrection) \
    X(CapProjectorFunction, isSupportScreenType, setSupportScreenType)                                           \
    X(CapProjectorFunction, isSupportRWDInterruptConnectionToNP, setSupportRWDInterruptConnectionToNP)           \
    X(CapProjectorFunction, isSupportYConnectionExceptPanelSize, setSupportYConnectionExceptPanelSize)           \
    X(CapProjectorFunction, isSupportQRConnect, setSupportQRConnect)                                             \
    X(CapProjectorFunction, isSupportPicConAuth, setSupportPicConAuth)                                           \
    X(CapMultiPC, isSupportMultiPC, setSupportMultiPC)                                                           \
    X(CapMultiPC, isSupportModeratorWithMultiPC, setSupportModeratorWithMultiPC)                                 \
    X(CapMultiPC, isSupportThumbnailWithMultiPC, setSupportThumbnailWithMultiPC)                                 \
    X(CapMultiPC, isSupportDeliverWithMultiPC, setSupportDeliverWithMultiPC)                                     \
    X(CapMultiPC, isSupportFCNWithMultiPC, setSupportFCNWithMultiPC)                                             \
    X(CapMultiPC, isSupportPinCodeWithMultiPC, setSupportPinCodeWithMultiPC)                                     \
    X(CapClientResolution, isSupportClientResolution, setSupportClientResolution)                                \
    X(CapForwardCoordinatesviaNetwork, isSupportForwardCoordinatesviaNetwork, setSupportForwardCoordinatesviaNetwork) \
    X(CapForwardCoordinatesviaNetwork, isFCNSupportTCP, setFCNSupportTCP)                                        \
    X(CapForwardCoordinatesviaNetwork, isFCNSupportUDP, setFCNSupportUDP)                                        \
    X(CapForwardCoordinatesviaNetwork, isFCNSupportRFBPlus, setFCNSupportRFBPlus)                                \
    X(CapForwardCoordinatesviaNetwork, isFCNSupportVASK, setFCNSupportVASK)                                      \
    X(CapForwardCoordinatesviaNetwork, isFCNSupportAES, setFCNSupportAES)                                        \
    X(CapForwardCoordinatesviaNetwork, isFCNSupportDES, setFCNSupportDES)                                        \
    X(CapForwardCoordinatesviaNetwork, isFCNSupportSimpleConnect, setFCNSupportSimpleConnect)                    \
    X(CapForwardCoordinatesviaNetwork, isFCNSupportAESZKCTR, setFCNSupportAESZKCTR)                              \
    X(CapPoolData, isSupportPoolData, setSupportPoolData)                                                        \
    X(CapProjectorExtendedFunction, hasScomport, setHasScomport)                                                 \
    X(CapProjectorExtendedFunction, isSupportHomeThumbnail, setSupportHomeThumbnail)                             \
    X(CapProjectorExtendedFunction, isSupportContentsPlay, setSupportContentsPlay)                               \
    X(CapProjectorExtendedFunction, isSupportProjectorlogs, setSupportProjectorlogs)                             \
    X(CapProjectorExtendedFunction, isSupportedSecuredXcmqr, setSupportedSecuredXcmqr)

// Named encoding tests of a block: X(test, encoding word).
#define LUMORA_CAP_NAMED_ENCODINGS(X)                                                                            \
    X(isSupportRAW32, capencoding::RAW32)                                                                        \
    X(isSupportRAW16, capencoding::RAW16)                                                                        \
    X(isSupportRAW24, capencoding::RAW24)                                                                        \
    X(isSupportZLIB, capencoding::ZLIB)                                                                          \
    X(isSupportJPEGALIGNED, capencoding::JPEGALIGNED)                                                            \
    X(isSupportRAWEXALIGNED, capencoding::RAWEXALIGNED)                                                          \
    X(isSupportJPEG, capencoding::JPEG)                                                                          \
    X(isSupportZVQ, capencoding::ZVQ)                                                                            \
    X(isSupportLZO, capencoding::LZO)                                                                            \
    X(isSupportRAWEX, capencoding::RAWEX)                                                                        \
    X(isSupportWebRTCVP8, capencoding::WebRTCVP8)                                                                \
    X(isSupportWebRTCH264, capencoding::WebRTCH264)

// RAWEX audio sub-format bits: X(test, bit number).
#define LUMORA_CAP_RAWEX_BITS(X)                                                                                 \
    X(isAudioRAWEX_ChannelMonaura, 0)                                                                            \
    X(isAudioRAWEX_ChannelStereo, 1)                                                                             \
    X(isAudioRAWEX_Quantize8, 2)                                                                                 \
    X(isAudioRAWEX_Quantize16, 3)                                                                                \
    X(isAudioRAWEX_Frequency11k, 4)                                                                              \
    X(isAudioRAWEX_Frequency22k, 5)                                                                              \
    X(isAudioRAWEX_Frequency44k, 6)

// Pen-forwarding device tests: X(test, format bit).
#define LUMORA_CAP_FCN_DEVICE_TESTS(X)                                                                           \
    X(isFCNDeviceSupport, 0)                                                                                     \
    X(isFCNDeviceSupportPen, 1)                                                                                  \
    X(isFCNDeviceSupportMouse, 2)                                                                                \
    X(isFCNDeviceSupportTouch, 3)

// Movie sending-format entries by video-format bit: X(getter, format bit).
#define LUMORA_CAP_MOVIE_FORMAT_INFOS(X)                                                                         \
    X(getMovieSendingFormatInfoMPEG2, 1)                                                                         \
    X(getMovieSendingFormatInfoWMV9, 2)                                                                          \
    X(getMovieSendingFormatInfoMPEG4ASP, 4)                                                                      \
    X(getMovieSendingFormatInfoMPEG4AVC, 8)                                                                      \
    X(getMovieSendingFormatInfoWMV8, 16)

// Encoding words by protocol generation and content: X(query, rule). The two
// older generations answer alike; the newest has one order for every content.
#define LUMORA_CAP_ENCODING_CHOICES(X)                                                                           \
    X(getEncodingTRVRaw, Raw)                                                                                    \
    X(getEncodingTRVPic, Pic)                                                                                    \
    X(getEncodingTRVFlat, Flat)                                                                                  \
    X(getEncodingUD11Raw, Raw)                                                                                   \
    X(getEncodingUD11Pic, Pic)                                                                                   \
    X(getEncodingUD11Flat, Flat)                                                                                 \
    X(getEncodingUD20Raw, UD20)                                                                                  \
    X(getEncodingUD20Pic, UD20)                                                                                  \
    X(getEncodingUD20Flat, UD20)
