/*
 * Builds the projector log query list once from a fixed table, then parses the projector's reply
 * and turns it into two JSON documents. Each constructor fills the device map from the table and
 * the common map from the creation time and agent data, then serializes the queries. The order of
 * the reply's entries matches the map's key order, and each entry's index picks the element it
 * fills. Each reply rebuilds the status and config logs from the shared device map. Before the
 * first reply, the log getters hand out a one-byte placeholder.
 */
#include "Engine/common/CProjectorLogManager.h"

#include <cstdio>

namespace {

// Pairs an element with its JSON key and the query text sent for it.
struct DeviceEntry {
    EnumDeviceElements key;
    const char* name;
    const char* command;
};

// Query order is element order: the projector answers in the same order.
constexpr DeviceEntry kDeviceEntries[] = {
    {e_DeviceSerial, "DeviceSerial", "SNO?"},
    {e_DeviceFirmwareVersion, "FirmwareVersion", "VER?"},
    {e_DeviceServiceLog, "ServiceLog", "GETLOG? 00"},
    {e_DeviceAfterServiceInfo, "AfterServiceInfo", "ASINFO?"},
    {e_DeviceLocalTime, "LocalTime", "IMSETTIME?"},
    {e_DeviceColorMode, "ColorMode", "CMODE?"},
    {e_DeviceAirTemperatureLimit, "AirTemperatureLimit", "IMMAXOPTEMP?"},
    {e_DeviceTotalLamphours, "TotalLamphours", "LAMP?"},
    {e_DeviceLastLightCalibration, "LastLightCalibration", "LASTCALIB?"},
    {e_DeviceBaseSensorLum, "BaseSensorLum", "LDR LDTabACBaseSensorLum 00 00"},
    {e_DeviceBaseSensorTemp, "BaseSensorTemp", "LDR LDTabACBaseTemp 00"},
    {e_DeviceErrorLog, "ErrorLog", "LOGINFO? 01 00"},
    {e_DeviceErrorCounter, "ErrorCounter", "LOGINFO? 02 00"},
    {e_DeviceTempLog, "TempLog", "LOGINFO? 03 00"},
    {e_DeviceErrorDetailLog, "ErrorDetailLog", "LOGINFO? 04"},
    {e_DeviceIMAppErrorLog, "IMAppErrorLog", "LOGINFO? 05 00"},
    {e_DeviceWarningLog, "WarningLog", "LOGINFO? 06 00"},
    {e_DeviceWarningCounter, "WarningCounter", "LOGINFO? 07 00"},
    {e_DeviceInitialPowerOnDate, "InitialPowerOnDate", "LOGINFO? 08 FF"},
    {e_DeviceLampReplaceDate, "LampReplaceDate", "LOGINFO? 08 00"},
    {e_DevicePB1Log, "PB1Log", "LOGINFO? B1 00"},
    {e_DevicePB2Log, "PB2Log", "LOGINFO? B2 00"},
    {e_DeviceLD1ErrorLog, "LD1ErrorLog", "LOGINFO? C1 00"},
    {e_DeviceLD1WarningLog, "LD1WarningLog", "LOGINFO? C2 00"},
    {e_DeviceLuminanceConst, "LuminanceConst", "LUMCONST?"},
    {e_DeviceLuminanceSetting, "LuminanceSetting", "LUMINANCE?"},
    {e_DeviceLuminanceLevel, "LuminanceLevel", "LUMLEVEL?"},
    {e_DeviceLensType, "LensType", "SFLENS?"},
    {e_DeviceACLog, "ACLog", "SMACLOG?"},
    {e_DeviceTempWarningLog, "TempWarningLog", "SMTEMPERRLOG?"},
    {e_DeviceTempHistory, "TempHistory", "SMTEMPHIST?"},
    {e_DeviceVolume, "Volume", "VOL?"},
    {e_DeviceProjectorName, "ProjectorName", "IMNWPNAME?"},
    {e_DeviceConstantRemain, "ConstantRemain", "MENUINFO? 0B"},
};
// The table must hold exactly one entry per element; adding an enum value without a table row
// fails to compile.
static_assert(sizeof kDeviceEntries / sizeof kDeviceEntries[0] == e_DeviceElementCount);

// These lists choose the elements of each JSON section and the order of their keys; an element
// with no value is left out of its section.
constexpr EnumDeviceElements kMaintenanceInfo[] = {e_DeviceInitialPowerOnDate, e_DeviceLampReplaceDate};
constexpr EnumDeviceElements kStatusUsageInfo[] = {
    e_DeviceServiceLog,    e_DeviceTempLog,      e_DeviceACLog,       e_DeviceTempHistory,
    e_DeviceTempWarningLog, e_DeviceIMAppErrorLog, e_DeviceWarningCounter, e_DeviceWarningLog,
    e_DeviceErrorCounter,  e_DeviceErrorLog,     e_DeviceErrorDetailLog, e_DevicePB1Log,
    e_DevicePB2Log,        e_DeviceLD1ErrorLog,  e_DeviceLD1WarningLog, e_DeviceTotalLamphours,
};
constexpr EnumDeviceElements kConfigUsageInfo[] = {e_DeviceServiceLog, e_DeviceTotalLamphours};
constexpr EnumDeviceElements kConfigInfo[] = {
    e_DeviceProjectorName,  e_DeviceColorMode,      e_DeviceLuminanceSetting, e_DeviceLuminanceLevel,
    e_DeviceLuminanceConst, e_DeviceConstantRemain, e_DeviceAirTemperatureLimit, e_DeviceVolume,
};
constexpr EnumDeviceElements kDeviceServiceInfo[] = {e_DeviceBaseSensorLum, e_DeviceBaseSensorTemp};
constexpr EnumDeviceElements kStatusInfo[] = {e_DeviceAfterServiceInfo, e_DeviceLensType,
                                              e_DeviceLastLightCalibration};

// Formats the time as UTC in the form YYYY-MM-DDThh:mm:ssZ; the 64-byte buffer is far larger than
// the 20 characters this needs.
std::string CreationTimeText(std::time_t time)
{
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string AgentText(void (CProjectorLogAgentInfoMac::*query)(char*), CProjectorLogAgentInfoMac& agent)
{
    // The buffer starts zeroed, and the last byte is forced to 0 afterward, so the text ends
    // inside the buffer even if the query fills it.
    char buffer[CProjectorLogAgentInfoMac::kBufferSize] = {};
    (agent.*query)(buffer);
    buffer[sizeof buffer - 1] = 0;
    return buffer;
}

} // namespace

// The current time is taken once here and passed on, so the creation time is fixed at
// construction.
CProjectorLogManager::CProjectorLogManager() : CProjectorLogManager(std::time(nullptr)) {}

CProjectorLogManager::CProjectorLogManager(std::time_t creationTime)
    : m_pAgentInfo(std::make_unique<CProjectorLogAgentInfoMac>())
{
    SetDeviceElementToMap();
    SetCommonElements(creationTime, AgentText(&CProjectorLogAgentInfoMac::getUUID, *m_pAgentInfo),
                      AgentText(&CProjectorLogAgentInfoMac::getLocale, *m_pAgentInfo));
    SerializeCommandList();
}

// This form never creates the agent object; m_pAgentInfo stays null and is not read anywhere in
// this file.
CProjectorLogManager::CProjectorLogManager(std::time_t creationTime, const std::string& identifier,
                                           const std::string& locale)
{
    SetDeviceElementToMap();
    SetCommonElements(creationTime, identifier, locale);
    SerializeCommandList();
}

void CProjectorLogManager::SetCommonElements(std::time_t creationTime, const std::string& identifier,
                                             const std::string& locale)
{
    m_mapCommonElements[e_CommonCreateDateTime] = {"CreateDateTime", "", CreationTimeText(creationTime)};
    m_mapCommonElements[e_CommonAgentCode] = {"AgentCode", "", "Quorv"};
    m_mapCommonElements[e_CommonAgentVersion] = {"AgentVersion", "", "330"};
    m_mapCommonElements[e_CommonAgentIdentifier] = {"AgentIdentifier", "", identifier};
    m_mapCommonElements[e_CommonAgentLocale] = {"AgentLocale", "", locale};
    m_mapCommonElements[e_CommonAgentOS] = {"AgentOS", "", "mac"};
}

// std::map orders keys by enum value, so the serialized command list follows the enum order
// whatever the table's row order.
void CProjectorLogManager::SetDeviceElementToMap()
{
    for (const DeviceEntry& entry : kDeviceEntries)
        m_mapDeviceElements[entry.key] = {entry.name, entry.command, ""};
}

void CProjectorLogManager::SerializeCommandList()
{
    // Clearing first lets a rebuild start from an empty list rather than appending to an old one.
    m_vecCommandList.clear();
    for (const auto& [key, element] : m_mapDeviceElements)
        SetCommand(element.command);
}

void CProjectorLogManager::SetCommand(const std::string& command)
{
    // Every command ends in at least one zero byte and is padded to 4 bytes.
    const size_t length = command.size();
    // Padding is 1 to 4 bytes, never 0, so each command ends in a zero byte: "SNO?" (4 bytes) gets
    // 4, giving a size of 8; "GETLOG? 00" (10 bytes) gets 2, giving 12.
    const size_t padding = 4 - length % 4;
    // Each command goes out as a 4-byte little-endian size followed by the padded text.
    PushbackDatasizeToCommandList(static_cast<uint32_t>(length + padding));
    m_vecCommandList.insert(m_vecCommandList.end(), command.begin(), command.end());
    m_vecCommandList.insert(m_vecCommandList.end(), padding, 0);
}

void CProjectorLogManager::PushbackDatasizeToCommandList(uint32_t value)
{
    // Lowest byte first: 12 goes out as 0C 00 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        m_vecCommandList.push_back(static_cast<unsigned char>(value >> shift));
}

unsigned char* CProjectorLogManager::GetProjectorLogCommandList()
{
    return m_vecCommandList.data();
}

int CProjectorLogManager::GetSizeOfProjectorLogCommandList() const
{
    return static_cast<int>(m_vecCommandList.size());
}

int32_t CProjectorLogManager::CharToIntLE(const unsigned char* data)
{
    // Bytes 01 00 00 00 give 1; FF FF FF FF gives -1, which the reply parser treats as a failed
    // entry.
    const uint32_t value = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                           uint32_t(data[3]) << 24;
    return static_cast<int32_t>(value);
}

std::string CProjectorLogManager::EscapeAnswer(const unsigned char* reply, size_t begin, size_t length, size_t size)
{
    // Look-ahead may run into the next entry; past the reply it reads 0.
    auto at = [&](size_t index) -> unsigned char { return index < size ? reply[index] : 0; };
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length);
    const size_t end = begin + length;
    for (size_t i = begin; i < end; ++i) {
        const unsigned char byte = reply[i];
        switch (byte) {
        case '"': text += "\\\""; break;
        case '\\': text += "\\\\"; break;
        case '/': text += "\\/"; break;
        case 0x08: text += "\\u0008"; break;
        case 0x0C: text += "\\u000c"; break;
        case 0x0A: text += "\\u000a"; break;
        case 0x09: text += "\\u0009"; break;
        // For the bytes "A", CR, ":", 0: "A" is kept, the CR is dropped because a colon and then 0
        // follow it, the colon is dropped because 0 follows it, and the 0 is dropped, leaving "A".
        case 0x0D:
            // The end marker (carriage return, colon, then 0) is dropped.
            if (at(i + 1) == ':' && (i + 1 == end || at(i + 2) == 0))
                break;
            text += "\\u000d";
            break;
        case ':':
            // A colon stays unless the next byte is 0 or lies past the reply.
            if (at(i + 1) != 0)
                text += ':';
            break;
        // Zero bytes never reach the text, so a NUL inside an answer cannot end the JSON string
        // early.
        case 0: break;
        default:
            if (byte < 0x20) {
                // Other control bytes would make the document invalid JSON.
                text += "\\u00";
                text += kHex[byte >> 4];
                text += kHex[byte & 0x0F];
            } else {
                text += static_cast<char>(byte);
            }
        }
    }
    return text;
}

