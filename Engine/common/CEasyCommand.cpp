/*
 * Builds and reads one message laid out as a header, a command block, fixed-size records and an
 * optional extension section of typed elements. To send, a command is created with MakeHeader,
 * then filled by AddCommand, AddRecord and AddExtParamObject, each of which keeps the header
 * length current, and GetCreateCmdData turns it into bytes. To receive, ParseReceivedCommand
 * checks the magic, then the byte constructor runs ParseBody. ParseBody fills the same members and
 * refuses the whole message when a required part is short. Records and extension parameters are
 * owned through unique_ptr and freed by Clear or by destruction.
 */
#include "Engine/common/CEasyCommand.h"
#include "Engine/common/LogSite.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Base/ByteReader.h"
#include "Base/ByteWriter.h"
#include "Engine/common/CIPAddress.h"
#include "Engine/common/ControllerLog.h"

namespace {

constexpr char kMagic[4] = {'T', 'Q', 'L', 'S'};
constexpr char kVersion[4] = {'0', '1', '0', '0'};

bool HasMagicAndVersion(const uint8_t* data, int length)
{
    // Needs a full header and the magic. Only the first two version characters are compared, so
    // "0100" and "0123" both pass.
    return data && length >= static_cast<int>(kVaskHeaderSize) && std::memcmp(data, kMagic, 4) == 0 &&
           data[4] == '0' && data[5] == '1';
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

CEasyCommand::CEasyCommand()
{
    // All three are zeroed so that a fresh command has command id 0, no body and an empty
    // capability block.
    std::memset(&m_stHeader, 0, sizeof m_stHeader);
    std::memset(&m_stCommand, 0, sizeof m_stCommand);
    std::memset(m_ucCapability, 0, sizeof m_ucCapability);
}

CEasyCommand::CEasyCommand(uint32_t commandId, CIPAddress& address) : CEasyCommand()
{
    MakeHeader(commandId, address);
}

CEasyCommand::CEasyCommand(const uint8_t* data, int length) : CEasyCommand()
{
    // A refused message is cleared and flagged so that ParseReceivedCommand discards it. The log
    // line is written either way.
    if (!ParseBody(data, length)) {
        Clear();
        m_bRefused = true;
    }
    OutputLog();
}

CEasyCommand::~CEasyCommand() { Clear(); }

void CEasyCommand::MakeHeader(uint32_t commandId, CIPAddress& address)
{
    std::memcpy(m_stHeader.magic, kMagic, sizeof kMagic);
    std::memcpy(m_stHeader.version, kVersion, sizeof kVersion);
    // Only an IPv4 address fits the 32-bit field; any other address is sent as 0.
    m_stHeader.address = address.IsIPv4() ? address.GetAddrN32() : 0;
    m_stHeader.commandId = commandId;
    m_stHeader.length = 0;
}

// ---------------------------------------------------------------------------
// Building

bool CEasyCommand::HasCommandBuilder(uint32_t commandId)
{
    // These are the commands whose command block BuildCommandBlock fills; AddCommand sends any
    // other command as a bare header.
    switch (commandId) {
    case e_cmd_req_connect: case e_cmd_disp_wait: case e_cmd_break_into_info: case e_cmd_req_connect_second:
    case e_cmd_req_movie: case e_cmd_vsf_control: case e_cmd_client_control: case e_cmd_update_client_resolution:
    case e_cmd_start_fwd_pen_data: case e_cmd_start_session: case e_cmd_update_active_list:
    case e_cmd_update_mirror_active_list: case e_command_u2u_command: case e_command_control_delivery:
    case e_command_get_delivery_data: case e_cmd_send_offer_sdp: case e_cmd_play_state: case e_cmd_change_protocol:
        return true;
    default:
        return false;
    }
}

void CEasyCommand::AddCommand(void* parameter)
{
    m_bHeaderOnly = false;
    // The block is zeroed first, so fields a builder leaves unset go out as zero.
    std::memset(&m_stCommand, 0, sizeof m_stCommand);
    if (HasCommandBuilder(m_stHeader.commandId))
        BuildCommandBlock(parameter);
    else
        m_bHeaderOnly = true; // a bare header unless a record or an octet string comes later
    UpdateHeader();
}

bool CEasyCommand::AddRecord(const uint8_t* id, const char* name, uint32_t value)
{
    PLOG(L"%ls. %ld", LOG_AT(L"CEasyCommand::AddRecord()"));
    m_bHeaderOnly = false;
    std::unique_ptr<vask_record> record(new (std::nothrow) vask_record());
    if (!record)
        return false;
    // The id field is copied whole, so a non-null id must point to that many bytes. A name shorter
    // than its field is zero-padded by the memset; one as long or longer fills the field with no
    // terminating zero.
    std::memset(record.get(), 0, sizeof(vask_record));
    if (id)
        std::memcpy(record->id, id, sizeof record->id);
    if (name)
        std::memcpy(record->name, name, strnlen(name, sizeof record->name));
    record->value = value;
    m_Records.push_back(std::move(record));
    UpdateHeader();
    // recordCount is one byte, so counts above 255 are kept modulo 256 there, while the header
    // length still counts every record.
    UpdateCommand();
    return true;
}

bool CEasyCommand::AddRecord(const uint8_t* id, const char* name, CIPAddress& address)
{
    return AddRecord(id, name, address.GetAddrN32());
}

const vask_record* CEasyCommand::GetVaskRecord(int index) const
{
    if (index < 0 || index >= GetRecordNum())
        return nullptr;
    return m_Records[index].get();
}

bool CEasyCommand::AddExtParamObject(CVaskExtParam* parameter)
{
    // Ownership passes at once: a parameter without data is deleted and false is returned. A kept
    // parameter sets the extension flag, which marks that a section follows the records.
    std::unique_ptr<CVaskExtParam> owned(parameter);
    if (!owned || !owned->IsData())
        return false;
    m_ExtParams.push_back(std::move(owned));
    m_stCommand.extensionFlag = 1;
    return true;
}

CVaskExtParam* CEasyCommand::GetExtParamObject(uint32_t id) const
{
    // Returns the first parameter with the id; later duplicates are reached only through
    // GetExtParamAt.
    for (const auto& parameter : m_ExtParams)
        if (parameter->GetParameterID() == id)
            return parameter.get();
    return nullptr;
}

CVaskExtParam* CEasyCommand::GetExtParamAt(int index) const
{
    if (index < 0 || index >= GetExtParamNum())
        return nullptr;
    return m_ExtParams[index].get();
}

void CEasyCommand::UpdateHeader()
{
    // For example, two records and no extension give kVaskCommandSize + 2 × kVaskRecordSize, and a
    // header-only command gives 0.
    m_stHeader.length = m_bHeaderOnly ? 0
                                      : kVaskCommandSize + kVaskRecordSize * static_cast<uint32_t>(m_Records.size()) +
                                            static_cast<uint32_t>(GetExtDataSize());
}

void CEasyCommand::UpdateCommand() { m_stCommand.recordCount = static_cast<uint8_t>(m_Records.size()); }

// ---------------------------------------------------------------------------
// Serialising

int CEasyCommand::GetExtDataSize() const
{
    if (m_ExtParams.empty())
        return 0;
    // The 4 bytes hold the section's own length prefix, written by GetCreateExtSectionData. With
    // no parameters there is no section at all.
    uint32_t size = 4;
    for (const auto& parameter : m_ExtParams)
        size += parameter->GetExpectDataSize(m_cVaskExtParam);
    return static_cast<int>(size);
}

bool CEasyCommand::GetCreateCmdData(uint8_t* out, int* length)
{
    static const wchar_t* kFn = L"CEasyCommand::GetCreateCmdData()";
    // Two-call pattern: a null out or a too-small *length returns false with the size needed in
    // *length, and the caller retries with a buffer that large.
    if (!length) {
        PLOG(L"%ls. %ld error 1", LOG_AT(kFn));
        return false;
    }
    uint32_t bodySize = 0;
    std::unique_ptr<uint8_t[]> body;
    // The body is built before the buffer check, so a builder failure is reported even on a size
    // query.
    if (!m_bHeaderOnly) {
        const uint32_t records = static_cast<uint32_t>(m_Records.size());
        const uint32_t extension = static_cast<uint32_t>(GetExtDataSize());
        bodySize = kVaskCommandSize + kVaskRecordSize * records + extension;
        body.reset(new (std::nothrow) uint8_t[bodySize]());
        if (!body) {
            PLOG(L"%ls. %ld error 2", LOG_AT(kFn));
            return false;
        }
        // The count is written again here so the block carries the current count even if records
        // changed since the last UpdateCommand.
        m_stCommand.recordCount = static_cast<uint8_t>(records);
        std::memcpy(body.get(), &m_stCommand, kVaskCommandSize);
        uint32_t position = kVaskCommandSize;
        for (const auto& record : m_Records) {
            std::memcpy(body.get() + position, record.get(), kVaskRecordSize);
            position += kVaskRecordSize;
        }
        if (!GetCreateExtSectionData(body.get() + position, static_cast<int>(extension))) {
            PLOG(L"%ls. %ld error 3", LOG_AT(kFn));
            return false;
        }
    }
    const uint32_t total = kVaskHeaderSize + bodySize;
    if (!out || *length < 0 || static_cast<uint32_t>(*length) < total) {
        *length = static_cast<int>(total);
        return false;
    }
    // The whole caller buffer is zeroed, so bytes past the message read as zero.
    std::memset(out, 0, static_cast<size_t>(*length));
    // The header length becomes the body size actually written, which is 0 for a header-only
    // command.
    m_stHeader.length = bodySize;
    std::memcpy(out, &m_stHeader, kVaskHeaderSize);
    if (bodySize)
        std::memcpy(out + kVaskHeaderSize, body.get(), bodySize);
    OutputLog();
    return true;
}

bool CEasyCommand::WriteExtParam(const CVaskExtParam& parameter, uint8_t* position, uint32_t* written)
{
    const VaskExtParam& codec = m_cVaskExtParam;
    // Each id goes to its codec setter, which writes the element at position and reports its size
    // in written. Ids only read on receipt, such as passwords or random data, fall to the default
    // case.
    switch (parameter.GetParameterID()) {
    case VASK_PARAM_PJ_LIST:
        return codec.SetPJList(position, written, *parameter.GetExtParamPjList());
    case VASK_PARAM_USER_ID:
        return codec.SetUserID(position, written, *parameter.GetExtParamUserID());
    case VASK_PARAM_ALL_USER_LIST:
    case VASK_PARAM_ACTIVE_USER_LIST:
    case VASK_PARAM_RESERVE_USER_LIST:
        return codec.SetUserList(position, written, parameter.GetParameterID(),
                                 *static_cast<VASK_USER_ID_LIST*>(parameter.GetVaskDataPtr()));
    case VASK_PARAM_RWD_VERSION:
        return codec.SetRWDVersion(position, written, *parameter.GetExtParamRWDVersion());
    case VASK_PARAM_CLIENT_RESOLUTION:
        return codec.SetClientResolution(position, written, *parameter.GetExtParamClientResolution());
    case VASK_PARAM_MAX_USER_NUM:
        return codec.SetMaxUserNum(position, written, *parameter.GetExtParamMaxUserNum());
    case VASK_PARAM_CURRENT_USER_NUM:
        return codec.SetCurrentUserNum(position, written, *parameter.GetExtParamCurrentUserNum());
    case VASK_PARAM_DYNAMIC_CLIENT_RESOLUTION:
        return codec.SetDynamicClientResolution(position, written);
    case VASK_PARAM_RESOLUTION_MULTI_USER:
        return codec.SetResolutionMultiUser(position, written, *parameter.GetExtParamResolutionMultiUser());
    case VASK_PARAM_FCN_PARAM:
        return codec.SetFCNParam(position, written, *parameter.GetExtParamFCNParams());
    case VASK_PARAM_OCTET_STRING: {
        const auto* octets = parameter.GetExtParamOctetString();
        return codec.SetOctetString(position, written, octets->data, octets->length);
    }
    case VASK_PARAM_HAS_CONTROL_PAD:
        return codec.SetHasControlPad(position, written);
    case VASK_PARAM_INVOICE: {
        const auto* invoice = parameter.GetExtParamInvoice();
        return codec.SetInvoice(position, written, &invoice->from, invoice->toList);
    }
    case VASK_PARAM_RWD_CONTROL_MODE: {
        const auto* control = parameter.GetExtParamRWDControlMode();
        return codec.SetRWDControlMode(position, written, control->mode, control->user);
    }
    case VASK_PARAM_SHARED_INFORMATION_PARAMETER: {
        const auto* delivery = parameter.GetExtParamDeliveryParameter();
        return codec.SetSharedInformationParameter(position, written, delivery->imageDelivery, delivery->thumbnail,
                                                   nullptr);
    }
    case VASK_PARAM_SECURE_RWD_PARAMS:
        return codec.SetSecureRWDParams(position, written, *parameter.GetExtParamSecureRWDParams());
    case VASK_PARAM_TRANSMITTER_INFO:
        return codec.SetTransmitterInfo(position, written, *parameter.GetExtParamTransmitterInfo());
    case VASK_PARAM_WEBRTC_PARAMETER:
        return codec.SetWebRTCParameter(position, written, *parameter.GetExtParamWebRTCParameter());
    case VASK_PARAM_SERVER_OS:
        return codec.SetServerOS(position, written, *parameter.GetExtParamServerOS());
    default:
        // written stays 0, which GetCreateExtSectionData accepts only when the expected size is
        // also 0.
        return true; // writes nothing
    }
}

bool CEasyCommand::GetCreateExtSectionData(uint8_t* out, int size)
{
    // Fewer than 8 bytes means no element fits after the prefix, so nothing is written. This
    // covers the 0 that GetExtDataSize gives with no parameters.
    if (size < 8)
        return true;
    if (!out)
        return false;
    // The prefix counts the element bytes after itself: elements of 12 and 20 bytes give a size of
    // 36 and a prefix of 32.
    ByteWriter(out, static_cast<size_t>(size)).u32le(static_cast<uint32_t>(size - 4));
    uint32_t position = 4;
    for (const auto& parameter : m_ExtParams) {
        const uint32_t expected = parameter->GetExpectDataSize(m_cVaskExtParam);
        // The room left is checked before writing, so a parameter that would run past the section
        // stops the build.
        if (static_cast<uint32_t>(size) - position < expected)
            return false;
        // A message carries one invoice: every invoice element is written
        // from the first. What is written must fit the room reserved for this
        // parameter, checked before writing, not after.
        const CVaskExtParam* source = parameter.get();
        if (parameter->GetParameterID() == VASK_PARAM_INVOICE) {
            source = GetExtParamObject(VASK_PARAM_INVOICE);
            if (source->GetExpectDataSize(m_cVaskExtParam) != expected)
                return false;
        }
        uint32_t written = 0;
        if (!source->IsData() || !WriteExtParam(*source, out + position, &written) || written != expected)
            return false;
        position += written;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Parsing

bool CEasyCommand::AnalysisHeader(vask_header& header, const uint8_t* data, int length)
{
    // The header is zeroed first so that a rejected message leaves a zero header. It is then
    // copied raw, in host layout with no byte-order change.
    std::memset(&header, 0, sizeof header);
    if (!HasMagicAndVersion(data, length))
        return false;
    std::memcpy(&header, data, sizeof header);
    return true;
}

CEasyCommand* CEasyCommand::ParseReceivedCommand(const uint8_t* data, int length)
{
    // The magic is checked before allocating. On success the caller owns the returned object.
    if (!HasMagicAndVersion(data, length))
        return nullptr;
    std::unique_ptr<CEasyCommand> command(new (std::nothrow) CEasyCommand(data, length));
    if (!command || command->m_bRefused)
        return nullptr;
    return command.release();
}

// Reads a received message, every read bounded by the bytes received. The
// command block, the records and command 21's record and capability block
// must all be there, or the whole message is refused (false): a message cut
// inside them is not a message we can act on. The extension section alone
// may end early; the elements that fit are kept.
bool CEasyCommand::ParseBody(const uint8_t* data, int length)
{
    if (!data || length < static_cast<int>(kVaskHeaderSize))
        return false;
    ByteReader reader(data, static_cast<size_t>(length));
    // The header is copied raw; the length check above guarantees the bytes are there.
    reader.read(&m_stHeader, sizeof m_stHeader);

    if (m_stHeader.commandId == kVaskCapabilityReply) {
        // One record and the capability block; the header length is not consulted.
        if (!reader.has(kVaskRecordSize + kVaskCapabilitySize))
            return false;
        vask_record record;
        reader.read(&record, sizeof record);
        reader.read(m_ucCapability, sizeof m_ucCapability);
        // AddRecord also sets the record count and header length, as it does for a built command.
        return AddRecord(record.id, record.name, record.value);
    }
    if (m_stHeader.commandId == kVaskClientDisconnected && m_stHeader.length == 0) {
        // A bare command 8 reads as a block holding 1 at offsets 4 and 8.
        ByteWriter data(m_stCommand.data, sizeof m_stCommand.data);
        data.u32le(1);
        data.u32le(1);
        return true;
    }
    // A bare header is a complete message, and the command block stays zero.
    if (m_stHeader.length == 0)
        return true;
    // A body shorter than the command block refuses the message.
    if (!reader.read(&m_stCommand, sizeof m_stCommand))
        return false;
    // Any bytes of command 8 beyond its command block are ignored.
    if (m_stHeader.commandId == kVaskClientDisconnected)
        return true;
    const uint32_t records = m_stCommand.recordCount;
    // Every record the block announces must be present before any is read. There are at most 255,
    // since the count field is one byte.
    if (!reader.has(static_cast<size_t>(kVaskRecordSize) * records))
        return false;
    for (uint32_t i = 0; i < records; ++i) {
        vask_record record;
        reader.read(&record, sizeof record);
        if (!AddRecord(record.id, record.name, record.value))
            return false;
    }
    // The extension's result is not checked: elements parsed before a failure stay, and the
    // message is kept.
    if (m_stCommand.extensionFlag != 0 && reader.remaining() >= sizeof(vask_extension))
        AnalysisExtData(reinterpret_cast<const vask_extension*>(reader.current()),
                        static_cast<uint32_t>(reader.remaining()));
    return true;
}

bool CEasyCommand::AnalysisExtData(const vask_extension* section, uint32_t available)
{
    // The list is cleared first, so parsing replaces any earlier parameters.
    ClearExtension();
    if (!section || available < sizeof(vask_extension))
        return false;
    ByteReader reader(section, available);
    // For example, a declared total of 100 with 60 bytes left limits parsing to those 60.
    const uint32_t declared = reader.u32le();
    // The declared total never reaches past the bytes received.
    ByteReader elements = reader.sub(std::min<size_t>(declared, reader.remaining()));
    bool result = true;
    while (elements.remaining() != 0) {
        const uint8_t* value = nullptr;
        uint32_t length = 0;
        const uint32_t id = m_cVaskExtParam.GetVaskParam(elements.current(), static_cast<uint32_t>(elements.remaining()),
                                                         &value, &length);
        // An element that cannot be decoded stops parsing, and the elements kept so far stay.
        if (id == VASK_PARAM_INVALID)
            break;
        switch (id) {
        case VASK_PARAM_PJ_LIST: case VASK_PARAM_USER_ID: case VASK_PARAM_ALL_USER_LIST:
        case VASK_PARAM_ACTIVE_USER_LIST: case VASK_PARAM_RESERVE_USER_LIST: case VASK_PARAM_CLIENT_RESOLUTION:
        case VASK_PARAM_MAX_USER_NUM: case VASK_PARAM_CURRENT_USER_NUM: case VASK_PARAM_DYNAMIC_CLIENT_RESOLUTION:
        case VASK_PARAM_RESOLUTION_MULTI_USER: case VASK_PARAM_FCN_PARAM: case VASK_PARAM_OCTET_STRING:
        case VASK_PARAM_FIRST_USER: case VASK_PARAM_INVOICE: case VASK_PARAM_RWD_CONTROL_MODE:
        case VASK_PARAM_SHARED_INFORMATION_PARAMETER: case VASK_PARAM_PASSWORD: case VASK_PARAM_SHARED_WB_PIN:
        case VASK_PARAM_RANDOM_DATA: {
            std::unique_ptr<CVaskExtParam> parameter(new (std::nothrow)
                                                         CVaskExtParam(id, m_cVaskExtParam, value, length));
            // A kept id whose value CVaskExtParam cannot hold fails the section, though earlier
            // elements remain in the list.
            if (!parameter || !parameter->IsData())
                return false;
            m_ExtParams.push_back(std::move(parameter));
            result = true;
            break;
        }
        default:
            result = true; // not kept on receipt
            break;
        }
        // Each element occupies its own header plus the value length GetVaskParam reported.
        elements.skip(VASK_ELEMENT_HEADER_SIZE + static_cast<size_t>(length));
    }
    return result;
}

// ---------------------------------------------------------------------------
// Clearing and logging

void CEasyCommand::Clear()
{
    // Only a capability reply fills the capability block, so only it needs clearing. The check
    // must run before the header is zeroed.
    if (m_stHeader.commandId == kVaskCapabilityReply)
        std::memset(m_ucCapability, 0, sizeof m_ucCapability);
    std::memset(&m_stHeader, 0, sizeof m_stHeader);
    std::memset(&m_stCommand, 0, sizeof m_stCommand);
    ClearRecord();
    ClearExtension();
    // A cleared command serialises as a bare header until something is added.
    m_bHeaderOnly = true;
}

void CEasyCommand::ClearRecord() { m_Records.clear(); }

void CEasyCommand::ClearExtension() { m_ExtParams.clear(); }

// The structure of a message only: never record names (connection keywords)
// nor element values (keys, passwords, random data).
void CEasyCommand::OutputLog()
{
    PLOG(L"%ls. %ld. Command:%u, Length:%u, Records:%d, ExtParams:%d",
         LOG_AT(L"CEasyCommand::OutputLog()"), m_stHeader.commandId, m_stHeader.length, GetRecordNum(), GetExtParamNum());
    OutputLogExt();
}

void CEasyCommand::OutputLogExt()
{
    for (int i = 0; i < GetExtParamNum(); ++i)
        PLOG(L"%ls. %ld. \tExtParam[%d]:%u", LOG_AT(L"CEasyCommand::OutputLogExt()"), i,
             m_ExtParams[i]->GetParameterID());
}
