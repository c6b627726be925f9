#include "Engine/Mac/CommonMac/WaveFileCreator.h"

#include <cstdio>
#include <cstring>

#include "Engine/common/CLogManager.h"

namespace {

void PutLE16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutLE32(std::vector<uint8_t>& out, uint32_t value)
{
    PutLE16(out, value & 0xFFFF);
    PutLE16(out, value >> 16);
}

void PatchLE32(std::vector<uint8_t>& out, long position, uint32_t value)
{
    if (position < 0 || static_cast<size_t>(position) + 4 > out.size())
        return;
    for (int i = 0; i < 4; ++i)
        out[static_cast<size_t>(position) + i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutText(std::vector<uint8_t>& out, const char* text) { out.insert(out.end(), text, text + 4); }

} // namespace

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
    std::vector<uint8_t> image;
    image.reserve(kHeaderSize);
    PutText(image, "RIFF");
    _fileSizePos = static_cast<long>(image.size());
    PutLE32(image, 0);
    PutText(image, "WAVE");
    PutText(image, "fmt ");
    PutLE32(image, 16);
    PutLE16(image, 1);
    PutLE16(image, static_cast<uint32_t>(_channels));
    PutLE32(image, static_cast<uint32_t>(_sampleRate));
    PutLE32(image, static_cast<uint32_t>(_sampleRate * _bitsPerChannel / 8.0 * _channels));
    PutLE16(image, static_cast<uint32_t>(_bitsPerChannel / 8 * _channels));
    PutLE16(image, static_cast<uint32_t>(_bitsPerChannel));
    PutText(image, "data");
    _dataSizePos = static_cast<long>(image.size());
    PutLE32(image, 0);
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
    PatchLE32(_waveFile, _fileSizePos, static_cast<uint32_t>(length - 8));
    PatchLE32(_waveFile, _dataSizePos, static_cast<uint32_t>(length - _dataSizePos - 4));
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