void CProjectorLogManager::SetProjectorLogCommandReply(const unsigned char* reply, int size)
{
    // A null reply or a size of 0 or less is read as empty; the loop is skipped and both logs are
    // still rebuilt, from the old values.
    const size_t total = reply && size > 0 ? static_cast<size_t>(size) : 0;
    size_t position = 0;
    int entry = 0;
    // A status or length needs 4 whole bytes, and an answer must lie inside
    // the reply; a reply that breaks either ends here, keeping what was read.
    while (position < total) {
        if (total - position < 4)
            break;
        const int32_t status = CharToIntLE(reply + position);
        position += 4;
        // A negative status carries no length or data; the entry's element keeps its old value and
        // the next 4 bytes start the next entry.
        if (status < 0) {
            ++entry;
            continue;
        }
        if (total - position < 4)
            break;
        const int32_t length = CharToIntLE(reply + position);
        position += 4;
        // Example: status 0 and length 5 consume 4 + 4 + 5 = 13 bytes; a length that overruns the
        // remaining bytes stops parsing.
        if (length < 0 || static_cast<size_t>(length) > total - position)
            break;
        std::string value = EscapeAnswer(reply, position, static_cast<size_t>(length), total);
        position += static_cast<size_t>(length);
        // Past the last known element a hostile reply may go on for long:
        // such a counter is no element, so it is never made one.
        if (entry < e_DeviceElementCount) {
            auto element = m_mapDeviceElements.find(static_cast<EnumDeviceElements>(entry));
            if (element != m_mapDeviceElements.end())
                element->second.value = std::move(value);
        }
        ++entry;
    }
    // Both documents are rebuilt from the whole device map, so values from earlier replies stay in
    // them unless they are overwritten.
    SerializeProjectorStatusLog();
    SerializeProjectorConfigLog();
}

