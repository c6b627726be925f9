#pragma once
// Millisecond timings and counters of one capture pass, one picture send or
// one audio pass, written as one tab-separated line to a performance log
// channel. Each recorder belongs to one thread and takes no lock.
#include <cstdint>
#include <vector>

#include "Base/LumoraExport.h"

class LUMORA_EXPORT CPerformanceRecorder {
public:
    static constexpr int kCaptureSlots = 16;
    static constexpr int kSendSlots = 20;
    static constexpr int kAudioSlots = 9;
    // Stopping this capture slot adds to its result (the waits of one pass).
    static constexpr int kAdditiveCaptureSlot = 11;
    static constexpr int kColorFilterSlot = 8;
    static constexpr int kEncodeSlot = 9;

    CPerformanceRecorder();
    ~CPerformanceRecorder();
    CPerformanceRecorder(const CPerformanceRecorder&) = delete;
    CPerformanceRecorder& operator=(const CPerformanceRecorder&) = delete;

    // Zeroes the capture and send results, clears both lists and writes the
    // header lines of the logs that are switched on.
    void InitRecorder();
    void InitCaptureTime();
    void InitSnedTime();
    void InitAudioTime();

    // Slot indexes must lie inside their table; callers use fixed slots.
    void StartRecordCapTime(int slot);
    void StopRecordCapTime(int slot);
    void AddCaptureTime(int slot, unsigned long value);
    void AddCaptureTime(int slot, int value);
    void StartRecordSendTime(int slot);
    void StopRecordSendTime(int slot);
    void AddSendTime(int slot, unsigned long long value);
    void StartRecordAudioTime(int slot);
    void StopRecordAudioTime(int slot);
    void AddAudioTime(int slot, unsigned long value);

    void OutputCaptureTime(int displayId);
    void OutputSendTime(int projectorId);
    void OutputAudioTime(int id);

    double GetAverageTimeOfColorFilter() const;
    double GetAverageTimeOfEachEncode() const;

    uint64_t GetCaptureTime(int slot) const { return m_captureResults[slot]; }
    uint64_t GetSendTime(int slot) const { return m_sendResults[slot]; }
    uint64_t GetAudioTime(int slot) const { return m_audioResults[slot]; }

private:
    uint64_t m_captureStarts[kCaptureSlots];
    uint64_t m_captureResults[kCaptureSlots];
    uint64_t m_sendStarts[kSendSlots];
    uint64_t m_sendResults[kSendSlots];
    uint64_t m_audioStarts[kAudioSlots];
    uint64_t m_audioResults[kAudioSlots];
    std::vector<uint64_t> m_colorFilterTimes;
    std::vector<uint64_t> m_encodeTimes;
};
