/*
 * Picks the JPEG quality and frame rate of the next frame from how far the recorded data rate is
 * over or under the bandwidth limit. DecisionQuality reads the ratio from the recorder and lets
 * the checker step quality or frame rate. When the level changes, it clears the recorded window,
 * so the next ratio measures only frames made at the new level. Each setter resets the checker to
 * its top level, except a SetPriorQuality that changes nothing. SetPriorQuality also clears the
 * recorded window.
 */
#include "Engine/common/CQualityController.h"

#include <algorithm>

bool EqualQualityLevel(const stQualityLevel& a, const stQualityLevel& b)
{
    return a.JpegQuality == b.JpegQuality && a.FPS == b.FPS && a.ResolutionReduction == b.ResolutionReduction &&
           a.JpegYUVSampling == b.JpegYUVSampling;
}

// ---------------------------------------------------------------- level checker

CQualityLevelChecker::CQualityLevelChecker() = default;

stQualityLevel CQualityLevelChecker::GetQuality(const float& ratio)
{
    if (ratio >= 0.0f) {
        // At or below 0.9 there is spare bandwidth and the level rises. At or above 1.1 it falls.
        // Ratios in between keep the level, so small swings change nothing.
        if (ratio <= kRaiseRatio)
            Up(ratio);
        else if (ratio >= kLowerRatio)
            Down(ratio);
    }
    return m_stLevel;
}

void CQualityLevelChecker::Up(const float& ratio)
{
    // With quality first, quality rises to its maximum before frame rate does. Otherwise frame
    // rate rises to 30 before quality does.
    if (m_bPriorQuality) {
        if (m_stLevel.JpegQuality >= m_nMaxJpegQuality)
            CalcTargetFPS(ratio);
        else
            CalcTargetQuality(ratio);
    } else {
        if (m_stLevel.FPS < kMaxFPS)
            CalcTargetFPS(ratio);
        else
            CalcTargetQuality(ratio);
    }
}

void CQualityLevelChecker::Down(const float& ratio)
{
    // With quality first, frame rate is given up first, down to its minimum, and then quality.
    // Without it, quality is given up first while at 30 fps, and then frame rate. Once the last of
    // these reaches its minimum, nothing changes.
    if (m_bPriorQuality) {
        if (m_stLevel.JpegQuality >= m_nMaxJpegQuality) {
            if (m_stLevel.FPS <= m_nMinFPS)
                CalcTargetQuality(ratio);
            else
                CalcTargetFPS(ratio);
        } else if (m_stLevel.JpegQuality > m_nMinJpegQuality) {
            CalcTargetQuality(ratio);
        }
    } else {
        if (m_stLevel.FPS >= kMaxFPS) {
            if (m_stLevel.JpegQuality <= m_nMinJpegQuality)
                CalcTargetFPS(ratio);
            else
                CalcTargetQuality(ratio);
        } else if (m_stLevel.FPS > m_nMinFPS) {
            CalcTargetFPS(ratio);
        }
    }
}

void CQualityLevelChecker::CalcTargetQuality(const float& ratio)
{
    m_stLevel.JpegYUVSampling = kSampling;
    int quality = static_cast<int>(m_stLevel.JpegQuality);
    // A fixed step of 20 in the ratio's direction, then clamped to the configured range: 60 at
    // ratio 1.2 becomes 40, and 40 with a minimum of 30 becomes 30, not 20.
    quality += ratio < 1.0f ? static_cast<int>(kQualityStep) : -static_cast<int>(kQualityStep);
    quality = std::clamp(quality, static_cast<int>(m_nMinJpegQuality), static_cast<int>(m_nMaxJpegQuality));
    m_stLevel.JpegQuality = static_cast<unsigned int>(quality);
}

void CQualityLevelChecker::CalcTargetFPS(const float& ratio)
{
    unsigned int fps = kMaxFPS;
    // A zero ratio cannot be divided by and goes straight to 30 fps.
    if (ratio != 0.0f) {
        // Truncated; a tiny ratio would overflow the conversion, so the
        // quotient is clamped while still a float.
        const float target = std::min(static_cast<float>(m_stLevel.FPS) / ratio, static_cast<float>(kMaxFPS));
        fps = static_cast<unsigned int>(target);
    }
    // The frame rate scales inversely with the ratio: 20 fps at ratio 1.25 gives 16, and 10 fps at
    // ratio 0.5 gives 20. The result is then held between the minimum and 30.
    m_stLevel.FPS = std::clamp(fps, m_nMinFPS, kMaxFPS);
}

