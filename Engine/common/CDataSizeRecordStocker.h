#pragma once
// The encoded sizes of the last frames, and how the data rate of that window
// compares with a bandwidth limit; the quality controller drives picture
// quality and frame rate from the ratio. Used on one picture thread.
#include <deque>

#include "Base/LumoraExport.h"

class LUMORA_EXPORT CDataSizeRecordStocker {
public:
    static constexpr unsigned int kMinFPS = 1;
    static constexpr unsigned int kMaxFPS = 30;
    static constexpr unsigned int kMinLockupTime = 1;
    static constexpr unsigned int kMaxLockupTime = 3000;
    static constexpr float kMinBandWidth = 0.25f;
    static constexpr float kMaxBandWidth = 45.0f;

    CDataSizeRecordStocker();

    // Mbit/s clamped to 0.25 … 45, kept as bytes per second.
    void SetLimitationBandWidth(const float& mbps);
    float GetLimitationBandWidth() const;
    void SetTargetFPS(const unsigned int& fps);
    void SetLockupTime(const unsigned int& milliseconds);
    unsigned int GetLockupTime() const { return m_nLockupTime; }
    // Appends a frame size and drops the oldest ones over the record count:
    // a window larger than the count shrinks by one size per call.
    void RecordData(const unsigned int& size);
    // The window's rate over the limit, or -1.0 while it is not full.
    float GetTransferDataRatio() const;
    // Bytes per second of the held sizes over the lock-up time.
    float CalcTransferDataSize() const;
    void ClearRecord() { m_records.clear(); }
    // How many sizes are held now.
    unsigned int GetRecordNumber() const { return static_cast<unsigned int>(m_records.size()); }
    // How many sizes the window holds when full.
    unsigned int GetRecordCount() const { return m_nRecordCount; }
    unsigned int GetTargetFPS() const { return m_nTargetFPS; }
    float GetLimitBytesPerSecond() const { return m_fLimit; }

private:
    void RecomputeRecordCount();

    std::deque<unsigned int> m_records;
    unsigned int m_nLockupTime = 330;
    unsigned int m_nRecordCount = 9;
    float m_fLimit = 0.0f;
    unsigned int m_nTargetFPS = 30;
};
