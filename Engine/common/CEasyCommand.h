#pragma once
// One message of the PC-to-projector command protocol: a 20-byte header and
// an optional body of a 48-byte command block, 26-byte records and an
// extension section of elements. Builds, serialises and parses messages; an
// object is one message, used by one thread at a time.
//
// Wire byte order is little-endian, except the header's IPv4 address and
// record values that carry one (network byte order).
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/common/CVaskExtParam.h"
#include "Base/LumoraExport.h"
#include "Engine/common/VaskCommands.h"
#include "Engine/common/VaskExtParam.h"

class CIPAddress;
class CUserInfo;
class CUserInfoList;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the wire structs are laid out for a little-endian host");

struct vask_header {
    char magic[4];      // "TQLS"
    char version[4];    // "0100"
    uint32_t address;   // IPv4, network byte order
    uint32_t commandId;
    uint32_t length;    // bytes after the header
};
static_assert(sizeof(vask_header) == 20);

struct vask_command {
    uint8_t recordCount;
    uint8_t extensionFlag; // 1 when an extension section follows the records
    uint8_t reserved[2];
    uint8_t data[44];      // command-specific bytes
};
static_assert(sizeof(vask_command) == 48);

struct __attribute__((packed)) vask_record {
    uint8_t id[6];
    char name[16]; // NUL-padded; 16 bytes leave no terminator
    uint32_t value;
};
static_assert(sizeof(vask_record) == 26);

struct vask_extension {
    uint32_t totalLength; // bytes of the elements that follow
};

constexpr uint32_t kVaskHeaderSize = 20;
constexpr uint32_t kVaskCommandSize = 48;
constexpr uint32_t kVaskRecordSize = 26;
constexpr uint32_t kVaskCapabilitySize = 1024;
constexpr uint32_t kVaskCapabilityReply = 21;
constexpr uint32_t kVaskClientDisconnected = 8;

class LUMORA_EXPORT CEasyCommand {
public:
    CEasyCommand();
    CEasyCommand(uint32_t commandId, CIPAddress& address);
    // Parses received bytes; a message whose fixed parts (command block,
    // records, or the record and capability block of command 21) run past
    // the bytes given is refused whole and leaves an empty message.
    CEasyCommand(const uint8_t* data, int length);
    virtual ~CEasyCommand();
    CEasyCommand(const CEasyCommand&) = delete;
    CEasyCommand& operator=(const CEasyCommand&) = delete;

    void MakeHeader(uint32_t commandId, CIPAddress& address);
    uint32_t GetVaskCommandID() const { return m_stHeader.commandId; }
    const vask_header* GetVaskHeader() const { return &m_stHeader; }
    vask_command* GetVaskCommand() { return &m_stCommand; }
    const uint8_t* GetVaskCapability() const { return m_ucCapability; }

    void AddCommand(void* parameter);
    bool AddRecord(const uint8_t* id, const char* name, uint32_t value);
    bool AddRecord(const uint8_t* id, const char* name, CIPAddress& address);
    int GetRecordNum() const { return static_cast<int>(m_Records.size()); }
    // Null outside 0 .. GetRecordNum() - 1.
    const vask_record* GetVaskRecord(int index) const;

    // Adds a parameter the builders made: kept (and the extension flag set)
    // when it holds data, otherwise destroyed; false then or for null.
    bool AddExtParamObject(CVaskExtParam* parameter);
    // The first parameter holding the element id, or null.
    CVaskExtParam* GetExtParamObject(uint32_t id) const;
    int GetExtParamNum() const { return static_cast<int>(m_ExtParams.size()); }
    CVaskExtParam* GetExtParamAt(int index) const;
    bool IsHeaderOnly() const { return m_bHeaderOnly; }
    void SetHeaderOnly(bool headerOnly) { m_bHeaderOnly = headerOnly; }

