#pragma once
// Records of the multi-user session's shared information: the engine's
// thumbnail and delivery-control requests, the share-information thread's
// work record, and the byte layouts of the notices 11, 12 and 13 that the
// manager posts.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Base/ByteWriter.h"

// The moderator's thumbnail request from the engine. Natural alignment; the
// id list runs on past the declared element (nCount entries).
struct _TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA {
    uint32_t nSize;          // not read
    bool bRequest;           // request on
    int32_t nWidth;
    int32_t nHeight;
    int32_t nJpegCompressionRatio;
    int32_t nInterval;       // ms; 0 = once
    int32_t nMaxBlockSize;
    int32_t nDelay;          // ms per target position
    bool bAllUsers;
    uint32_t nCount;         // number of ids that follow
    uint32_t nUserUniqID[1]; // nCount entries
};
static_assert(offsetof(_TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA, bRequest) == 4);
static_assert(offsetof(_TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA, nWidth) == 8);
static_assert(offsetof(_TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA, nHeight) == 12);
static_assert(offsetof(_TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA, nJpegCompressionRatio) == 16);
static_assert(offsetof(_TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA, nInterval) == 20);
static_assert(offsetof(_TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA, nMaxBlockSize) == 24);
static_assert(offsetof(_TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA, nDelay) == 28);
static_assert(offsetof(_TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA, bAllUsers) == 32);
static_assert(offsetof(_TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA, nCount) == 36);
static_assert(offsetof(_TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA, nUserUniqID) == 40);

// The moderator's delivery-control request from the engine (48 bytes).
struct _TRVENGINE_CONTROL_DELIVERY {
    uint32_t nSize;            // not read
    uint32_t nControlKind;     // 0 to 7
    bool bPermissionGiven;     // the three flags below are meaningful
    bool bPermission1;
    bool bPermission2;
    bool bPermission3;
    uint16_t usValueA;
    uint16_t usValueB;
    uint8_t reserved[32];
    bool operator==(const _TRVENGINE_CONTROL_DELIVERY&) const = default;
};
static_assert(sizeof(_TRVENGINE_CONTROL_DELIVERY) == 48);
static_assert(offsetof(_TRVENGINE_CONTROL_DELIVERY, nControlKind) == 4);
static_assert(offsetof(_TRVENGINE_CONTROL_DELIVERY, bPermissionGiven) == 8);
static_assert(offsetof(_TRVENGINE_CONTROL_DELIVERY, bPermission3) == 11);
static_assert(offsetof(_TRVENGINE_CONTROL_DELIVERY, usValueA) == 12);
static_assert(offsetof(_TRVENGINE_CONTROL_DELIVERY, usValueB) == 14);

// How the blocks of a delivery arrive.
enum _e_RECV_DELIVERY_TPYE : int32_t {
    e_RecvDeliveryTypeUnknown = 0,
    e_RecvDeliveryTypeUDP = 1,
    e_RecvDeliveryTypeTCP = 2,
};

// What the share-information thread asks the manager for.
enum _e_ShareInformationNotifyPhase : int32_t {
    e_ShareInformationNotifyPhaseDelivery = 1,
    e_ShareInformationNotifyPhaseThumbnail = 2,
};

// The share-information thread's work record; the thread owns the buffer
// (the manager replaces it when an item does not fit).
struct _SHARE_INFORMATION_MGR_DATA {
    uint32_t nUserUniqID = 0;
    uint8_t ucFlags = 0; // a delivery's permission byte
    uint32_t nValue1 = 0; // a thumbnail's width
    uint32_t nValue2 = 0; // a thumbnail's height
    unsigned char* pData = nullptr;
    uint32_t nCapacity = 0;
    uint32_t nLength = 0;
    uint64_t ullValue = 0;
};

