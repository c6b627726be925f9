/*
 * Lists capture devices through a platform AudioSystem, expanding each device into one entry per
 * data source, and searches that list by UID or by name. Every query goes back to the AudioSystem
 * each time, so an entry holds only the system pointer, a device ID and a data-source ID. An entry
 * reports nothing when its system pointer is null or a call returns a nonzero status.
 */
#include "Engine/Mac/CommonMac/AudioInputDevice.h"

#include "AudioDriver/AudioDeviceConstants.h"
#include "Engine/common/CLogManager.h"

using lumora::platform::AudioSystem;
using lumora::platform::AudioSystemError;

std::vector<AudioInputDevice> AudioInputDevice::allInputDevices(AudioSystem* system)
{
    std::vector<AudioInputDevice> result;
    if (!system)
        return result;
    std::vector<AudioObjectID> devices;
    // A failed device listing gives an empty list, the same as having no devices.
    if (system->Devices(&devices) != 0)
        return result;
    for (AudioObjectID device : devices) {
        const auto sources = dataSourcesForDevice(system, device);
        // An unreadable source list still yields the device, as one entry with data source 0.
        if (!sources) {
            result.emplace_back(system, device);
            continue;
        }
        if (sources->empty()) {
            // A device without ports is still one device here: the virtual
            // sink has none.
            result.emplace_back(system, device);
            continue;
        }
        for (uint32_t source : *sources) {
            // Each source gets its own entry over the same device ID; a source ID of 0 would read
            // as no source, since hasDataSource tests for nonzero.
            AudioInputDevice entry(system, device);
            entry.setDataSource(source);
            result.push_back(entry);
        }
    }
    return result;
}

std::optional<std::vector<uint32_t>> AudioInputDevice::dataSourcesForDevice(AudioSystem* system, AudioObjectID device)
{
    std::vector<uint32_t> sources;
    if (!system || system->DataSources(device, &sources) != 0)
        return std::nullopt;
    return sources;
}

std::optional<AudioInputDevice> AudioInputDevice::findAudioInputDevice(AudioSystem* system, int)
{
    std::optional<AudioInputDevice> found;
    try {
        for (const AudioInputDevice& entry : allInputDevices(system)) {
            // A UID that cannot be read is nullopt, which never equals a string, so that device is
            // passed over.
            if (entry.deviceUID() == std::string(kDevice_UID)) {
                found = entry;
                g_pAudioLog->outA("found our input device:%s", entry.deviceName().value_or("").c_str());
                break;
            }
        }
    } catch (const AudioSystemError& e) {
        // An AudioSystemError ends the search; the result holds only a match made before the
        // throw.
        g_pAudioLog->outA("%s e=%s", "findAudioInputDevice:", e.what());
    }
    return found;
}

std::optional<AudioInputDevice> AudioInputDevice::findAudioInputDeviceWithName(AudioSystem* system,
                                                                               const std::string& name)
{
    std::optional<AudioInputDevice> found;
    try {
        for (const AudioInputDevice& entry : allInputDevices(system)) {
            // An unreadable name is nullopt and never matches, just as with the UID above.
            if (entry.deviceName() == name) {
                found = entry;
                g_pAudioLog->outA("found our input device:%s", name.c_str());
                break;
            }
        }
    } catch (const AudioSystemError& e) {
        g_pAudioLog->outA("%s e=%s", "findAudioInputDeviceWithName:", e.what());
    }
    return found;
}

AudioInputDevice& AudioInputDevice::initWithDeviceID(AudioSystem* system, AudioObjectID device)
{
    m_system = system;
    m_deviceID = device;
    m_dataSource = 0;
    return *this;
}

std::optional<std::string> AudioInputDevice::deviceName() const
{
    std::string name;
    if (!m_system || m_system->DeviceName(m_deviceID, &name) != 0)
        return std::nullopt;
    return name;
}

std::optional<std::string> AudioInputDevice::deviceUID() const
{
    std::string uid;
    if (!m_system || m_system->DeviceUID(m_deviceID, &uid) != 0)
        return std::nullopt;
    return uid;
}

std::string AudioInputDevice::dataSourceName() const
{
    std::string name;
    if (!m_system || !hasDataSource() || m_system->DataSourceName(m_deviceID, m_dataSource, &name) != 0)
        return {};
    return name;
}