unsigned char* CProjectorLogManager::GetProjectorStatusLog()
{
    // While no log exists, the placeholder keeps the pointer non-null; the size reported with it
    // is 0.
    return m_vecStatusLog.empty() ? m_ucNoLog : m_vecStatusLog.data();
}

int CProjectorLogManager::GetSizeOfProjectorStatusLog() const
{
    return static_cast<int>(m_vecStatusLog.size());
}

unsigned char* CProjectorLogManager::GetProjectorConfigLog()
{
    return m_vecConfigLog.empty() ? m_ucNoLog : m_vecConfigLog.data();
}

int CProjectorLogManager::GetSizeOfProjectorConfigLog() const
{
    return static_cast<int>(m_vecConfigLog.size());
}

bool CProjectorLogManager::HasDevice() const
{
    const std::string& serial = m_mapDeviceElements.at(e_DeviceSerial).value;
    // Without a real serial the Devices array stays empty. A bare "SNO=" and a serial of all zeros
    // count as no device.
    return !(serial.empty() || serial == "SNO=" || serial == "SNO=00000000000");
}

void CProjectorLogManager::OpenJson(std::string& json)
{
    // Assigning rather than appending resets any text the caller passed in.
    json = "{";
    size_t section = OpenSection(json, "Header");
    SetCommonElementToJsonVec(json, e_CommonCreateDateTime);
    SetCloseDelimiter(json, section);
    section = OpenSection(json, "Agent");
    SetCommonElementToJsonVec(json, e_CommonAgentCode);
    SetCommonElementToJsonVec(json, e_CommonAgentVersion);
    SetCommonElementToJsonVec(json, e_CommonAgentIdentifier);
    SetCommonElementToJsonVec(json, e_CommonAgentLocale);
    SetCommonElementToJsonVec(json, e_CommonAgentOS);
    SetCloseDelimiter(json, section);
}