    // Command-block builders, chosen by AddCommand from the command id. Each
    // reads its parameter record (none for MakeDispWait) and writes the block
    // from offset 4; a null record leaves the block zero.
    void MakeReqConnect(const _REQCONNECT_PARAM* parameter);
    void MakeDispWait();
    // At most 8 projectors: a larger count is sent as 8, a negative one as 0.
    void MakeBreakIntoInfo(const _BREAKINTOINFO_PARAM* parameter);
    void MakeReqMovie(const _REQMOVIE_PARAM* parameter);
    void MakeReqVSFControl(const _REQVSFCONTROL_PARAM* parameter);
    void MakeClientControl(const _CLIENTCONTROL_PARAM* parameter);
    void MakeUpdateClientResolution(const UPDATE_CLIENT_RESOLUTION_PARAM* parameter);
    void MakeStartFwdPenData(const _START_FWD_PEND_DATA_PARAM* parameter);
    void MakeUpdateActiveList(const UPDATE_ACTIVE_LIST_PARAM* parameter);
    void MakeUpdateMirrorActiveList(const UPDATE_MIRROR_ACTIVE_LIST_PARAM* parameter);
    void MakeU2UCommand(const U2U_COMMAND_PARAM* parameter);
    void MakeControlDeliveryCommand(const CONTROL_DELIVERY_PARAM* parameter);
    void MakeDeliveryDataCommand(const DELIVERY_COMMAND_PARAM* parameter);
    void MakeSendOfferSDP(const WEBRTC_SEND_OFFER_SDP_PARAM* parameter);
    void MakeWebRtcClientCtrl(const PLAY_STATE_PARAM* parameter);
    void MakeChangeProtocol(const CHANGE_PROTOCOL_PARAM* parameter);

    // Extension parameters to send. Each returns true when the parameter was
    // added (and the extension flag set); false leaves the message unchanged.
    bool AddExtParamUserID(CUserInfoList& users);
    bool AddExtParamMirrorProjList(const PROJECTOR_INFO_LIST& projectors);
    bool AddExtParamActiveUserList(CUserInfoList& users);
    bool AddExtParamActiveUserList(const VASK_USER_ID_LIST& users);
    bool AddExtParamReserveUserList(CUserInfoList& users);
    bool AddExtParamReserveUserList(const VASK_USER_ID_LIST& users);
    bool AddExtParamClientResolution(uint8_t resolutionId);
    bool AddExtParamMaxUserNum(uint32_t value);
    bool AddExtParamCurrentUserNum(uint32_t value);
    bool AddExtParamDynamicClientResolution();
    bool AddExtParamResolutionMultiUser(uint8_t value);
    bool AddExtParamFCNParameters(uint32_t protocol, uint32_t connType, uint32_t version, uint32_t port,
                                  uint32_t encType, const uint8_t* key, const VASK_FCN_DATA_FORMAT* formats,
                                  int count);
    bool AddExtParamRWDVersion(uint32_t version);
    bool AddExtParamHasControlPad();
    bool AddExtParamRWDControlMode();
    // One invoice per message: a later call appends its invited user to the
    // first invoice's to-list.
    bool AddExtParamInvoice(const CUserInfo& inviting, const CUserInfo* invited);
    bool AddExtParamDeliveryParameter(uint32_t imageDelivery, uint32_t thumbnail);
    // Points at the caller's bytes, which must outlive serialisation. Also
    // gives a command without a builder a body.
    bool AddExtParamOctetString(const uint8_t* bytes, uint32_t length);
    bool AddExtParamSecureRWDParams(const VASK_PARAM_SECURERWD& params);
    bool AddExtParamTransmitterInfo(uint32_t value);
    bool AddExtParamWebRTCParameter(uint8_t value);
    bool AddExtParamServerOS(const VASK_SERVER_OS_INFO& info);

