#pragma once
// One audio device, or one data source of a device that has several, as the
// capture and the output switching look devices up.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"
#include "Platform/Audio/Audio.h"

class LUMORA_EXPORT AudioInputDevice {
public:
    using AudioObjectID = lumora::platform::AudioDeviceId;

    // One entry per data source of each device, or one without a data source
    // when the device's list cannot be read or is empty (PulseAudio devices
    // without ports, the virtual sink among them, are still devices).
    static std::vector<AudioInputDevice> allInputDevices(lumora::platform::AudioSystem* system);
    static std::optional<std::vector<uint32_t>> dataSourcesForDevice(lumora::platform::AudioSystem* system,
                                                                     AudioObjectID device);
    // The first entry whose UID is the virtual device's; the argument is not used.
    static std::optional<AudioInputDevice> findAudioInputDevice(lumora::platform::AudioSystem* system, int unused);
    static std::optional<AudioInputDevice> findAudioInputDeviceWithName(lumora::platform::AudioSystem* system,
                                                                        const std::string& name);

    AudioInputDevice(lumora::platform::AudioSystem* system, AudioObjectID device) { initWithDeviceID(system, device); }
    AudioInputDevice& initWithDeviceID(lumora::platform::AudioSystem* system, AudioObjectID device);
    AudioObjectID deviceID() const { return m_deviceID; }
    void setDataSource(uint32_t source) { m_dataSource = source; }
    uint32_t dataSource() const { return m_dataSource; }
    bool hasDataSource() const { return m_dataSource != 0; }
    std::optional<std::string> deviceName() const;
    std::optional<std::string> deviceUID() const;
    // Empty without a data source or when the call fails.
    std::string dataSourceName() const;

private:
    lumora::platform::AudioSystem* m_system = nullptr;
    AudioObjectID m_deviceID = 0;
    uint32_t m_dataSource = 0;
};
