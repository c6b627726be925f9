#pragma once
// Extension elements of the command protocol: the id catalogue, the in-memory
// records that hold decoded values, and the stateless element codec.
//
// An element is a u32 id, a u32 value length and that many value bytes, all
// little-endian, nested freely. Encoders write one whole element and add its
// size to a running count; the ones marked "size mode" accept a null write
// position and then only count. Decoders take one element's value (pointer
// and length) and never read outside it.
#include <cstdint>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"

enum VASK_PARAM_ID : uint32_t {
    VASK_PARAM_EMPTY = 0,
    VASK_PARAM_STRING_DATA = 1,
    VASK_PARAM_U32 = 2,
    VASK_PARAM_PJID = 3,
    VASK_PARAM_PJ_LIST = 4,
    VASK_PARAM_USER_ID = 5,
    VASK_PARAM_ALL_USER_LIST = 6,
    VASK_PARAM_ACTIVE_USER_LIST = 7,
    VASK_PARAM_RESERVE_USER_LIST = 8,
    VASK_PARAM_SOUND_PARAM = 11,
    VASK_PARAM_USER_COLOR = 12,
    VASK_PARAM_RWD_VERSION = 13,
    VASK_PARAM_CLIENT_RESOLUTION = 14,
    VASK_PARAM_MAX_USER_NUM = 15,
    VASK_PARAM_CURRENT_USER_NUM = 16,
    VASK_PARAM_DYNAMIC_CLIENT_RESOLUTION = 17,
    VASK_PARAM_RESOLUTION_MULTI_USER = 18,
    VASK_PARAM_FCN_PARAM = 19,
    VASK_PARAM_FCN_PROTOCOL = 20,
    VASK_PARAM_FCN_CONN_TYPE = 21,
    VASK_PARAM_FCN_VERSION = 22,
    VASK_PARAM_FCN_PORT = 23,
    VASK_PARAM_NUM_OF_DEVICE = 24,
    VASK_PARAM_ENC = 25,
    VASK_PARAM_ENC_TYPE = 26,
    VASK_PARAM_OCTET_STRING = 27,
    VASK_PARAM_HAS_CONTROL_PAD = 28,
    VASK_PARAM_FIRST_USER = 30,
    VASK_PARAM_ATTENDER_LIST = 31,
    VASK_PARAM_ATTENDER_ID = 32,
    VASK_PARAM_INVOICE = 33,
    VASK_PARAM_FROM_USER_ID = 34,
    VASK_PARAM_TO_USER_ID = 35,
    VASK_PARAM_RWD_CONTROL_MODE = 37,
    VASK_PARAM_SHARED_INFORMATION_PARAMETER = 38,
    VASK_PARAM_FCN_DATA_FORMAT = 39,
    VASK_PARAM_PASSWORD = 40,
    VASK_PARAM_SHARED_WB_PIN = 41,
    VASK_PARAM_SECURE_RWD_PARAMS = 42,
    VASK_PARAM_SECURE_RWD_PUBLIC_KEY = 43,
    VASK_PARAM_SECURE_RWD_SIGNATURE = 44,
    VASK_PARAM_TRANSMITTER_INFO = 45,
    VASK_PARAM_WEBRTC_PARAMETER = 46,
    VASK_PARAM_SERVER_OS = 48,
    VASK_PARAM_RANDOM_DATA = 49,
};

// The element reader's failure result (an id word of all ones reads the same).
constexpr uint32_t VASK_PARAM_INVALID = 0xFFFFFFFFu;
// Element header: id and length words.
constexpr uint32_t VASK_ELEMENT_HEADER_SIZE = 8;
// Text travels through a zeroed 1024-byte working buffer of which at most
// 1020 bytes carry converted text.
constexpr uint32_t VASK_TEXT_BUFFER_SIZE = 1024;
constexpr uint32_t VASK_TEXT_MAX_BYTES = 1020;

// Control modes of element 37.
constexpr uint32_t VASK_MDR_CONTROL_COLLAB = 1;
constexpr uint32_t VASK_MDR_CONTROL_ADMIN = 2;
constexpr uint32_t VASK_MDR_CONTROL_GENERAL = 3;

// One user of a multi-PC session (elements 5, 34, 35; user-list entries).
struct VASK_USER_ID {
    std::wstring name;
    uint32_t uniqueID = 0;
    uint32_t color = 0;
    bool soundFlag1 = false;
    bool soundFlag2 = false;
    bool hasControlPad = false;
    bool isEmpty = false; // an empty screen slot of a user list; never written into element 5
};
using VASK_USER_ID_LIST = std::vector<VASK_USER_ID>;

