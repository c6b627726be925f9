/*
 * Holds one extension parameter as an id plus an untyped pointer to its record. Each typed
 * accessor hands back that pointer, cast to its record type, only when the stored id is the
 * accessor's own id, and null otherwise, so a caller asks for the kind it expects and checks for
 * null. The record is reached through m_pParameter alone, while element 38's encryption parameters
 * live inline in m_stEncParams. Copying is deleted, so an object is never duplicated along with
 * its record pointer.
 */
#pragma once
// One extension parameter of a command: its id and the decoded value record
// of that id, which the object owns. Made by the command parser from the
// bytes of one received element, or by the builders from values to send.
#include <cstdint>
#include <vector>

#include "Base/LumoraExport.h"
#include "Engine/common/VaskExtParam.h"

// Forward declarations are enough here because these types appear only by reference, by pointer or
// as pointer elements in the constructors below.
class CUserInfo;
class CUserInfoList;
struct _CProjectorInfo;

using PROJECTOR_INFO_LIST = std::vector<_CProjectorInfo*>;

class LUMORA_EXPORT CVaskExtParam {
public:
    using u8 = uint8_t;
    using u32 = uint32_t;

    // Decodes one received element value.
    CVaskExtParam(u32 id, const VaskExtParam& codec, const u8* value, u32 length);
    // The initial content of a kind (37 holds VASK_MDR_CONTROL_ADMIN).
    explicit CVaskExtParam(u32 id);
    CVaskExtParam(u32 id, u8 value);                   // 14, 18, 46
    CVaskExtParam(u32 id, u32 value);                  // 13, 15, 45
    CVaskExtParam(u32 id, u32 imageDelivery, u32 thumbnail); // 38
    // 27: points at the caller's bytes, which must outlive the command's serialisation.
    CVaskExtParam(u32 id, const u8* bytes, u32 length);
    CVaskExtParam(u32 id, const VASK_PARAM_SECURERWD& params); // 42
    explicit CVaskExtParam(const VASK_SERVER_OS_INFO& info);    // 48
    // 19: the pen-forwarding parameters.
    CVaskExtParam(u32 id, u32 protocol, u32 connType, u32 version, u32 port, u32 encType, const u8* key,
                  const VASK_FCN_DATA_FORMAT* formats, int count);
    CVaskExtParam(u32 id, const CUserInfo& inviting, const CUserInfo* invited); // 33
    CVaskExtParam(u32 id, const VASK_USER_ID_LIST& users);                      // 7, 8
    CVaskExtParam(u32 id, CUserInfoList& users);                                // 5, 7, 8
    explicit CVaskExtParam(const PROJECTOR_INFO_LIST& projectors);              // 4
    ~CVaskExtParam();
    // A copy would hold the same record pointer as the original, so copying and assignment are
    // both removed.
    CVaskExtParam(const CVaskExtParam&) = delete;
    CVaskExtParam& operator=(const CVaskExtParam&) = delete;

    void Initialize(u32 id);
    void Reset();
    // True whenever a record is held, whatever the id; the typed accessors also check the id.
    bool IsData() const { return m_pParameter != nullptr; }
    u32 GetParameterID() const { return m_nParameterID; }
    void* GetVaskDataPtr() const { return m_pParameter; }
    // Bytes the parameter takes in the extension section, header included.
    u32 GetExpectDataSize(const VaskExtParam& codec) const;

