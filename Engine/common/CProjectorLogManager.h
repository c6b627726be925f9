#pragma once
// The projector's status and configuration logs: the list of queries sent
// with the log request, the parsing of the projector's answers and the two
// JSON documents built from them for the update server. One call at a time;
// no lock is taken here.
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"
#include "Engine/Mac/CommonMac/CProjectorLogAgentInfoMac.h"

enum EnumCommonElements {
    e_CommonCreateDateTime = 0,
    e_CommonAgentCode,
    e_CommonAgentVersion,
    e_CommonAgentIdentifier,
    e_CommonAgentLocale,
    e_CommonAgentOS,
};

enum EnumDeviceElements {
    e_DeviceSerial = 0,
    e_DeviceFirmwareVersion,
    e_DeviceServiceLog,
    e_DeviceAfterServiceInfo,
    e_DeviceLocalTime,
    e_DeviceColorMode,
    e_DeviceAirTemperatureLimit,
    e_DeviceTotalLamphours,
    e_DeviceLastLightCalibration,
    e_DeviceBaseSensorLum,
    e_DeviceBaseSensorTemp,
    e_DeviceErrorLog,
    e_DeviceErrorCounter,
    e_DeviceTempLog,
    e_DeviceErrorDetailLog,
    e_DeviceIMAppErrorLog,
    e_DeviceWarningLog,
    e_DeviceWarningCounter,
    e_DeviceInitialPowerOnDate,
    e_DeviceLampReplaceDate,
    e_DevicePB1Log,
    e_DevicePB2Log,
    e_DeviceLD1ErrorLog,
    e_DeviceLD1WarningLog,
    e_DeviceLuminanceConst,
    e_DeviceLuminanceSetting,
    e_DeviceLuminanceLevel,
    e_DeviceLensType,
    e_DeviceACLog,
    e_DeviceTempWarningLog,
    e_DeviceTempHistory,
    e_DeviceVolume,
    e_DeviceProjectorName,
    e_DeviceConstantRemain,
    e_DeviceElementCount
};

class LUMORA_EXPORT CProjectorLogManager {
public:
    // One log value: the JSON key, the query text sent to the projector
    // (empty for the computer's own values) and the value, already escaped.
    struct Element {
        std::string name;
        std::string command;
        std::string value;
    };

    // The common values from now (UTC) and this computer's agent information.
    CProjectorLogManager();
    // The common values from the given creation time and this computer's
    // agent information.
    explicit CProjectorLogManager(std::time_t creationTime);
    // The common values given (a fixed creation time, identifier and locale).
    CProjectorLogManager(std::time_t creationTime, const std::string& identifier, const std::string& locale);
    CProjectorLogManager(const CProjectorLogManager&) = delete;
    CProjectorLogManager& operator=(const CProjectorLogManager&) = delete;

    // The query list sent with the log request (built once).
    unsigned char* GetProjectorLogCommandList();
    int GetSizeOfProjectorLogCommandList() const;

    // Parses the projector's answers into the device values, then builds
    // both logs again. A reply is read only as far as it holds whole fields.
    void SetProjectorLogCommandReply(const unsigned char* reply, int size);

    // The JSON documents without a terminating NUL; before the first reply a
    // one-byte array holding 0 with size 0.
    unsigned char* GetProjectorStatusLog();
    int GetSizeOfProjectorStatusLog() const;
    unsigned char* GetProjectorConfigLog();
    int GetSizeOfProjectorConfigLog() const;

    const std::map<EnumDeviceElements, Element>& DeviceElements() const { return m_mapDeviceElements; }
    const std::map<EnumCommonElements, Element>& CommonElements() const { return m_mapCommonElements; }

    // The 32-bit little-endian value at `data`.
    static int32_t CharToIntLE(const unsigned char* data);
    // The JSON text of one answer (the escaping table); `size` bounds the
    // look-ahead past the answer's end, beyond which bytes count as 0.
    static std::string EscapeAnswer(const unsigned char* reply, size_t begin, size_t length, size_t size);

private:
    void SetCommonElements(std::time_t creationTime, const std::string& identifier, const std::string& locale);
    void SetDeviceElementToMap();
    void SerializeCommandList();
    void SetCommand(const std::string& command);
    void PushbackDatasizeToCommandList(uint32_t value);
    void SerializeProjectorStatusLog();
    void SerializeProjectorConfigLog();
    void OpenJson(std::string& json);
    void SetDevicesToJson(std::string& json, bool statusLog);
    bool HasDevice() const;
    void SetCommonElementToJsonVec(std::string& json, EnumCommonElements element);
    void SetDeviceElementToJsonVec(std::string& json, EnumDeviceElements element);
    static void SetKeyAndValueToJsonVec(std::string& json, const Element& element);
    static void SetJsonString(std::string& json, const std::string& text);
    // Opens a section ("name":{), with a comma unless the text just opened
    // an object or array; returns where the section began.
    static size_t OpenSection(std::string& json, const char* name);
    // Closes the section opened at `sectionStart`: "}" when it holds a key,
    // else removes it with its key and the comma before it.
    static void SetCloseDelimiter(std::string& json, size_t sectionStart);
    static void CopyToLog(const std::string& json, std::vector<unsigned char>& log);

    std::map<EnumDeviceElements, Element> m_mapDeviceElements;
    std::map<EnumCommonElements, Element> m_mapCommonElements;
    std::vector<unsigned char> m_vecCommandList;
    std::vector<unsigned char> m_vecStatusLog;
    std::vector<unsigned char> m_vecConfigLog;
    std::unique_ptr<CProjectorLogAgentInfoMac> m_pAgentInfo;
    unsigned char m_ucNoLog[1] = {0}; // handed out before the first reply
};
