// The extension parameters a message adds and reads back: one CVaskExtParam
// per parameter, made from the caller's values or decoded on receipt.
#include <cstring>
#include <new>

#include "Engine/common/CEasyCommand.h"
#include "Engine/common/CUserInfoList.h"

// ---------------------------------------------------------------------------
// Adding

bool CEasyCommand::AddExtParamUserID(CUserInfoList& users)
{
    // A failed allocation gives null, which AddExtParamObject refuses with false. So every adder
    // here returns false instead of throwing.
    return AddExtParamObject(new (std::nothrow) CVaskExtParam(VASK_PARAM_USER_ID, users));
}

bool CEasyCommand::AddExtParamMirrorProjList(const PROJECTOR_INFO_LIST& projectors)
{
    // The projector-list constructor sets its own element id.
    return AddExtParamObject(new (std::nothrow) CVaskExtParam(projectors));
}

bool CEasyCommand::AddExtParamActiveUserList(CUserInfoList& users)
{
    // The two overloads of each user-list adder produce the same element id, one from a user-info
    // list and one from a plain id list.
    return AddExtParamObject(new (std::nothrow) CVaskExtParam(VASK_PARAM_ACTIVE_USER_LIST, users));
}

bool CEasyCommand::AddExtParamActiveUserList(const VASK_USER_ID_LIST& users)
{
    return AddExtParamObject(new (std::nothrow) CVaskExtParam(VASK_PARAM_ACTIVE_USER_LIST, users));
}

bool CEasyCommand::AddExtParamReserveUserList(CUserInfoList& users)
{
    return AddExtParamObject(new (std::nothrow) CVaskExtParam(VASK_PARAM_RESERVE_USER_LIST, users));
}

bool CEasyCommand::AddExtParamReserveUserList(const VASK_USER_ID_LIST& users)
{
    return AddExtParamObject(new (std::nothrow) CVaskExtParam(VASK_PARAM_RESERVE_USER_LIST, users));
}

bool CEasyCommand::AddExtParamClientResolution(uint8_t resolutionId)
{
    // Stored as one byte, where the maximum user number below is stored as a 32-bit word.
    return AddExtParamObject(new (std::nothrow) CVaskExtParam(VASK_PARAM_CLIENT_RESOLUTION, resolutionId));
}

bool CEasyCommand::AddExtParamMaxUserNum(uint32_t value)
{
    return AddExtParamObject(new (std::nothrow) CVaskExtParam(VASK_PARAM_MAX_USER_NUM, value));
}

// The word constructor of the parameter object does not take element 16, so
// the value goes into an object made for the element.
bool CEasyCommand::AddExtParamCurrentUserNum(uint32_t value)
{
    auto* parameter = new (std::nothrow) CVaskExtParam(VASK_PARAM_CURRENT_USER_NUM);
    // The value is written only when the object offers storage for it. The object is passed on
    // either way, and AddExtParamObject keeps it only if it holds data.
    if (parameter && parameter->GetExtParamCurrentUserNum())
        *parameter->GetExtParamCurrentUserNum() = value;
    return AddExtParamObject(parameter);
}

bool CEasyCommand::AddExtParamDynamicClientResolution()
{
    // Made from the element id alone; the same holds for the control-pad and control-mode adders
    // below.
    return AddExtParamObject(new (std::nothrow) CVaskExtParam(VASK_PARAM_DYNAMIC_CLIENT_RESOLUTION));
}

bool CEasyCommand::AddExtParamResolutionMultiUser(uint8_t value)
{
    return AddExtParamObject(new (std::nothrow) CVaskExtParam(VASK_PARAM_RESOLUTION_MULTI_USER, value));
}

bool CEasyCommand::AddExtParamFCNParameters(uint32_t protocol, uint32_t connType, uint32_t version, uint32_t port,
                                            uint32_t encType, const uint8_t* key, const VASK_FCN_DATA_FORMAT* formats,
                                            int count)
{
    // The key, the format array and its count are handed to the parameter constructor as given.
    return AddExtParamObject(new (std::nothrow) CVaskExtParam(VASK_PARAM_FCN_PARAM, protocol, connType, version, port,
                                                              encType, key, formats, count));
}

bool CEasyCommand::AddExtParamRWDVersion(uint32_t version)
{
    return AddExtParamObject(new (std::nothrow) CVaskExtParam(VASK_PARAM_RWD_VERSION, version));
}

bool CEasyCommand::AddExtParamHasControlPad()
{
    return AddExtParamObject(new (std::nothrow) CVaskExtParam(VASK_PARAM_HAS_CONTROL_PAD));
}