// The top level is quality 80 at 30 fps, with no resolution reduction.
void CQualityLevelChecker::ClearLevelHistory() { m_stLevel = stQualityLevel{kMaxQuality, kMaxFPS, 0, kSampling}; }

void CQualityLevelChecker::SetMinJpegQuality(unsigned int quality)
{
    // Kept within 30 and the current maximum, so the minimum never passes the maximum: asking for
    // 90 with a maximum of 80 stores 80.
    m_nMinJpegQuality = std::min(std::max(quality, kMinQuality), m_nMaxJpegQuality);
}

void CQualityLevelChecker::SetMaxJpegQuality(unsigned int quality)
{
    // Kept within the current minimum and 80: asking for 20 with a minimum of 30 stores 30.
    m_nMaxJpegQuality = std::max(std::min(quality, kMaxQuality), m_nMinJpegQuality);
}

// Held between 1 and 30 fps.
void CQualityLevelChecker::SetMinimumFrameRate(unsigned int fps) { m_nMinFPS = std::clamp(fps, kMinFPS, kMaxFPS); }

void CQualityLevelChecker::SetIncreasingJpegSamplingFactorMode(bool mode)
{
    m_bIncreasingSampling = mode;
    ClearLevelHistory();
}

// ---------------------------------------------------------------- controller

CQualityController::CQualityController() : m_stLevel(m_cChecker.GetLevel()) {}

void CQualityController::SetCompressedSize(const unsigned int& size) { m_cRecorder.RecordData(size); }

stQualityLevel CQualityController::DecisionQuality()
{
    const float ratio = m_cRecorder.GetTransferDataRatio();
    const stQualityLevel level = m_cChecker.GetQuality(ratio);
    // A level change starts a fresh window, so frames made at the old level do not skew the next
    // ratio.
    if (!EqualQualityLevel(level, m_stLevel))
        m_cRecorder.ClearRecord();
    m_cRecorder.SetTargetFPS(level.FPS);
    m_stLevel = level;
    return level;
}

void CQualityController::InitializeLevel()
{
    m_cRecorder.ClearRecord();
    m_cChecker.ClearLevelHistory();
}

void CQualityController::ResetHistory() { m_cRecorder.ClearRecord(); }

void CQualityController::SetLockUpTime(const unsigned int& milliseconds)
{
    // A zero lock-up time is stored as 1 ms.
    m_cRecorder.SetLockupTime(milliseconds == 0 ? 1u : milliseconds);
    m_cChecker.ClearLevelHistory();
}

void CQualityController::SetLimitationBandWidth(const float& mbps)
{
    m_cRecorder.SetLimitationBandWidth(mbps);
    m_cChecker.ClearLevelHistory();
}

void CQualityController::SetMinJpegQuality(const unsigned int& quality)
{
    m_cChecker.SetMinJpegQuality(quality);
    m_cChecker.ClearLevelHistory();
}

void CQualityController::SetMaxJpegQuality(const unsigned int& quality)
{
    m_cChecker.SetMaxJpegQuality(quality);
    m_cChecker.ClearLevelHistory();
}

void CQualityController::SetMinFPS(const unsigned int& fps)
{
    m_cChecker.SetMinimumFrameRate(fps);
    m_cChecker.ClearLevelHistory();
}

void CQualityController::SetResolutionReductionMode(const bool& mode)
{
    m_cChecker.SetResolutionReductionMode(mode);
    m_cChecker.ClearLevelHistory();
}

void CQualityController::SetIncreasingJpegSamplingFactorMode(const bool& mode)
{
    m_cChecker.SetIncreasingJpegSamplingFactorMode(mode);
    m_cChecker.ClearLevelHistory();
}

void CQualityController::SetPriorQuality(const bool& prior)
{
    // An unchanged priority returns early and keeps both the level and the recorded window.
    if (prior == m_cChecker.GetPriorQuality())
        return;
    m_cChecker.SetPriorQuality(prior);
    m_cChecker.ClearLevelHistory();
    m_cRecorder.ClearRecord();
}
