/*
 * Holds one typed value of an extended search parameter behind a void pointer whose real type
 * KindOf derives from m_nParameterID. Initialize allocates that type and Reset frees it as the
 * same type, so the id and the pointer must always change together. Some constructors decode
 * received bytes through the codec (Decode), others build an outgoing value from caller data.
 * GetExpectDataSize asks the codec for the encoded size by calling its setters with a null output.
 * Octet strings and scrambled data carry an owned flag that tells Reset whether to free their byte
 * buffer.
 */
#include "Engine/common/CVaskExtParam.h"
#include "Engine/common/LogSite.h"

#include <cstring>
#include <new>

#include "Engine/common/ControllerLog.h"
#include "Engine/common/CProjectorInfo.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CUserInfoList.h"

namespace {

const wchar_t* const kConstructor = L"CVaskExtParam::CVaskExtParam()";

// The nothrow new value-initialises the object, so scalars start at zero; it returns null on
// failure, and callers check that through m_pParameter.
template <typename T>
void* Allocate()
{
    return new (std::nothrow) T();
}

// Deletes through the real type, then nulls the caller's pointer so that Reset's check after its
// switch sees the value as released.
template <typename T>
void Free(void*& value)
{
    delete static_cast<T*>(value);
    value = nullptr;
}

// Frees the inner bytes only when owned is set, so bytes borrowed through the octet-string
// constructor stay with their caller. A null record only reaches Free.
template <typename T>
void FreeBytesOf(void*& value)
{
    auto* record = static_cast<T*>(value);
    if (record && record->owned)
        delete[] record->data;
    Free<T>(value);
}

// A private, owned copy of bytes; null for a zero count is an empty buffer.
uint8_t* CopyBytes(const uint8_t* bytes, uint32_t count)
{
    // At least one zeroed byte is allocated, so a count of 0 still gives a non-null buffer. Both
    // callers pass null bytes and only want a zeroed buffer for the codec to fill.
    auto* copy = new (std::nothrow) uint8_t[count ? count : 1]();
    if (copy && count && bytes)
        std::memcpy(copy, bytes, count);
    return copy;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

// What each id holds.
enum class ValueKind { None, PjList, User, UserList, Word, Byte, Fcn, Octets, Invoice, Control, Delivery, Scrambled,
                       Secure, ServerOS, Random };

// Initialize and Reset both go through this mapping, so the type allocated for an id is always the
// type freed for it. Several ids share one kind, such as the three user-list ids. Unknown ids map
// to None.
static ValueKind KindOf(uint32_t id)
{
    switch (id) {
    case VASK_PARAM_PJ_LIST:
        return ValueKind::PjList;
    case VASK_PARAM_USER_ID:
        return ValueKind::User;
    case VASK_PARAM_ALL_USER_LIST:
    case VASK_PARAM_ACTIVE_USER_LIST:
    case VASK_PARAM_RESERVE_USER_LIST:
        return ValueKind::UserList;
    case VASK_PARAM_RWD_VERSION:
    case VASK_PARAM_MAX_USER_NUM:
    case VASK_PARAM_CURRENT_USER_NUM:
    case VASK_PARAM_TRANSMITTER_INFO:
        return ValueKind::Word;
    case VASK_PARAM_CLIENT_RESOLUTION:
    case VASK_PARAM_DYNAMIC_CLIENT_RESOLUTION:
    case VASK_PARAM_RESOLUTION_MULTI_USER:
    case VASK_PARAM_WEBRTC_PARAMETER:
    case VASK_PARAM_HAS_CONTROL_PAD:
    case VASK_PARAM_FIRST_USER:
        return ValueKind::Byte;
    case VASK_PARAM_FCN_PARAM:
        return ValueKind::Fcn;
    case VASK_PARAM_OCTET_STRING:
        return ValueKind::Octets;
    case VASK_PARAM_INVOICE:
        return ValueKind::Invoice;
    case VASK_PARAM_RWD_CONTROL_MODE:
        return ValueKind::Control;
    case VASK_PARAM_SHARED_INFORMATION_PARAMETER:
        return ValueKind::Delivery;
    case VASK_PARAM_PASSWORD:
    case VASK_PARAM_SHARED_WB_PIN:
        return ValueKind::Scrambled;
    case VASK_PARAM_SECURE_RWD_PARAMS:
        return ValueKind::Secure;
    case VASK_PARAM_SERVER_OS:
        return ValueKind::ServerOS;
    case VASK_PARAM_RANDOM_DATA:
        return ValueKind::Random;
    default:
        return ValueKind::None;
    }
}

void CVaskExtParam::Initialize(u32 id)
{
    // A previous value is freed as the type of its old id before the id is replaced.
    if (m_pParameter)
        Reset();
    m_nParameterID = id;
    switch (KindOf(id)) {
    case ValueKind::PjList: m_pParameter = Allocate<VASK_PJ_ID_LIST>(); break;
    case ValueKind::User: m_pParameter = Allocate<VASK_USER_ID>(); break;
    case ValueKind::UserList: m_pParameter = Allocate<VASK_USER_ID_LIST>(); break;
    case ValueKind::Word: m_pParameter = Allocate<u32>(); break;
    case ValueKind::Byte: m_pParameter = Allocate<u8>(); break;
    case ValueKind::Fcn: m_pParameter = Allocate<VASK_FCN_PARAMS>(); break;
    case ValueKind::Octets: m_pParameter = Allocate<VASK_OCTET_STRING>(); break;
    case ValueKind::Invoice: m_pParameter = Allocate<VASK_INVOICE>(); break;
    case ValueKind::Control: m_pParameter = Allocate<VASK_RWD_CONTROL_MODE>(); break;
    case ValueKind::Delivery: m_pParameter = Allocate<VASK_DELIVERY_PARAMETER>(); break;
    case ValueKind::Scrambled: m_pParameter = Allocate<VASK_SCRAMBLED_DATA>(); break;
    case ValueKind::Secure: m_pParameter = Allocate<VASK_PARAM_SECURERWD>(); break;
    case ValueKind::ServerOS: m_pParameter = Allocate<VASK_SERVER_OS_INFO>(); break;
    // Zeroed: a short element must not hand on stale bytes.
    case ValueKind::Random: m_pParameter = new (std::nothrow) u8[VASK_RANDOM_DATA_BUFFER_SIZE](); break;
    // An unknown id is cleared to 0 and gets no value, so the object reads as empty and Reset does
    // nothing for it.
    case ValueKind::None: m_nParameterID = 0; break;
    }
}

void CVaskExtParam::Reset()
{
    // The type to free is chosen from the current id, which must still be the id the value was
    // allocated for.
    switch (KindOf(m_nParameterID)) {
    case ValueKind::PjList: Free<VASK_PJ_ID_LIST>(m_pParameter); break;
    case ValueKind::User: Free<VASK_USER_ID>(m_pParameter); break;
    case ValueKind::UserList: Free<VASK_USER_ID_LIST>(m_pParameter); break;
    case ValueKind::Word: Free<u32>(m_pParameter); break;
    case ValueKind::Byte: Free<u8>(m_pParameter); break;
    case ValueKind::Fcn: Free<VASK_FCN_PARAMS>(m_pParameter); break;
    case ValueKind::Octets: FreeBytesOf<VASK_OCTET_STRING>(m_pParameter); break;
    case ValueKind::Invoice: Free<VASK_INVOICE>(m_pParameter); break;
    case ValueKind::Control: Free<VASK_RWD_CONTROL_MODE>(m_pParameter); break;
    case ValueKind::Delivery: Free<VASK_DELIVERY_PARAMETER>(m_pParameter); break;
    case ValueKind::Scrambled: FreeBytesOf<VASK_SCRAMBLED_DATA>(m_pParameter); break;
    case ValueKind::Secure: Free<VASK_PARAM_SECURERWD>(m_pParameter); break;
    case ValueKind::ServerOS: Free<VASK_SERVER_OS_INFO>(m_pParameter); break;
    case ValueKind::Random:
        // The random-data buffer was allocated as an array, so it needs delete[] and not Free.
        delete[] static_cast<u8*>(m_pParameter);
        m_pParameter = nullptr;
        break;
    case ValueKind::None: break;
    }
    // A pointer still set at this point has no type that can be told from the id. It is logged and
    // then dropped without being freed.
    if (m_pParameter) {
        g_pPrjControllerLog->outW(L"CVaskExtParam::Reset() leak! m_pParameter = %p\n", m_pParameter);
        m_pParameter = nullptr;
    }
    m_nParameterID = 0;
}

CVaskExtParam::~CVaskExtParam() { Reset(); }

CVaskExtParam::CVaskExtParam(u32 id, const VaskExtParam& codec, const u8* value, u32 length)
{
    // Only the ids listed here are decoded on receipt. Every other id returns before Initialize,
    // so no value is allocated; RWD_VERSION, SECURE_RWD_PARAMS and SERVER_OS are among them.
    switch (id) {
    case VASK_PARAM_PJ_LIST:
    case VASK_PARAM_USER_ID:
    case VASK_PARAM_ALL_USER_LIST:
    case VASK_PARAM_ACTIVE_USER_LIST:
    case VASK_PARAM_RESERVE_USER_LIST:
    case VASK_PARAM_CLIENT_RESOLUTION:
    case VASK_PARAM_MAX_USER_NUM:
    case VASK_PARAM_CURRENT_USER_NUM:
    case VASK_PARAM_DYNAMIC_CLIENT_RESOLUTION:
    case VASK_PARAM_RESOLUTION_MULTI_USER:
    case VASK_PARAM_FCN_PARAM:
    case VASK_PARAM_OCTET_STRING:
    case VASK_PARAM_FIRST_USER:
    case VASK_PARAM_INVOICE:
    case VASK_PARAM_RWD_CONTROL_MODE:
    case VASK_PARAM_SHARED_INFORMATION_PARAMETER:
    case VASK_PARAM_PASSWORD:
    case VASK_PARAM_SHARED_WB_PIN:
    case VASK_PARAM_RANDOM_DATA:
        break;
    default:
        return; // not a kind that is kept on receipt
    }
    Initialize(id);
    // If the allocation failed, the object keeps the id but holds no value, and nothing is
    // decoded.
    if (!m_pParameter)
        return;
    Decode(codec, value, length);
}

// Fills the value with the codec's reader of the id. A value that fails part
// way is kept as far as it was filled.
void CVaskExtParam::Decode(const VaskExtParam& codec, const u8* value, u32 length)
{
    switch (m_nParameterID) {
    case VASK_PARAM_PJ_LIST: {
        auto* list = GetExtParamPjList();
        codec.GetPJList(value, length, list);
        // Each entry is logged with the first four bytes of its unique information and its
        // address, each shown as one 32-bit number.
        for (const auto& projector : *list) {
            uint32_t unique = 0, address = 0;
            std::memcpy(&unique, projector.uniqueInfo, sizeof unique);
            std::memcpy(&address, projector.ipAddress, sizeof address);
            PLOG(L"%ls. %ld\t\tuniqueInfo(0x%08x), IPAddr(%d)", LOG_AT(kConstructor), unique,
                 address);
        }
        break;
    }
    case VASK_PARAM_USER_ID: {
        auto* user = GetExtParamUserID();
        codec.GetUserID(value, length, user);
        PLOG(L"%ls. %ld UserID:UniqueID(0x%08x), Color(%d)", LOG_AT(kConstructor), user->uniqueID,
             user->color);
        break;
    }
    case VASK_PARAM_ALL_USER_LIST:
    case VASK_PARAM_ACTIVE_USER_LIST:
    case VASK_PARAM_RESERVE_USER_LIST: {
        auto* list = static_cast<VASK_USER_ID_LIST*>(m_pParameter);
        codec.GetUserList(value, length, list);
        for (const auto& user : *list)
            PLOG(L"%ls. %ld\t\tisEmpty(%d), uniqueInfo(0x%08x), color(%d)", LOG_AT(kConstructor),
                 user.isEmpty, user.uniqueID, user.color);
        break;
    }
    case VASK_PARAM_CLIENT_RESOLUTION:
        codec.GetClientResolution(value, length, GetExtParamClientResolution());
        PLOG(L"%ls. %ld ClientResolution(%d)", LOG_AT(kConstructor), *GetExtParamClientResolution());
        break;
    case VASK_PARAM_MAX_USER_NUM:
        codec.GetMaxUserNum(value, length, GetExtParamMaxUserNum());
        PLOG(L"%ls. %ld MaxUserNum(%d)", LOG_AT(kConstructor), *GetExtParamMaxUserNum());
        break;
    case VASK_PARAM_CURRENT_USER_NUM:
        codec.GetCurrentUserNum(value, length, GetExtParamCurrentUserNum());
        PLOG(L"%ls. %ld CurrentUserNum(%d)", LOG_AT(kConstructor), *GetExtParamCurrentUserNum());
        break;
    case VASK_PARAM_DYNAMIC_CLIENT_RESOLUTION:
        *GetExtParamDynamicClientResolution() = 1;
        PLOG(L"%ls. %ld Support Dynamic Client Reolution.", LOG_AT(kConstructor));
        break;
    case VASK_PARAM_RESOLUTION_MULTI_USER:
        codec.GetResolutionForMultiUser(value, length, GetExtParamResolutionMultiUser());
        PLOG(L"%ls. %ld ResolutionForMultiUser(%d)", LOG_AT(kConstructor),
             *GetExtParamResolutionMultiUser());
        break;
    case VASK_PARAM_FCN_PARAM: {
        auto* params = GetExtParamFCNParams();
        codec.GetFCNParam(value, length, params, true);
        PLOG(L"%ls. %ld FCN Parameters(%d, %d, %d, %d, %d)", LOG_AT(kConstructor),
             params->protocol, params->connType, params->version, params->port, params->numOfDevice);
        break;
    }
    case VASK_PARAM_OCTET_STRING: {
        auto* octets = GetExtParamOctetString();
        // The buffer has one byte per element byte (one byte for a length of 0), and the codec is
        // given the same length as its output capacity.
        u8* copy = CopyBytes(nullptr, length);
        if (!copy)
            break;
        codec.GetOctetString(value, length, copy, length);
        // Marked as owned, so Reset deletes the buffer through FreeBytesOf.
        octets->data = copy;
        octets->length = length;
        octets->owned = true;
        break;
    }
    case VASK_PARAM_FIRST_USER:
        // Nothing is read from the element, so the value stays at the zero that Allocate
        // value-initialised it to.
        PLOG(L"%ls. %ld First User Parameters(%d)", LOG_AT(kConstructor), *GetExtParamFirstUser());
        break;
    case VASK_PARAM_INVOICE: {
        auto* invoice = GetExtParamInvoice();
        codec.GetInvoice(value, length, &invoice->from, &invoice->toList);
        break;
    }
    case VASK_PARAM_RWD_CONTROL_MODE: {
        auto* control = GetExtParamRWDControlMode();
        codec.GetRWDControlMode(value, length, &control->mode, &control->user);
        PLOG(L"%ls. %ld RWD Control Mode Parameters(%d)", LOG_AT(kConstructor), control->mode);
        break;
    }
    case VASK_PARAM_SHARED_INFORMATION_PARAMETER: {
        auto* delivery = GetExtParamDeliveryParameter();
        // The encryption parameters go into the member m_stEncParams, not into the allocated
        // delivery value.
        codec.GetSharedInformationParameter(value, length, &delivery->imageDelivery, &delivery->thumbnail,
                                            &m_stEncParams);
        PLOG(L"%ls. %ld Delivery Parameters(%d, %d, %d)", LOG_AT(kConstructor),
             delivery->imageDelivery, delivery->thumbnail, m_stEncParams.encType);
        break;
    }
    case VASK_PARAM_PASSWORD:
    case VASK_PARAM_SHARED_WB_PIN: {
        auto* scrambled = static_cast<VASK_SCRAMBLED_DATA*>(m_pParameter);
        // Shorter than its 4-byte kind: no bytes at all, never a negative count.
        if (length < 4)
            break;
        // For example, a length of 20 gives a 16-byte buffer, and GetPassword receives 16 as its
        // capacity.
        const u32 count = length - 4;
        u8* copy = CopyBytes(nullptr, count);
        if (!copy)
            break;
        // The buffer is attached before decoding, so Reset frees it even if GetPassword fills none
        // of it.
        scrambled->data = copy;
        scrambled->owned = true;
        codec.GetPassword(value, length, &scrambled->scrambleKind, &scrambled->length, copy, count);
        break;
    }
    case VASK_PARAM_RANDOM_DATA:
        // Fills the buffer that Initialize zeroed, which is VASK_RANDOM_DATA_BUFFER_SIZE bytes
        // long.
        codec.GetRandomDataTQLS(value, length, GetExtParamRandomDataTQLS());
        break;
    default:
        break;
    }
}

CVaskExtParam::CVaskExtParam(u32 id)
{
    // Allocates a value for any id. The control mode is set to admin only when
    // GetExtParamRWDControlMode returns a record.
    Initialize(id);
    if (auto* control = GetExtParamRWDControlMode())
        control->mode = VASK_MDR_CONTROL_ADMIN;
}

CVaskExtParam::CVaskExtParam(u32 id, u8 value)
{
    // Only these three byte-valued ids are accepted; any other id leaves the object without a
    // value.
    if (id != VASK_PARAM_CLIENT_RESOLUTION && id != VASK_PARAM_RESOLUTION_MULTI_USER &&
        id != VASK_PARAM_WEBRTC_PARAMETER)
        return;
    Initialize(id);
    if (m_pParameter)
        *static_cast<u8*>(m_pParameter) = value;
}

CVaskExtParam::CVaskExtParam(u32 id, u32 value)
{
    // Only these three 32-bit ids are accepted. CURRENT_USER_NUM, for example, leaves the object
    // empty here.
    if (id != VASK_PARAM_RWD_VERSION && id != VASK_PARAM_MAX_USER_NUM && id != VASK_PARAM_TRANSMITTER_INFO)
        return;
    Initialize(id);
    if (m_pParameter)
        *static_cast<u32*>(m_pParameter) = value;
}

CVaskExtParam::CVaskExtParam(u32 id, u32 imageDelivery, u32 thumbnail)
{
    if (id != VASK_PARAM_SHARED_INFORMATION_PARAMETER)
        return;
    Initialize(id);
    if (auto* delivery = GetExtParamDeliveryParameter()) {
        delivery->imageDelivery = imageDelivery;
        delivery->thumbnail = thumbnail;
    }
}

CVaskExtParam::CVaskExtParam(u32 id, const u8* bytes, u32 length)
{
    if (id != VASK_PARAM_OCTET_STRING)
        return;
    Initialize(id);
    if (auto* octets = GetExtParamOctetString()) {
        // The caller's bytes are borrowed, not copied (owned is false), so they must stay valid
        // for as long as this object lives or is encoded.
        octets->data = bytes;
        octets->length = length;
        octets->owned = false;
    }
}

CVaskExtParam::CVaskExtParam(u32 id, const VASK_PARAM_SECURERWD& params)
{
    if (id != VASK_PARAM_SECURE_RWD_PARAMS)
        return;
    Initialize(id);
    if (auto* secure = GetExtParamSecureRWDParams()) {
        // The public key is assigned, and the signature is copied across the full width of its
        // array.
        secure->publicKey = params.publicKey;
        std::memcpy(secure->signature, params.signature, sizeof secure->signature);
    }
}

CVaskExtParam::CVaskExtParam(const VASK_SERVER_OS_INFO& info)
{
    Initialize(VASK_PARAM_SERVER_OS);
    if (auto* os = GetExtParamServerOS())
        *os = info;
}

CVaskExtParam::CVaskExtParam(u32 id, u32 protocol, u32 connType, u32 version, u32 port, u32 encType, const u8* key,
                             const VASK_FCN_DATA_FORMAT* formats, int count)
{
    if (id != VASK_PARAM_FCN_PARAM)
        return;
    Initialize(id);
    auto* params = GetExtParamFCNParams();
    if (!params)
        return;
    params->protocol = protocol;
    params->connType = connType;
    params->version = version;
    // The port is narrowed to 16 bits: 70000 becomes 4464.
    params->port = static_cast<uint16_t>(port);
    params->encParams.encType = encType;
    // The key is copied only when encryption is on and a key is given, and the copy always takes
    // the full width of the key field.
    if (encType && key) {
        std::memcpy(params->encParams.key, key, sizeof params->encParams.key);
        PLOG(L"%ls. %ld copy encrypt", LOG_AT(kConstructor));
    }
    // With null formats or a count of 0 or less, no data format is added.
    for (int i = 0; formats && i < count; ++i) {
        params->dataFormats.push_back(formats[i]);
        PLOG(L"%ls. %ld set format", LOG_AT(kConstructor));
    }
}

CVaskExtParam::CVaskExtParam(u32 id, const CUserInfo& inviting, const CUserInfo* invited)
{
    if (id != VASK_PARAM_INVOICE)
        return;
    Initialize(id);
    auto* invoice = GetExtParamInvoice();
    if (!invoice)
        return;
    inviting.GetData(&invoice->from);
    // Without an invited user, toList stays empty and only the sender is filled.
    if (invited) {
        VASK_USER_ID user;
        invited->GetData(&user);
        invoice->toList.push_back(std::move(user));
    }
}

CVaskExtParam::CVaskExtParam(u32 id, const VASK_USER_ID_LIST& users)
{
    if (id != VASK_PARAM_ACTIVE_USER_LIST && id != VASK_PARAM_RESERVE_USER_LIST)
        return;
    Initialize(id);
    auto* list = static_cast<VASK_USER_ID_LIST*>(m_pParameter);
    if (!list)
        return;
    for (const auto& user : users) {
        VASK_USER_ID copy = user;
        // Every other field of each user is copied as it stands.
        copy.hasControlPad = false; // the control-pad flag is not carried over
        list->push_back(std::move(copy));
    }
}

CVaskExtParam::CVaskExtParam(u32 id, CUserInfoList& users)
{
    if (id != VASK_PARAM_USER_ID && id != VASK_PARAM_ACTIVE_USER_LIST && id != VASK_PARAM_RESERVE_USER_LIST)
        return;
    Initialize(id);
    if (!m_pParameter)
        return;
    int result = 0;
    if (id == VASK_PARAM_USER_ID)
        result = users.GetVaskUserID(GetExtParamUserID());
    else if (id == VASK_PARAM_ACTIVE_USER_LIST)
        result = users.GetVaskActiveList(GetExtParamActiveUserList());
    else
        result = users.GetVaskReserveList(GetExtParamReserveUserList());
    // Any nonzero result from the user list discards the value and the id, leaving an empty
    // object.
    if (result != 0)
        Reset();
}

CVaskExtParam::CVaskExtParam(const PROJECTOR_INFO_LIST& projectors)
{
    Initialize(VASK_PARAM_PJ_LIST);
    auto* list = GetExtParamPjList();
    if (!list)
        return;
    for (_CProjectorInfo* projector : projectors) {
        // Null entries are skipped without adding a record.
        if (!projector)
            continue;
        const uint8_t* unique = projector->m_ucUniqueInfo;
        PLOG(L"%ls. %ld\t\tPjID:%ld, Name:%ls, UniqeInfo:%02x.%02x.%02x.%02x.%02x.%02x, IPAddr:%ls",
             LOG_AT(kConstructor), static_cast<long>(projector->m_ProjectorID), projector->m_szProjectorName,
             unique[0], unique[1], unique[2], unique[3], unique[4], unique[5],
             projector->m_cProjectorIPAddr.GetWString());
        VASK_PARAM_DATA_PJ_ID record;
        std::memcpy(record.uniqueInfo, projector->m_ucUniqueInfo, sizeof record.uniqueInfo);
        // The address is copied byte by byte in the form GetAddrN32 gives it.
        const uint32_t address = projector->m_cProjectorIPAddr.GetAddrN32();
        std::memcpy(record.ipAddress, &address, sizeof record.ipAddress);
        // The name field may fill its whole width: convert a terminated copy.
        wchar_t name[kProjectorNameLength + 1] = {};
        std::memcpy(name, projector->m_szProjectorName, sizeof projector->m_szProjectorName);
        // Empty names are not converted, so the record keeps its default name.
        if (name[0])
            CToolMac::WideCharToMultiByte(name, record.name, sizeof record.name);
        list->push_back(record);
    }
}

// ---------------------------------------------------------------------------
// Expected size

CVaskExtParam::u32 CVaskExtParam::GetExpectDataSize(const VaskExtParam& codec) const
{
    // Without a value the size is 0. Otherwise each codec setter runs with a null output and only
    // reports the size in size. Fixed-width kinds pass 0 as their value because only the size is
    // used.
    if (!m_pParameter)
        return 0;
    u32 size = 0;
    switch (m_nParameterID) {
    case VASK_PARAM_PJ_LIST:
        codec.SetPJList(nullptr, &size, *GetExtParamPjList());
        break;
    case VASK_PARAM_USER_ID:
        codec.SetUserID(nullptr, &size, *GetExtParamUserID());
        break;
    case VASK_PARAM_ALL_USER_LIST:
    case VASK_PARAM_ACTIVE_USER_LIST:
    case VASK_PARAM_RESERVE_USER_LIST:
        codec.SetUserList(nullptr, &size, m_nParameterID, *static_cast<VASK_USER_ID_LIST*>(m_pParameter));
        break;
    case VASK_PARAM_RWD_VERSION:
        codec.SetRWDVersion(nullptr, &size, 0);
        break;
    case VASK_PARAM_MAX_USER_NUM:
        codec.SetMaxUserNum(nullptr, &size, 0);
        break;
    case VASK_PARAM_CURRENT_USER_NUM:
        codec.SetCurrentUserNum(nullptr, &size, 0);
        break;
    case VASK_PARAM_TRANSMITTER_INFO:
        codec.SetTransmitterInfo(nullptr, &size, 0);
        break;
    case VASK_PARAM_CLIENT_RESOLUTION:
        codec.SetClientResolution(nullptr, &size, 0);
        break;
    case VASK_PARAM_RESOLUTION_MULTI_USER:
        codec.SetResolutionMultiUser(nullptr, &size, 0);
        break;
    case VASK_PARAM_WEBRTC_PARAMETER:
        codec.SetWebRTCParameter(nullptr, &size, 0);
        break;
    case VASK_PARAM_DYNAMIC_CLIENT_RESOLUTION:
        codec.SetDynamicClientResolution(nullptr, &size);
        break;
    case VASK_PARAM_HAS_CONTROL_PAD:
        codec.SetHasControlPad(nullptr, &size);
        break;
    case VASK_PARAM_FCN_PARAM:
        codec.SetFCNParam(nullptr, &size, *GetExtParamFCNParams());
        break;
    case VASK_PARAM_OCTET_STRING: {
        const auto* octets = GetExtParamOctetString();
        codec.SetOctetString(nullptr, &size, octets->data, octets->length);
        break;
    }
    case VASK_PARAM_INVOICE: {
        const auto* invoice = GetExtParamInvoice();
        codec.SetInvoice(nullptr, &size, &invoice->from, invoice->toList);
        break;
    }
    case VASK_PARAM_RWD_CONTROL_MODE: {
        const auto* control = GetExtParamRWDControlMode();
        codec.SetRWDControlMode(nullptr, &size, control->mode, control->user);
        break;
    }
    case VASK_PARAM_SHARED_INFORMATION_PARAMETER:
        // Written without encryption parameters.
        codec.SetSharedInformationParameter(nullptr, &size, 0, 0, nullptr);
        break;
    case VASK_PARAM_SECURE_RWD_PARAMS:
        codec.SetSecureRWDParams(nullptr, &size, *GetExtParamSecureRWDParams());
        break;
    case VASK_PARAM_SERVER_OS:
        codec.SetServerOS(nullptr, &size, *GetExtParamServerOS());
        break;
    // Ids without a setter here, such as the password, the PIN, random data and first user, report
    // a size of 0.
    default:
        break;
    }
    return size;
}