bool CEasyCommand::AddExtParamRWDControlMode()
{
    return AddExtParamObject(new (std::nothrow) CVaskExtParam(VASK_PARAM_RWD_CONTROL_MODE));
}

bool CEasyCommand::AddExtParamInvoice(const CUserInfo& inviting, const CUserInfo* invited)
{
    // A later call leaves the first invoice's inviting user unchanged. A null invited user adds
    // nothing, yet the call still returns true.
    if (VASK_INVOICE* invoice = GetExtParamInvoice()) {
        if (invited) {
            VASK_USER_ID user;
            invited->GetData(&user);
            invoice->toList.push_back(std::move(user));
        }
        return true;
    }
    // Only the first call reaches here and creates the invoice, with an invited user when one is
    // given.
    return AddExtParamObject(new (std::nothrow) CVaskExtParam(VASK_PARAM_INVOICE, inviting, invited));
}

bool CEasyCommand::AddExtParamDeliveryParameter(uint32_t imageDelivery, uint32_t thumbnail)
{
    // This element id carries the delivery parameter, and GetExtParamDeliveryParameter looks up
    // the same id.
    return AddExtParamObject(new (std::nothrow)
                                 CVaskExtParam(VASK_PARAM_SHARED_INFORMATION_PARAMETER, imageDelivery, thumbnail));
}

bool CEasyCommand::AddExtParamOctetString(const uint8_t* bytes, uint32_t length)
{
    // A null pointer with length 0 is accepted as an empty string.
    if (!bytes && length != 0)
        return false; // nothing to send the announced bytes from
    if (!AddExtParamObject(new (std::nothrow) CVaskExtParam(VASK_PARAM_OCTET_STRING, bytes, length)))
        return false;
    // This happens only once the parameter has been kept, so a refused string leaves the
    // header-only state as it was.
    SetHeaderOnly(false);
    return true;
}

bool CEasyCommand::AddExtParamSecureRWDParams(const VASK_PARAM_SECURERWD& params)
{
    return AddExtParamObject(new (std::nothrow) CVaskExtParam(VASK_PARAM_SECURE_RWD_PARAMS, params));
}

bool CEasyCommand::AddExtParamTransmitterInfo(uint32_t value)
{
    return AddExtParamObject(new (std::nothrow) CVaskExtParam(VASK_PARAM_TRANSMITTER_INFO, value));
}

bool CEasyCommand::AddExtParamWebRTCParameter(uint8_t value)
{
    return AddExtParamObject(new (std::nothrow) CVaskExtParam(VASK_PARAM_WEBRTC_PARAMETER, value));
}

bool CEasyCommand::AddExtParamServerOS(const VASK_SERVER_OS_INFO& info)
{
    // The server-information constructor sets its own element id.
    return AddExtParamObject(new (std::nothrow) CVaskExtParam(info));
}

// ---------------------------------------------------------------------------
// Reading

VASK_PJ_ID_LIST* CEasyCommand::GetExtParamPjList() const
{
    // Every getter here returns the value of the first parameter holding the element, so later
    // duplicates are never seen. The pointer refers to storage owned by the message.
    return FindExtValue(VASK_PARAM_PJ_LIST, &CVaskExtParam::GetExtParamPjList);
}

VASK_USER_ID* CEasyCommand::GetExtParamUserID() const
{
    return FindExtValue(VASK_PARAM_USER_ID, &CVaskExtParam::GetExtParamUserID);
}

VASK_USER_ID_LIST* CEasyCommand::GetExtParamAllUserList() const
{
    return FindExtValue(VASK_PARAM_ALL_USER_LIST, &CVaskExtParam::GetExtParamAllUserList);
}

VASK_USER_ID_LIST* CEasyCommand::GetExtParamActiveUserList() const
{
    return FindExtValue(VASK_PARAM_ACTIVE_USER_LIST, &CVaskExtParam::GetExtParamActiveUserList);
}

VASK_USER_ID_LIST* CEasyCommand::GetExtParamReserveUserList() const
{
    return FindExtValue(VASK_PARAM_RESERVE_USER_LIST, &CVaskExtParam::GetExtParamReserveUserList);
}

bool CEasyCommand::GetExtParamClientResolution(uint8_t* out) const
{
    // Returns true whenever the element is present, even when out is null. When it is absent, out
    // keeps its old contents.
    return CopyExtValue(VASK_PARAM_CLIENT_RESOLUTION, &CVaskExtParam::GetExtParamClientResolution, out);
}

bool CEasyCommand::GetExtParamMaxUserNum(uint32_t* out) const
{
    return CopyExtValue(VASK_PARAM_MAX_USER_NUM, &CVaskExtParam::GetExtParamMaxUserNum, out);
}