void CProjectorLogManager::SetDevicesToJson(std::string& json, bool statusLog)
{
    json += ",";
    SetJsonString(json, "Devices");
    json += ":[";
    // The three top-level device keys come before any section, so their commas follow the rule of
    // SetKeyAndValueToJsonVec.
    if (HasDevice()) {
        json += "{";
        SetDeviceElementToJsonVec(json, e_DeviceSerial);
        SetDeviceElementToJsonVec(json, e_DeviceFirmwareVersion);
        SetDeviceElementToJsonVec(json, e_DeviceLocalTime);
        auto section = [&](const char* name, const auto& elements) {
            const size_t start = OpenSection(json, name);
            for (EnumDeviceElements element : elements)
                SetDeviceElementToJsonVec(json, element);
            SetCloseDelimiter(json, start);
        };
        if (statusLog) {
            section("MaintenanceInfo", kMaintenanceInfo);
            section("UsageInfo", kStatusUsageInfo);
        } else {
            section("UsageInfo", kConfigUsageInfo);
            section("ConfigInfo", kConfigInfo);
            section("DeviceServiceInfo", kDeviceServiceInfo);
            section("StatusInfo", kStatusInfo);
        }
        json += "}";
    }
    json += "]";
}

void CProjectorLogManager::SerializeProjectorStatusLog()
{
    std::string json;
    OpenJson(json);
    SetDevicesToJson(json, true);
    // Closes the top-level object opened by OpenJson.
    json += "}";
    CopyToLog(json, m_vecStatusLog);
}