// One projector of element 4 (value of element 3), 42 bytes on the wire.
struct VASK_PARAM_DATA_PJ_ID {
    uint8_t uniqueInfo[6] = {};
    uint8_t ipAddress[4] = {}; // network byte order
    char name[32] = {};        // multibyte, NUL-padded
};
static_assert(sizeof(VASK_PARAM_DATA_PJ_ID) == 42);
using VASK_PJ_ID_LIST = std::vector<VASK_PARAM_DATA_PJ_ID>;

struct VASK_FCN_ENC_PARAMS {
    uint32_t encType = 0; // 0 = no encryption parameters
    uint8_t key[8] = {};
};

struct VASK_FCN_DATA_FORMAT {
    uint32_t deviceNo = 0;   // counted from 1
    uint32_t dataFormat = 0; // 1 pen, 2 mouse, 3 touch
};

struct VASK_FCN_PARAMS {
    uint32_t protocol = 1;
    uint32_t connType = 1;
    uint32_t version = 0;     // 0 = not sent
    uint16_t port = 0;        // 0 = not sent
    uint32_t numOfDevice = 0; // 0 = not sent
    VASK_FCN_ENC_PARAMS encParams;
    std::vector<VASK_FCN_DATA_FORMAT> dataFormats;
};

struct VASK_INVOICE {
    VASK_USER_ID from;
    VASK_USER_ID_LIST toList;
};

struct VASK_RWD_CONTROL_MODE {
    uint32_t mode = 0;
    VASK_USER_ID user; // meaningful for VASK_MDR_CONTROL_GENERAL only
};

struct VASK_DELIVERY_PARAMETER {
    uint32_t imageDelivery = 0;
    uint32_t thumbnail = 0;
};

struct VASK_OCTET_STRING {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    bool owned = false; // data was allocated by the decoder and is freed with the record
};

// Elements 40 and 41: scrambled bytes and their scramble kind.
struct VASK_SCRAMBLED_DATA {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    bool owned = false;
    uint32_t scrambleKind = 0;
};
using VASK_PASSWORD = VASK_SCRAMBLED_DATA;
using VASK_SHARED_PIN_CODE = VASK_SCRAMBLED_DATA;

struct VASK_PARAM_SECURERWD {
    std::vector<uint8_t> publicKey;
    uint8_t signature[32] = {};
};

struct VASK_SERVER_OS_INFO {
    uint32_t serverKind;
    char appVersion[8]; // NUL-terminated
};
static_assert(sizeof(VASK_SERVER_OS_INFO) == 12);

struct VASK_ATTENDER_ID {
    std::wstring name;
    uint32_t uniqueID = 0;
    uint32_t color = 0;
};
using VASK_ATTENDER_LIST = std::vector<VASK_ATTENDER_ID>;

// Size in bytes of the 12-byte random-data buffer of element 49.
constexpr uint32_t VASK_RANDOM_DATA_BUFFER_SIZE = 12;

class LUMORA_EXPORT VaskExtParam {
public:
    using u8 = uint8_t;
    using u32 = uint32_t;

    // Element primitives.
    u32 GetParamID(const u8* position) const;
    u32 GetLength(const u8* position) const;
    // Reads one element from `available` bytes: its id, or VASK_PARAM_INVALID.
    u32 GetVaskParam(const u8* position, u32 available, const u8** value, u32* length) const;
    bool SetParamID(u8* position, u32 id) const;
    bool SetLength(u8* position, u32 length) const;
    bool SetHeader(u8* position, u32 id, u32 length) const;
    bool Set32bit(u8* position, u32* count, u32 id, u32 value) const;

