#pragma once
// Writes property values into the caller's buffer by the size rules every
// property answer shares. Private to the plug-in.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "HostInterface/AudioServerPlugIn.h"

class PropertyData {
public:
    PropertyData(uint32_t inDataSize, uint32_t* outDataSize, void* outData)
        : m_capacity(inDataSize), m_outSize(outDataSize), m_out(outData)
    {
    }

    // A fixed value: '!siz' when it does not fit.
    template <typename T>
    OSStatus Value(const T& value)
    {
        if (m_capacity < sizeof(T)) {
            return kAudioHardwareBadPropertySizeError;
        }
        return Write(&value, sizeof(T));
    }

    // A value that is written whole or not at all: success with 0 bytes when
    // it does not fit.
    template <typename T>
    OSStatus ValueOrNothing(const T& value)
    {
        return Write(&value, m_capacity < sizeof(T) ? 0u : sizeof(T));
    }

    // A list of 32-bit entries, cut to the room the buffer has.
    OSStatus List(std::initializer_list<uint32_t> entries)
    {
        const uint32_t count = std::min<uint32_t>(m_capacity / sizeof(uint32_t), static_cast<uint32_t>(entries.size()));
        return Write(entries.begin(), count * sizeof(uint32_t));
    }

private:
    OSStatus Write(const void* bytes, uint32_t size)
    {
        if (size != 0) {
            std::memcpy(m_out, bytes, size);
        }
        *m_outSize = size;
        return kAudioHardwareNoError;
    }

    uint32_t m_capacity;
    uint32_t* m_outSize;
    void* m_out;
};

// The value a set carries: '!siz' unless the data is exactly one T.
template <typename T>
OSStatus ReadSetValue(uint32_t inDataSize, const void* inData, T& value)
{
    if (inDataSize != sizeof(T)) {
        return kAudioHardwareBadPropertySizeError;
    }
    std::memcpy(&value, inData, sizeof(T));
    return kAudioHardwareNoError;
}