namespace share_information {

// Information type of a delivery in the share-information notice.
constexpr uint32_t kInformationTypeDelivery = 2;
// Kinds of the share-information notice.
constexpr uint32_t kNoticeKindDeliveryData = 8;

constexpr int kDeliveryInformationSize = 27;
constexpr int kShareInformationNoticeSize = 59;
constexpr int kThumbnailNoticeSize = 43;
constexpr int kThumbnailErrorNoticeSize = 27;
constexpr int kScreenLockNoticeSize = 8;

constexpr uint32_t kDeliveryStarted = 1;
constexpr uint32_t kDeliveryEnded = 2;
constexpr uint32_t kDeliveryError = 3;

// _TRVENGINE_DELIVERY_INFORMATION_DATA: size 27, status, and for errors
// detail, error kind, category and cause; zero-filled.
struct DeliveryInformation {
    unsigned char bytes[kDeliveryInformationSize] = {};
    static DeliveryInformation Status(uint32_t status)
    {
        DeliveryInformation record;
        ByteWriter out(record.bytes, sizeof record.bytes);
        out.u32le(kDeliveryInformationSize);
        out.u32le(status);
        return record;
    }
    static DeliveryInformation Error(uint32_t detail, uint32_t kind, uint32_t category, uint32_t cause)
    {
        DeliveryInformation record = Status(kDeliveryError);
        ByteWriter out(record.bytes, sizeof record.bytes);
        out.skip(8);
        out.u32le(detail);
        out.u32le(kind);
        out.u32le(category);
        out.u32le(cause);
        return record;
    }
};

// The 59-byte share-information notice (notice 12).
struct ShareInformationNotice {
    unsigned char bytes[kShareInformationNoticeSize] = {};
    ShareInformationNotice(uint32_t kind, uint8_t permission, uint16_t valueA, uint16_t valueB, uint32_t length,
                           const unsigned char* data, uint32_t informationType)
    {
        ByteWriter out(bytes, sizeof bytes);
        out.u32le(kShareInformationNoticeSize);
        out.skip(4);
        out.u32le(48);
        out.u32le(kind);
        if (permission & 1) {
            out.u8(1);
            out.u8((permission >> 1) & 1);
            out.u8((permission >> 2) & 1);
            out.u8((permission >> 3) & 1);
        } else {
            out.skip(4);
        }
        out.u16le(valueA);
        out.u16le(valueB);
        out.u32le(length);
        out.skip(4);
        out.write(&data, sizeof data);
        out.u32le(informationType);
    }
};

// The 43-byte thumbnail notice (notice 11).
struct ThumbnailNotice {
    unsigned char bytes[kThumbnailNoticeSize] = {};
    ThumbnailNotice(uint32_t sender, uint32_t width, uint32_t height, uint32_t length, const unsigned char* data)
    {
        ByteWriter out(bytes, sizeof bytes);
        out.u32le(kThumbnailNoticeSize);
        out.skip(4);
        out.u32le(sender);
        out.u32le(2);
        out.u32le(width);
        out.u32le(height);
        out.skip(4);
        out.u32le(length);
        out.write(&data, sizeof data);
    }
};

// The 27-byte thumbnail error notice (notice 11).
struct ThumbnailErrorNotice {
    unsigned char bytes[kThumbnailErrorNoticeSize] = {};
    ThumbnailErrorNotice(uint32_t kind, uint32_t error, uint32_t category, uint32_t cause)
    {
        ByteWriter out(bytes, sizeof bytes);
        out.u32le(kThumbnailErrorNoticeSize);
        out.u32le(1);
        out.u32le(kind);
        out.u32le(error);
        out.u32le(category);
        out.u32le(cause);
    }
};

// Thumbnail error from a cause: 1, 2, 3 give 0, 1, 2; any other 3.
inline uint32_t ThumbnailErrorFromCause(uint32_t cause) { return cause >= 1 && cause <= 3 ? cause - 1 : 3; }
// Delivery error kind of a projector error: category 6 with cause 1 to 5
// gives 0 to 4; anything else 7.
inline uint32_t DeliveryErrorKindFromProjector(uint32_t category, uint32_t cause)
{
    return category == 6 && cause >= 1 && cause <= 5 ? cause - 1 : 7;
}

} // namespace share_information