    // Decoders.
    bool GetEmpty(const u8* value, u32 length, u32* slot) const;
    bool GetU32(const u8* value, u32 length, u32* out) const;
    bool GetUserColor(const u8* value, u32 length, u32* out) const { return GetU32(value, length, out); }
    bool GetRWDVersion(const u8* value, u32 length, u32* out) const { return GetU32(value, length, out); }
    bool GetMaxUserNum(const u8* value, u32 length, u32* out) const { return GetU32(value, length, out); }
    bool GetCurrentUserNum(const u8* value, u32 length, u32* out) const { return GetU32(value, length, out); }
    bool GetFCNProtocol(const u8* value, u32 length, u32* out) const { return GetU32(value, length, out); }
    bool GetFCNConnType(const u8* value, u32 length, u32* out) const { return GetU32(value, length, out); }
    bool GetFCNVersion(const u8* value, u32 length, u32* out) const { return GetU32(value, length, out); }
    bool GetNumOfDevice(const u8* value, u32 length, u32* out) const { return GetU32(value, length, out); }
    bool GetEncType(const u8* value, u32 length, u32* out) const { return GetU32(value, length, out); }
    bool GetFCNPort(const u8* value, u32 length, uint16_t* out) const;
    bool GetClientResolution(const u8* value, u32 length, u8* out) const;
    bool GetResolutionForMultiUser(const u8* value, u32 length, u8* out) const { return GetClientResolution(value, length, out); }
    bool GetSoundParam(const u8* value, u32 length, bool* flag1, bool* flag2) const;
    bool GetStringData(const u8* value, u32 length, std::wstring* text) const;
    bool GetPJID(const u8* value, u32 length, VASK_PARAM_DATA_PJ_ID* out) const;
    bool GetPJList(const u8* value, u32 length, VASK_PJ_ID_LIST* out) const;
    bool GetUserID(const u8* value, u32 length, VASK_USER_ID* out) const;
    bool GetFromUserID(const u8* value, u32 length, VASK_USER_ID* out) const { return GetUserID(value, length, out); }
    bool GetToUserID(const u8* value, u32 length, VASK_USER_ID* out) const { return GetUserID(value, length, out); }
    bool GetUserList(const u8* value, u32 length, VASK_USER_ID_LIST* out) const;
    bool GetFCNParam(const u8* value, u32 length, VASK_FCN_PARAMS* out, bool requireDeviceCount) const;
    bool GetEnc(const u8* value, u32 length, VASK_FCN_ENC_PARAMS* out) const;
    bool GetFCNDataFormat(const u8* value, u32 length, VASK_FCN_DATA_FORMAT* out) const;
    // Copies the value into a caller buffer of at least `length` bytes.
    bool GetOctetString(const u8* value, u32 length, u8* destination, u32 destinationSize) const;
    bool GetInvoice(const u8* value, u32 length, VASK_USER_ID* from, VASK_USER_ID_LIST* toList) const;
    bool GetRWDControlMode(const u8* value, u32 length, u32* mode, VASK_USER_ID* user) const;
    bool GetSharedInformationParameter(const u8* value, u32 length, u32* imageDelivery, u32* thumbnail,
                                       VASK_FCN_ENC_PARAMS* enc) const;
    // Kind, byte count (value length - 4) and, when a destination is given,
    // the bytes (destinationSize must hold the count).
    bool GetPassword(const u8* value, u32 length, u32* kind, u32* count, u8* destination, u32 destinationSize) const;
    bool GetSharedWbPin(const u8* value, u32 length, u32* kind, u32* count, u8* destination, u32 destinationSize) const
    {
        return GetPassword(value, length, kind, count, destination, destinationSize);
    }
    // At most VASK_RANDOM_DATA_BUFFER_SIZE bytes into the 12-byte buffer.
    bool GetRandomData(const u8* value, u32 length, u8* buffer) const;
    bool GetRandomDataTQLS(const u8* value, u32 length, u8* buffer) const { return GetRandomData(value, length, buffer); }
    bool GetAttenderID(const u8* value, u32 length, VASK_ATTENDER_ID* out) const;
    bool GetAttenderList(const u8* value, u32 length, VASK_ATTENDER_LIST* out) const;

    // Encoders without size mode (fail on a null position).
    bool SetU32(u8* position, u32* count, u32 value) const;
    bool SetUserColor(u8* position, u32* count, u32 value) const;
    bool SetFCNProtocol(u8* position, u32* count, u32 value) const;
    bool SetFCNConnType(u8* position, u32* count, u32 value) const;
    bool SetFCNVersion(u8* position, u32* count, u32 value) const;
    bool SetFCNNumOfDevice(u8* position, u32* count, u32 value) const;
    bool SetEncType(u8* position, u32* count, u32 value) const;
    bool SetFCNPort(u8* position, u32* count, uint16_t port) const;
    bool SetEmpty(u8* position, u32* count, u32 slot) const;
    bool SetSoundParam(u8* position, u32* count, bool flag1, bool flag2) const;
    bool SetStringData(u8* position, u32* count, const std::wstring& text) const;
    bool SetPJID(u8* position, u32* count, const VASK_PARAM_DATA_PJ_ID& projector) const;
    bool SetEnc(u8* position, u32* count, const VASK_FCN_ENC_PARAMS& enc) const;