void CProjectorLogManager::SerializeProjectorConfigLog()
{
    std::string json;
    OpenJson(json);
    SetDevicesToJson(json, false);
    json += "}";
    CopyToLog(json, m_vecConfigLog);
}

void CProjectorLogManager::SetCommonElementToJsonVec(std::string& json, EnumCommonElements element)
{
    SetKeyAndValueToJsonVec(json, m_mapCommonElements.at(element));
}

void CProjectorLogManager::SetDeviceElementToJsonVec(std::string& json, EnumDeviceElements element)
{
    SetKeyAndValueToJsonVec(json, m_mapDeviceElements.at(element));
}

void CProjectorLogManager::SetKeyAndValueToJsonVec(std::string& json, const Element& element)
{
    // A value that is empty or "ERR" produces no key at all.
    if (element.value.empty() || element.value == "ERR")
        return;
    const char last = json.empty() ? '{' : json.back();
    // A comma is added only after a value; right after an opening or closing bracket, none is
    // added.
    if (last != '{' && last != '}' && last != '[' && last != ']')
        json += ",";
    SetJsonString(json, element.name);
    json += ":";
    SetJsonString(json, element.value);
}

void CProjectorLogManager::SetJsonString(std::string& json, const std::string& text)
{
    json += '"';
    json += text;
    json += '"';
}

size_t CProjectorLogManager::OpenSection(std::string& json, const char* name)
{
    const size_t start = json.size();
    const char last = json.empty() ? '{' : json.back();
    if (last != '{' && last != '[')
        json += ",";
    SetJsonString(json, name);
    json += ":{";
    return start;
}

void CProjectorLogManager::SetCloseDelimiter(std::string& json, size_t sectionStart)
{
    // A closing quote means at least one key was written. Otherwise the section is empty: the text
    // ends in "{", and cutting back to sectionStart removes the comma, the key and the brace, so
    // an empty section leaves no trace.
    if (!json.empty() && json.back() == '"')
        json += "}";
    else
        json.resize(sectionStart);
}

void CProjectorLogManager::CopyToLog(const std::string& json, std::vector<unsigned char>& log)
{
    log.assign(json.begin(), json.end());
}
