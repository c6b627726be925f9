#pragma once
// A request for thumbnails of this PC's desktop: made by the multi-user
// manager from the projector's request and handed through the projection
// controller and the attach manager to the picture controller serving the
// elected master projector.
#include <cstdint>

struct _THUMBNAIL_TRANSFER_INFO {
    static constexpr int32_t kDefaultJpegCompressionRatio = 80;
    static constexpr int32_t kDefaultMaxBlockSize = 4096;
    static constexpr int32_t kDefaultWidth = 160;
    static constexpr int32_t kDefaultHeight = 100;

    uint8_t bEnable = 0;    // thumbnails are to be sent
    uint8_t bRunOnce = 0;   // after one complete thumbnail, enable is cleared
    uint8_t bReplyFlag = 0; // blocks go out with user-to-user flags 16 instead of 2
    uint8_t bEncrypt = 0;   // encrypt when the master's session has encryption
    int32_t nOffset = 0;    // ms before the first thumbnail
    int32_t nJpegCompressionRatio = kDefaultJpegCompressionRatio;
    int32_t nMaxBlockSize = kDefaultMaxBlockSize; // bytes
    int32_t nWidth = kDefaultWidth;
    int32_t nHeight = kDefaultHeight;
    int32_t nInterval = 0; // ms between thumbnails
};
static_assert(sizeof(_THUMBNAIL_TRANSFER_INFO) == 28);