bool CEasyCommand::GetExtParamCurrentUserNum(uint32_t* out) const
{
    // Reads through the same getter that AddExtParamCurrentUserNum wrote through.
    return CopyExtValue(VASK_PARAM_CURRENT_USER_NUM, &CVaskExtParam::GetExtParamCurrentUserNum, out);
}

bool CEasyCommand::GetExtParamDynamicClientResolution(uint8_t* out) const
{
    return CopyExtValue(VASK_PARAM_DYNAMIC_CLIENT_RESOLUTION, &CVaskExtParam::GetExtParamDynamicClientResolution, out);
}

bool CEasyCommand::GetExtParamDynamicClientResolution() const
{
    // Tests for presence only; no value is copied.
    return GetExtParamDynamicClientResolution(nullptr);
}

bool CEasyCommand::GetExtParamResolutionMultiUser(uint8_t* out) const
{
    return CopyExtValue(VASK_PARAM_RESOLUTION_MULTI_USER, &CVaskExtParam::GetExtParamResolutionMultiUser, out);
}

VASK_FCN_PARAMS* CEasyCommand::GetExtParamFCNParams() const
{
    return FindExtValue(VASK_PARAM_FCN_PARAM, &CVaskExtParam::GetExtParamFCNParams);
}

VASK_OCTET_STRING* CEasyCommand::GetExtParamOctetString() const
{
    return FindExtValue(VASK_PARAM_OCTET_STRING, &CVaskExtParam::GetExtParamOctetString);
}

const uint8_t* CEasyCommand::GetExtParamFirstUser() const
{
    // Points into the parameter's storage and stays valid only while the message holds that
    // parameter.
    return FindExtValue(VASK_PARAM_FIRST_USER, &CVaskExtParam::GetExtParamFirstUser);
}

VASK_INVOICE* CEasyCommand::GetExtParamInvoice() const
{
    return FindExtValue(VASK_PARAM_INVOICE, &CVaskExtParam::GetExtParamInvoice);
}

VASK_RWD_CONTROL_MODE* CEasyCommand::GetExtParamRWDControlMode() const
{
    return FindExtValue(VASK_PARAM_RWD_CONTROL_MODE, &CVaskExtParam::GetExtParamRWDControlMode);
}

VASK_DELIVERY_PARAMETER* CEasyCommand::GetExtParamDeliveryParameter(VASK_FCN_ENC_PARAMS** enc) const
{
    // A single lookup serves both outputs, so the encryption parameters and the delivery parameter
    // always come from the same element.
    CVaskExtParam* parameter = GetExtParamObject(VASK_PARAM_SHARED_INFORMATION_PARAMETER);
    if (enc)
        *enc = parameter ? parameter->GetExtParamEncParams() : nullptr;
    return parameter ? parameter->GetExtParamDeliveryParameter() : nullptr;
}

VASK_PASSWORD* CEasyCommand::GetExtParamPassword() const
{
    return FindExtValue(VASK_PARAM_PASSWORD, &CVaskExtParam::GetExtParamPassword);
}

VASK_SHARED_PIN_CODE* CEasyCommand::GetExtParamSharedPinCode() const
{
    // The pin code is looked up under this element id.
    return FindExtValue(VASK_PARAM_SHARED_WB_PIN, &CVaskExtParam::GetExtParamSharedPinCode);
}

VASK_PARAM_SECURERWD* CEasyCommand::GetExtParamSecureRWDParams() const
{
    return FindExtValue(VASK_PARAM_SECURE_RWD_PARAMS, &CVaskExtParam::GetExtParamSecureRWDParams);
}

uint32_t* CEasyCommand::GetExtParamTransmitterInfo() const
{
    // Returns a pointer into the parameter rather than a copy, so a write through it changes the
    // message.
    return FindExtValue(VASK_PARAM_TRANSMITTER_INFO, &CVaskExtParam::GetExtParamTransmitterInfo);
}

uint8_t* CEasyCommand::GetExtParamWebRTCParameter() const
{
    return FindExtValue(VASK_PARAM_WEBRTC_PARAMETER, &CVaskExtParam::GetExtParamWebRTCParameter);
}

bool CEasyCommand::GetExtParamRandomDataTQLS(uint8_t out[6]) const
{
    // Copies exactly six bytes. This returns true when the element exists even if out is null, and
    // leaves out untouched when the element is absent.
    const uint8_t* random = FindExtValue(VASK_PARAM_RANDOM_DATA, &CVaskExtParam::GetExtParamRandomDataTQLS);
    if (random && out)
        std::memcpy(out, random, 6);
    return random != nullptr;
}
