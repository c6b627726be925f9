#pragma once
// Adaptive JPEG quality and frame rate under the strongest bandwidth limits:
// the size recorder measures the data rate of the last frames against a
// limit, and the level checker turns the ratio into the level of the next
// frame. Used on one capture thread.
#include <cstdint>

#include "Base/LumoraExport.h"
#include "Engine/common/CDataSizeRecordStocker.h"

// What the next frame is encoded with.
struct stQualityLevel {
    uint32_t JpegQuality = 0;
    uint32_t FPS = 0;
    uint32_t ResolutionReduction = 0;
    uint32_t JpegYUVSampling = 2;
};

LUMORA_EXPORT bool EqualQualityLevel(const stQualityLevel& a, const stQualityLevel& b);

class LUMORA_EXPORT CQualityLevelChecker {
public:
    static constexpr float kRaiseRatio = 0.9f;
    static constexpr float kLowerRatio = 1.1f;
    static constexpr unsigned int kMinFPS = 1;
    static constexpr unsigned int kMaxFPS = 30;
    static constexpr unsigned int kMinQuality = 30;
    static constexpr unsigned int kMaxQuality = 80;
    static constexpr unsigned int kQualityStep = 20;
    static constexpr unsigned int kSampling = 2;

    CQualityLevelChecker();

    // The level after a change ratio (the measured rate over the limit); a
    // negative ratio or one between the raise and lower ratios changes
    // nothing.
    stQualityLevel GetQuality(const float& ratio);
    void ClearLevelHistory();
    const stQualityLevel& GetLevel() const { return m_stLevel; }

    void SetMinJpegQuality(unsigned int quality);
    unsigned int GetMinJpegQuality() const { return m_nMinJpegQuality; }
    void SetMaxJpegQuality(unsigned int quality);
    unsigned int GetMaxJpegQuality() const { return m_nMaxJpegQuality; }
    void SetMinimumFrameRate(unsigned int fps);
    unsigned int GetMinimumFrameRate() const { return m_nMinFPS; }
    void SetResolutionReductionMode(bool mode) { m_bResolutionReduction = mode; }
    bool GetResolutionReductionMode() const { return m_bResolutionReduction; }
    void SetIncreasingJpegSamplingFactorMode(bool mode);
    bool GetIncreasingJpegSamplingFactorMode() const { return m_bIncreasingSampling; }
    void SetPriorQuality(bool prior) { m_bPriorQuality = prior; }
    bool GetPriorQuality() const { return m_bPriorQuality; }

private:
    void Up(const float& ratio);
    void Down(const float& ratio);
    void CalcTargetQuality(const float& ratio);
    void CalcTargetFPS(const float& ratio);

    unsigned int m_nMinFPS = 16;
    stQualityLevel m_stLevel{kMinQuality, 16, 0, kSampling};
    unsigned int m_nMinJpegQuality = kMinQuality;
    unsigned int m_nMaxJpegQuality = kMaxQuality;
    bool m_bResolutionReduction = false;
    bool m_bIncreasingSampling = false;
    bool m_bPriorQuality = false;
};

class LUMORA_EXPORT CQualityController {
public:
    CQualityController();

    void SetCompressedSize(const unsigned int& size);
    // The level of the next frame, from the rate of the recorded window.
    stQualityLevel DecisionQuality();
    void InitializeLevel();
    void ResetHistory();
    const stQualityLevel& GetCurrentLevel() const { return m_stLevel; }

    void SetLockUpTime(const unsigned int& milliseconds);
    void SetLimitationBandWidth(const float& mbps);
    void SetMinJpegQuality(const unsigned int& quality);
    void SetMaxJpegQuality(const unsigned int& quality);
    void SetMinFPS(const unsigned int& fps);
    void SetResolutionReductionMode(const bool& mode);
    void SetIncreasingJpegSamplingFactorMode(const bool& mode);
    void SetPriorQuality(const bool& prior);

    unsigned int GetCompressedDataNumber() const { return m_cRecorder.GetRecordNumber(); }
    unsigned int GetLockUpTime() const { return m_cRecorder.GetLockupTime(); }
    float GetLimitationBandWidth() const { return m_cRecorder.GetLimitationBandWidth(); }
    unsigned int GetMinJpegQuality() const { return m_cChecker.GetMinJpegQuality(); }
    unsigned int GetMaxJpegQuality() const { return m_cChecker.GetMaxJpegQuality(); }
    unsigned int GetMinFPS() const { return m_cChecker.GetMinimumFrameRate(); }
    bool GetResolutionReductionMode() const { return m_cChecker.GetResolutionReductionMode(); }
    bool GetIncreasingJpegSamplingFactorMode() const { return m_cChecker.GetIncreasingJpegSamplingFactorMode(); }
    bool GetPriorQuality() const { return m_cChecker.GetPriorQuality(); }
    const CDataSizeRecordStocker& GetRecorder() const { return m_cRecorder; }

private:
    CDataSizeRecordStocker m_cRecorder;
    CQualityLevelChecker m_cChecker;
    stQualityLevel m_stLevel;
};
