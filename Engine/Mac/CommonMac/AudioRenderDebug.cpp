/*
 * Keeps rendered capture bytes and timestamped log lines in two fixed heap buffers, then dumps
 * them to files. startAU allocates whichever buffers the save flags ask for and resets both
 * lengths, writeAU and log append while room remains, and writeToFile writes and frees both, so
 * recording again needs another startAU.
 */
#include "Engine/Mac/CommonMac/AudioRenderDebug.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Engine/common/CLogManager.h"

AudioRenderDebug::~AudioRenderDebug()
{
    std::free(_logByMem);
    std::free(_auDataByMem);
}

void AudioRenderDebug::startAU()
{
    std::lock_guard lock(_logLock);
    // An existing buffer is reused, so calling startAU again only rewinds the lengths.
    if (_saveLog && !_logByMem) {
        _logByMem = static_cast<char*>(std::malloc(kLogBytes));
        if (!_logByMem)
            g_pAudioLog->outA("_logByMem malloc(%ld) err", static_cast<long>(kLogBytes));
    }
    if (_saveAudioData && !_auDataByMem) {
        _auDataByMem = static_cast<uint8_t*>(std::malloc(kDataBytes));
        if (!_auDataByMem)
            g_pAudioLog->outA("_auDataByMem malloc(%ld) err", static_cast<long>(kDataBytes));
    }
    _logLength = 0;
    _auDataLength = 0;
}

void AudioRenderDebug::writeAU(const void* bytes, size_t length)
{
    // A block that would pass kDataBytes is dropped whole, not cut: with 100 bytes left, a
    // 128-byte block adds nothing.
    if (_auDataByMem && _auDataLength + length <= kDataBytes) {
        std::memcpy(_auDataByMem + _auDataLength, bytes, length);
        _auDataLength += length;
    }
}

void AudioRenderDebug::log(const char* line)
{
    std::lock_guard lock(_logLock);
    if (!_logByMem || !line)
        return;
    // The stamp is local time to the second plus the millisecond remainder of the same clock
    // reading.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char text[1024];
    const int n = std::snprintf(text, sizeof text, "%s.%03d %s\n", stamp, static_cast<int>(millis), line);
    // A line that does not fit in what is left of kLogBytes is dropped whole.
    if (n > 0 && _logLength + static_cast<size_t>(n) <= kLogBytes) {
        std::memcpy(_logByMem + _logLength, text, static_cast<size_t>(n));
        _logLength += static_cast<size_t>(n);
    }
}

bool AudioRenderDebug::writeToFile(const std::string& path, bool)
{
    // ok turns false on any failed open or short write, but the other file is still attempted.
    bool ok = true;
    std::lock_guard lock(_logLock);
    if (_auDataByMem) {
        if (FILE* f = std::fopen((path + "_AudioUnit.intelbin").c_str(), "wb")) {
            ok = std::fwrite(_auDataByMem, 1, _auDataLength, f) == _auDataLength && ok;
            std::fclose(f);
        } else {
            ok = false;
        }
    }
    if (_logByMem) {
        if (FILE* f = std::fopen((path + "Log.log").c_str(), "wb")) {
            ok = std::fwrite(_logByMem, 1, _logLength, f) == _logLength && ok;
            std::fclose(f);
        } else {
            ok = false;
        }
    }
    // Both buffers are freed whatever the result, so a failed write loses the recording.
    std::free(_logByMem);
    std::free(_auDataByMem);
    _logByMem = nullptr;
    _auDataByMem = nullptr;
    _logLength = _auDataLength = 0;
    return ok;
}

std::string AudioRenderDebug::description() const
{
    char text[256];
    std::snprintf(text, sizeof text, "AudioRenderDebug: saveLog=%d saveAudioData=%d log=%zu data=%zu", _saveLog,
                  _saveAudioData, _logLength, _auDataLength);
    return text;
}
