#pragma once
// A recorder of rendered capture periods and log lines for debugging the
// capture. The controller has a slot for one; nothing in the system attaches
// it, so its files are never written.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "Base/LumoraExport.h"

class LUMORA_EXPORT AudioRenderDebug {
public:
    static constexpr size_t kLogBytes = 60000000;
    static constexpr size_t kDataBytes = 52920000;

    AudioRenderDebug() = default;
    ~AudioRenderDebug();
    AudioRenderDebug(const AudioRenderDebug&) = delete;
    AudioRenderDebug& operator=(const AudioRenderDebug&) = delete;

    void setSaveLog(bool save) { _saveLog = save; }
    void setSaveAudioData(bool save) { _saveAudioData = save; }
    void startAU();
    void writeAU(const void* bytes, size_t length);
    void log(const char* line);
    void stopAU() {}
    // Writes the data to path + "_AudioUnit.intelbin" and the log to path +
    // "Log.log", then frees both buffers.
    bool writeToFile(const std::string& path, bool atomically);
    std::string description() const;

private:
    bool _saveLog = false;
    bool _saveAudioData = false;
    std::mutex _logLock;
    char* _logByMem = nullptr;
    size_t _logLength = 0;
    uint8_t* _auDataByMem = nullptr;
    size_t _auDataLength = 0;
};