    // Each accessor below returns null when the object holds another id; for example, a
    // VASK_PARAM_USER_ID object gives null here and a pointer from GetExtParamUserID.
    VASK_PJ_ID_LIST* GetExtParamPjList() const { return As<VASK_PJ_ID_LIST>(VASK_PARAM_PJ_LIST); }
    VASK_USER_ID* GetExtParamUserID() const { return As<VASK_USER_ID>(VASK_PARAM_USER_ID); }
    VASK_USER_ID_LIST* GetExtParamAllUserList() const { return As<VASK_USER_ID_LIST>(VASK_PARAM_ALL_USER_LIST); }
    VASK_USER_ID_LIST* GetExtParamActiveUserList() const { return As<VASK_USER_ID_LIST>(VASK_PARAM_ACTIVE_USER_LIST); }
    VASK_USER_ID_LIST* GetExtParamReserveUserList() const { return As<VASK_USER_ID_LIST>(VASK_PARAM_RESERVE_USER_LIST); }
    u32* GetExtParamRWDVersion() const { return As<u32>(VASK_PARAM_RWD_VERSION); }
    u8* GetExtParamClientResolution() const { return As<u8>(VASK_PARAM_CLIENT_RESOLUTION); }
    u32* GetExtParamMaxUserNum() const { return As<u32>(VASK_PARAM_MAX_USER_NUM); }
    u32* GetExtParamCurrentUserNum() const { return As<u32>(VASK_PARAM_CURRENT_USER_NUM); }
    u8* GetExtParamDynamicClientResolution() const { return As<u8>(VASK_PARAM_DYNAMIC_CLIENT_RESOLUTION); }
    u8* GetExtParamResolutionMultiUser() const { return As<u8>(VASK_PARAM_RESOLUTION_MULTI_USER); }
    VASK_FCN_PARAMS* GetExtParamFCNParams() const { return As<VASK_FCN_PARAMS>(VASK_PARAM_FCN_PARAM); }
    VASK_OCTET_STRING* GetExtParamOctetString() const { return As<VASK_OCTET_STRING>(VASK_PARAM_OCTET_STRING); }
    u8* GetExtParamHasControlPad() const { return As<u8>(VASK_PARAM_HAS_CONTROL_PAD); }
    u8* GetExtParamFirstUser() const { return As<u8>(VASK_PARAM_FIRST_USER); }
    VASK_INVOICE* GetExtParamInvoice() const { return As<VASK_INVOICE>(VASK_PARAM_INVOICE); }
    VASK_RWD_CONTROL_MODE* GetExtParamRWDControlMode() const { return As<VASK_RWD_CONTROL_MODE>(VASK_PARAM_RWD_CONTROL_MODE); }
    VASK_DELIVERY_PARAMETER* GetExtParamDeliveryParameter() const
    {
        // Keyed on VASK_PARAM_SHARED_INFORMATION_PARAMETER, the id whose record this accessor
        // casts to VASK_DELIVERY_PARAMETER.
        return As<VASK_DELIVERY_PARAMETER>(VASK_PARAM_SHARED_INFORMATION_PARAMETER);
    }
    VASK_PASSWORD* GetExtParamPassword() const { return As<VASK_PASSWORD>(VASK_PARAM_PASSWORD); }
    VASK_SHARED_PIN_CODE* GetExtParamSharedPinCode() const { return As<VASK_SHARED_PIN_CODE>(VASK_PARAM_SHARED_WB_PIN); }
    VASK_PARAM_SECURERWD* GetExtParamSecureRWDParams() const { return As<VASK_PARAM_SECURERWD>(VASK_PARAM_SECURE_RWD_PARAMS); }
    u32* GetExtParamTransmitterInfo() const { return As<u32>(VASK_PARAM_TRANSMITTER_INFO); }
    u8* GetExtParamWebRTCParameter() const { return As<u8>(VASK_PARAM_WEBRTC_PARAMETER); }
    VASK_SERVER_OS_INFO* GetExtParamServerOS() const { return As<VASK_SERVER_OS_INFO>(VASK_PARAM_SERVER_OS); }
    // Gives only a pointer to the first byte; this accessor does not carry the length of the data.
    u8* GetExtParamRandomDataTQLS() const { return As<u8>(VASK_PARAM_RANDOM_DATA); }
    // Unlike the other accessors, this one checks no id and never returns null: it is the address
    // of the member and stays valid for the object's lifetime.
    VASK_FCN_ENC_PARAMS* GetExtParamEncParams() { return &m_stEncParams; }

private:
    template <typename T>
    T* As(u32 id) const
    {
        // A static_cast from void* does no checking of its own, so the id comparison is the only
        // guard that the record really has type T.
        return m_nParameterID == id ? static_cast<T*>(m_pParameter) : nullptr;
    }
    void Decode(const VaskExtParam& codec, const u8* value, u32 length);

    // Defaults to 0 for any constructor that does not set it.
    u32 m_nParameterID = 0;
    // Null when no record is held; IsData reports exactly this.
    void* m_pParameter = nullptr;
    VASK_FCN_ENC_PARAMS m_stEncParams; // element 38's optional encryption parameters
};
