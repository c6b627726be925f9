/*
 * Keeps a sliding window of recent frame sizes and rates it against a bandwidth limit. The window
 * length is the target FPS times the lock-up time in seconds, recomputed whenever either one
 * changes. The limit is held in bytes per second.
 */
#include "Engine/common/CDataSizeRecordStocker.h"

#include <algorithm>

CDataSizeRecordStocker::CDataSizeRecordStocker()
{
    // 15 Mbit/s is 1966080 bytes per second, and the defaults of 30 fps over 330 ms give a window
    // of 9 sizes.
    const float start = 15.0f;
    SetLimitationBandWidth(start);
    RecomputeRecordCount();
}

void CDataSizeRecordStocker::SetLimitationBandWidth(const float& mbps)
{
    const float clamped = std::clamp(mbps, kMinBandWidth, kMaxBandWidth);
    m_fLimit = 1024.0f * clamped * 1024.0f / 8.0f;
}

float CDataSizeRecordStocker::GetLimitationBandWidth() const { return m_fLimit * 8.0f / 1024.0f / 1024.0f; }

void CDataSizeRecordStocker::SetTargetFPS(const unsigned int& fps)
{
    if (fps == m_nTargetFPS)
        return;
    m_nTargetFPS = std::clamp(fps, kMinFPS, kMaxFPS);
    RecomputeRecordCount();
}

void CDataSizeRecordStocker::SetLockupTime(const unsigned int& milliseconds)
{
    m_nLockupTime = std::clamp(milliseconds, kMinLockupTime, kMaxLockupTime);
    RecomputeRecordCount();
}

void CDataSizeRecordStocker::RecomputeRecordCount()
{
    // Integer division truncates, and the count is at least 1: 1 fps over 330 ms gives 0, which is
    // raised to 1.
    m_nRecordCount = std::max(1u, m_nTargetFPS * m_nLockupTime / 1000u);
}

void CDataSizeRecordStocker::RecordData(const unsigned int& size)
{
    m_records.push_back(size);
    if (m_records.size() > m_nRecordCount)
        m_records.pop_front();
    // After the record count was lowered, one more goes, so the window
    // shrinks by one size per call until it fits.
    if (m_records.size() > m_nRecordCount)
        m_records.pop_front();
}

float CDataSizeRecordStocker::GetTransferDataRatio() const
{
    if (m_records.size() < m_nRecordCount)
        return -1.0f;
    return CalcTransferDataSize() / m_fLimit;
}

float CDataSizeRecordStocker::CalcTransferDataSize() const
{
    unsigned int sum = 0;
    for (unsigned int size : m_records)
        sum += size;
    // For example, 9 sizes of 20000 bytes over 330 ms give about 545454 bytes per second.
    return static_cast<float>(static_cast<double>(sum) * 1000.0 / m_nLockupTime);
}