    // Encoders with size mode (a null position only counts).
    bool SetRWDVersion(u8* position, u32* count, u32 value) const;
    bool SetMaxUserNum(u8* position, u32* count, u32 value) const;
    bool SetCurrentUserNum(u8* position, u32* count, u32 value) const;
    bool SetTransmitterInfo(u8* position, u32* count, u32 value) const;
    bool SetClientResolution(u8* position, u32* count, u8 value) const;
    bool SetResolutionMultiUser(u8* position, u32* count, u8 value) const;
    bool SetWebRTCParameter(u8* position, u32* count, u8 value) const;
    bool SetDynamicClientResolution(u8* position, u32* count) const;
    bool SetHasControlPad(u8* position, u32* count) const;
    bool SetFirstUser(u8* position, u32* count) const;
    bool SetPJList(u8* position, u32* count, const VASK_PJ_ID_LIST& projectors) const;
    bool SetUserID(u8* position, u32* count, const VASK_USER_ID& user) const;
    bool SetFromUserID(u8* position, u32* count, const VASK_USER_ID& user) const;
    bool SetToUserID(u8* position, u32* count, const VASK_USER_ID& user) const;
    bool SetUserList(u8* position, u32* count, u32 id, const VASK_USER_ID_LIST& users) const;
    bool SetFCNParam(u8* position, u32* count, const VASK_FCN_PARAMS& params) const;
    bool SetFCNDataFormat(u8* position, u32* count, const VASK_FCN_DATA_FORMAT& format) const;
    bool SetOctetString(u8* position, u32* count, const u8* bytes, u32 length) const;
    // `from` may be null (then only the to-list is counted and written).
    bool SetInvoice(u8* position, u32* count, const VASK_USER_ID* from, const VASK_USER_ID_LIST& toList) const;
    bool SetRWDControlMode(u8* position, u32* count, u32 mode, const VASK_USER_ID& user) const;
    bool SetSharedInformationParameter(u8* position, u32* count, u32 imageDelivery, u32 thumbnail,
                                       const VASK_FCN_ENC_PARAMS* enc) const;
    bool SetScrambleData(u8* position, u32* count, u32 kind, const u8* bytes, u32 length, u32 id) const;
    bool SetPassword(u8* position, u32* count, u32 kind, const u8* bytes, u32 length) const;
    bool SetSharedWbPin(u8* position, u32* count, u32 kind, const u8* bytes, u32 length) const;
    bool SetSecureRWDParams(u8* position, u32* count, const VASK_PARAM_SECURERWD& params) const;
    bool SetSecureRWDPublicKey(u8* position, u32* count, const u8* bytes, u32 length) const;
    bool SetSecureRWDSignature(u8* position, u32* count, const u8* bytes, u32 length) const;
    bool SetServerOS(u8* position, u32* count, const VASK_SERVER_OS_INFO& info) const;
    bool SetAttenderID(u8* position, u32* count, const VASK_ATTENDER_ID& attender) const;
    bool SetAttenderList(u8* position, u32* count, const VASK_ATTENDER_LIST& attenders) const;

    // Size functions (whole element, header included).
    u32 GetU32TlvLength() const { return 12; }
    u32 GetUserColorTlvLength() const { return 12; }
    u32 GetSoundParamTlvLength() const { return 12; }
    u32 GetRWDVersionTlvLength() const { return 12; }
    u32 GetTransmitterInfoTlvLength() const { return 12; }
    u32 GetFCNProtocolTlvLength() const { return 12; }
    u32 GetFCNConnTypeTlvLength() const { return 12; }
    u32 GetFCNVersionTlvLength() const { return 12; }
    u32 GetFCNPortTlvLength() const { return 12; }
    u32 GetNumOfDeviceTlvLength() const { return 12; }
    u32 GetEncTypeTlvLength() const { return 12; }
    u32 GetWebRTCParameterTlvLength() const { return 9; }
    u32 GetHasControlPadTlvLength() const { return 8; }
    u32 GetEmptyTlvLength() const { return 20; }
    u32 GetServerOSTlvLength() const { return 20; }
    u32 GetPJIDTlvLength() const { return 50; }
    u32 GetOctetStringTlvLength(u32 length) const { return length + 8; }
    u32 GetFcnEncTlvLength() const { return 36; }
    u32 GetStringDataTlvLength(const std::wstring& text) const;
    u32 GetUserIDTlvLength(const VASK_USER_ID& user) const;
    u32 GetUserListTlvLength(const VASK_USER_ID_LIST& users) const;
    u32 GetPJListTlvLength(const VASK_PJ_ID_LIST& projectors) const;
    u32 GetFCNParamsTlvLength(const VASK_FCN_PARAMS& params) const;
    u32 GetInvoiceTlvLength(const VASK_USER_ID* from, const VASK_USER_ID_LIST& toList) const;
    u32 GetRWDControlModeTlvLength(u32 mode, const VASK_USER_ID& user) const;
    u32 GetAttenderIDTlvLength(const VASK_ATTENDER_ID& attender) const;
    u32 GetAttenderListTlvLength(const VASK_ATTENDER_LIST& attenders) const;

private:
    bool SetUserIDAs(u8* position, u32* count, u32 id, const VASK_USER_ID& user) const;
    bool SetFixedU32(u8* position, u32* count, u32 id, u32 value, bool sizeMode) const;
    bool SetByte(u8* position, u32* count, u32 id, u8 value) const;
    bool SetEmptyElement(u8* position, u32* count, u32 id) const;
    bool SetBytes(u8* position, u32* count, u32 id, const u8* bytes, u32 length) const;
};
