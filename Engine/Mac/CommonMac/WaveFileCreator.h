#pragma once
// Builds a WAV file image in memory from PCM blocks: a 44-byte header whose
// two size fields are patched when the wave stops. The audio controller has
// a slot for one; nothing in the system attaches it.
#include <cstdint>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"

class LUMORA_EXPORT WaveFileCreator {
public:
    static constexpr long kHeaderSize = 44;

    // Runs init.
    WaveFileCreator();
    // dealloc: logs the description and releases the image.
    ~WaveFileCreator();
    WaveFileCreator(const WaveFileCreator&) = delete;
    WaveFileCreator& operator=(const WaveFileCreator&) = delete;

    // 1 channel, 44100 Hz, 1 bit per channel; logs the description.
    WaveFileCreator* init();
    void setChannels(int channels) { _channels = channels; }
    void setSampleRate(double sampleRate) { _sampleRate = sampleRate; }
    void setBitsPerChannel(int bits) { _bitsPerChannel = bits; }
    // Drops the old image and starts a new one with the header.
    bool startWave();
    void writeWithBytes(const void* bytes, unsigned long length);
    // Patches the RIFF and data sizes.
    void stopWave();
    const std::vector<uint8_t>& waveFile() const { return _waveFile; }
    std::string description() const;

private:
    std::vector<uint8_t> _waveFile;
    long _fileSizePos = 0;
    long _dataSizePos = 0;
    int _channels = 1;
    double _sampleRate = 44100.0;
    int _bitsPerChannel = 1;
};