    // Extension parameters of the message: the first parameter holding the
    // element, null or false when there is none.
    VASK_PJ_ID_LIST* GetExtParamPjList() const;
    VASK_USER_ID* GetExtParamUserID() const;
    VASK_USER_ID_LIST* GetExtParamAllUserList() const;
    VASK_USER_ID_LIST* GetExtParamActiveUserList() const;
    VASK_USER_ID_LIST* GetExtParamReserveUserList() const;
    bool GetExtParamClientResolution(uint8_t* out) const;
    bool GetExtParamMaxUserNum(uint32_t* out) const;
    bool GetExtParamCurrentUserNum(uint32_t* out) const;
    bool GetExtParamDynamicClientResolution(uint8_t* out) const;
    bool GetExtParamDynamicClientResolution() const;
    bool GetExtParamResolutionMultiUser(uint8_t* out) const;
    VASK_FCN_PARAMS* GetExtParamFCNParams() const;
    VASK_OCTET_STRING* GetExtParamOctetString() const;
    const uint8_t* GetExtParamFirstUser() const;
    VASK_INVOICE* GetExtParamInvoice() const;
    VASK_RWD_CONTROL_MODE* GetExtParamRWDControlMode() const;
    // Also stores the parameter's encryption parameters into *enc (null
    // when the element is absent); enc may be null.
    VASK_DELIVERY_PARAMETER* GetExtParamDeliveryParameter(VASK_FCN_ENC_PARAMS** enc) const;
    VASK_PASSWORD* GetExtParamPassword() const;
    VASK_SHARED_PIN_CODE* GetExtParamSharedPinCode() const;
    VASK_PARAM_SECURERWD* GetExtParamSecureRWDParams() const;
    uint32_t* GetExtParamTransmitterInfo() const;
    uint8_t* GetExtParamWebRTCParameter() const;
    // The first 6 bytes of the random data.
    bool GetExtParamRandomDataTQLS(uint8_t out[6]) const;

    void UpdateHeader();
    void UpdateCommand();
    // Two-pass serialisation: without a buffer, or with one shorter than the
    // message, stores the message size in *length and returns false.
    bool GetCreateCmdData(uint8_t* out, int* length);
    int GetExtDataSize() const;
    bool GetCreateExtSectionData(uint8_t* out, int size);

    // Null for fewer than 20 bytes, bytes that do not start with "TQLS" and a
    // version beginning "01", or bytes the parsing constructor refuses. The
    // caller deletes the message.
    static CEasyCommand* ParseReceivedCommand(const uint8_t* data, int length);
    static bool AnalysisHeader(vask_header& header, const uint8_t* data, int length);
    // Decodes an extension section of `available` bytes (its length word
    // included); the declared total is bounded by them.
    bool AnalysisExtData(const vask_extension* section, uint32_t available);

    void Clear();
    void ClearRecord();
    void ClearExtension();
    void OutputLog();
    void OutputLogExt();

private:
    static bool HasCommandBuilder(uint32_t commandId);
    // Fills the command block through the builder of the header's command id.
    void BuildCommandBlock(void* parameter);
    bool WriteExtParam(const CVaskExtParam& parameter, uint8_t* position, uint32_t* written);
    bool ParseBody(const uint8_t* data, int length);
    // The value of the first parameter holding the element, or null.
    template <typename Value>
    Value* FindExtValue(uint32_t id, Value* (CVaskExtParam::*getter)() const) const
    {
        const CVaskExtParam* parameter = GetExtParamObject(id);
        return parameter ? (parameter->*getter)() : nullptr;
    }
    // Copies the single value of the first parameter holding the element.
    template <typename Value>
    bool CopyExtValue(uint32_t id, Value* (CVaskExtParam::*getter)() const, Value* out) const
    {
        const Value* value = FindExtValue(id, getter);
        if (value && out)
            *out = *value;
        return value != nullptr;
    }

    vask_header m_stHeader;
    vask_command m_stCommand;
    bool m_bHeaderOnly = true;
    std::vector<std::unique_ptr<vask_record>> m_Records;
    std::vector<std::unique_ptr<CVaskExtParam>> m_ExtParams;
    VaskExtParam m_cVaskExtParam;
    uint8_t m_ucCapability[kVaskCapabilitySize];
    bool m_bRefused = false; // the parsing constructor refused the bytes
};
