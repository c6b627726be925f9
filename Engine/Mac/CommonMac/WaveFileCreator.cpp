/*
 * Builds a RIFF/WAVE image in a byte vector in three steps that must come in order. startWave
 * writes a 44-byte PCM header with both size fields set to zero and remembers where they sit.
 * writeWithBytes appends raw sample bytes. stopWave then writes the final sizes into those two
 * spots. The channel, rate and bit settings are read only by startWave, and bytes appended before
 * startWave are discarded when it replaces the image.
 */
#include "Engine/Mac/CommonMac/WaveFileCreator.h"

#include <cstdio>
#include <cstring>

#include "Base/ByteWriter.h"
#include "Engine/common/CLogManager.h"

WaveFileCreator::WaveFileCreator() { init(); }

WaveFileCreator::~WaveFileCreator()
{
    g_pAudioPLog->outA("%s %s", "-[WaveFileCreator dealloc]", description().c_str());
    _waveFile.clear();
}

WaveFileCreator* WaveFileCreator::init()
{
    _channels = 1;
    _sampleRate = 44100.0;
    _bitsPerChannel = 1;
    g_pAudioPLog->outA("%s %s", "-[WaveFileCreator init]", description().c_str());
    return this;
}

bool WaveFileCreator::startWave()
{
    g_pAudioPLog->outA("%s start", "-[WaveFileCreator startWave]");
    std::vector<uint8_t> image(kHeaderSize);
    ByteWriter out(image.data(), image.size());
    out.write("RIFF", 4);
    // Offset 4, right after "RIFF"; stopWave writes the RIFF size here.
    _fileSizePos = static_cast<long>(out.position());
    out.u32le(0);
    out.write("WAVE", 4);
    out.write("fmt ", 4);
    out.u32le(16);
    out.u16le(1);
    out.u16le(static_cast<uint16_t>(_channels));
    out.u32le(static_cast<uint32_t>(_sampleRate));
    // For 2 channels, 44100 Hz and 16 bits this is 44100 × 16 / 8.0 × 2 = 176400 bytes per second,
    // and the block align below is 16 / 8 × 2 = 4.
    out.u32le(static_cast<uint32_t>(_sampleRate * _bitsPerChannel / 8.0 * _channels));
    out.u16le(static_cast<uint16_t>(_bitsPerChannel / 8 * _channels));
    out.u16le(static_cast<uint16_t>(_bitsPerChannel));
    out.write("data", 4);
    // Offset 40: the 36 header bytes before "data" plus that 4-byte tag.
    _dataSizePos = static_cast<long>(out.position());
    out.u32le(0);
    if (!out.ok())
        return false;
    // Reached only when every field fit; on failure the earlier image is left as it was.
    _waveFile.swap(image);
    return true;
}

void WaveFileCreator::writeWithBytes(const void* bytes, unsigned long length)
{
    if (!bytes || length == 0)
        return;
    const auto* data = static_cast<const uint8_t*>(bytes);
    _waveFile.insert(_waveFile.end(), data, data + length);
}

void WaveFileCreator::stopWave()
{
    g_pAudioPLog->outA("%s start", "-[WaveFileCreator stopWave]");
    const long length = static_cast<long>(_waveFile.size());
    if (length < kHeaderSize)
        return; // no wave was started
    ByteWriter fileSize(_waveFile.data(), _waveFile.size());
    if (fileSize.skip(static_cast<size_t>(_fileSizePos)))
        fileSize.u32le(static_cast<uint32_t>(length - 8));
    ByteWriter dataSize(_waveFile.data(), _waveFile.size());
    if (dataSize.skip(static_cast<size_t>(_dataSizePos)))
        dataSize.u32le(static_cast<uint32_t>(length - _dataSizePos - 4));
}

std::string WaveFileCreator::description() const
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s _sampleRate=%f _bitsPerChannel=%d _channels=%d _waveFile length=%ld _fileSizePos=%ld "
                  "_dataSizePos=%ld ",
                  "WaveFileCreator", _sampleRate, _bitsPerChannel, _channels, static_cast<long>(_waveFile.size()),
                  _fileSizePos, _dataSizePos);
    return text;
}
