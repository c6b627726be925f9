// Quality and frame rate of the picture controller: the budget and range of
// the per-frame adjustment (levels 1 to 5), the adaptive quality controller
// (levels 6 to 8), and the encode step of a capture that applies them.
#include <algorithm>

#include "Engine/Mac/CommonMac/CPictureCompressorJPEGMac.h"
#include "Engine/Mac/CommonMac/CPictureEncoderMac.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CEncodeChunk.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CPictureController.h"
#include "Engine/common/CPictureData.h"

namespace {

// True only for levels from kQualityControllerFirstLevel to kQualityControllerLastLevel, both
// included; the quality controller takes over for these levels and the ratio loop of
// EncodeWithQuality does not run.
bool IsQualityControllerLevel(int level)
{
    return level >= CPictureController::kQualityControllerFirstLevel &&
           level <= CPictureController::kQualityControllerLastLevel;
}

// The limits for one quality-controller level. The table below is indexed by level minus
// kQualityControllerFirstLevel, and mbps is divided by the partition before it goes to
// SetLimitationBandWidth.
struct QualityControllerLimits {
    float mbps;
    unsigned int minFps;
    unsigned int minQuality;
};

// Levels 6, 7 and 8.
constexpr QualityControllerLimits kLimits[] = {{7.0f, 8, 30}, {15.0f, 16, 40}, {25.0f, 16, 50}};

// The band used when bandwidth control runs without the quality controller. raise and lower are
// compared with the ratio of budget to encoded size in EncodeWithQuality, and each pair is a {min,
// max} JPEG quality for one budget tier.
struct QualityRange {
    double raise;
    double lower;
    int below64k[2];
    int below128k[2];
    int small[2];
};
// Used when the performance info prefers quality; the set below is used otherwise.
constexpr QualityRange kPriorQualityRange{2.0, 0.5, {30, 60}, {40, 80}, {80, 100}};
constexpr QualityRange kPriorFrameRateRange{5.0, 1.0, {20, 50}, {30, 60}, {50, 80}};

} // namespace

// Reads the level from CPerformanceInfo on each call, not from m_nLastBandWidthLevel, so it can
// differ from what UpdateQualitySettingByBandWidth last applied.
bool CPictureController::IsUsingQualityController() const
{
    return IsQualityControllerLevel(CPerformanceInfo::GetBandwidthControlEnum());
}

bool CPictureController::IsPriorQuality() const { return m_pPerformanceInfo && m_pPerformanceInfo->IsPriorQuality(); }

// Worked example: level 7 with partition 2 gives a limit of 15 / 2 = 7.5, a minimum of 16 fps and
// a minimum quality of 40.
void CPictureController::UpdateQualitySettingByBandWidth(const int& level, const bool& prior, const int& partition)
{
    // Unchanged settings return here, so the controller's lock-up time and resolution mode are
    // reset only when the level, partition or priority changes.
    if (level == m_nLastBandWidthLevel && partition == m_nLastPartition &&
        prior == m_pQualityController->GetPriorQuality())
        return;
    m_pQualityController->SetPriorQuality(prior);
    m_nLastBandWidthLevel = level;
    m_nLastPartition = partition;
    m_pQualityController->SetLockUpTime(kQualityLockUpTimeMs);
    m_pQualityController->SetResolutionReductionMode(false);
    // Levels outside the controller range still record the level and reset the lock-up time, but
    // keep whatever limits were set before.
    if (!IsQualityControllerLevel(level))
        return;
    const QualityControllerLimits& limits = kLimits[level - kQualityControllerFirstLevel];
    // A partition is 1, 2 or 4; anything else counts as the whole screen.
    const int parts = partition > 0 ? partition : 1;
    m_pQualityController->SetLimitationBandWidth(limits.mbps / static_cast<float>(parts));
    m_pQualityController->SetMinFPS(limits.minFps);
    m_pQualityController->SetMinJpegQuality(limits.minQuality);
    m_pQualityController->SetIncreasingJpegSamplingFactorMode(false);
}

void CPictureController::UpdateBandWidth()
{
    const int64_t budget = CPerformanceInfo::GetBandwidthControl();
    m_ulBandWidth = budget > 0 ? static_cast<unsigned long>(budget) : 0;
    // m_bUseBandWidthControl must be refreshed before SetQualityRange runs, because that method
    // chooses its branch from it.
    m_bUseBandWidthControl = CPerformanceInfo::UseBandwidthControl();
    m_bReSendDuringBandWidthControl = CPerformanceInfo::GetReSendDuringBandwidthControl();
    SetQualityRange(m_ulBandWidth);
    m_bDoubleBuffer = CPerformanceInfo::IsUseDoubleBuffer();
    // Each active picture data gets per-rect encoding when the performance info can decide the
    // encode type, and JPEG otherwise.
    const int encodeType = CPerformanceInfo::CanDecideEncodeType() ? CPictureData::kEncodePerRect
                                                                    : CPictureData::kEncodeJPEG;
    for (CPictureData* d : m_listPictDataActive) {
        d->SetUseDoubleBuffer(m_bDoubleBuffer);
        d->SetEncodeType(encodeType);
    }
}

// Does nothing while the last applied level is a quality-controller level. Worked example: with
// quality priority and a budget of 100000, the second tier applies, giving min 40, max 80, raise
// 2.0 and lower 0.5.
void CPictureController::SetQualityRange(unsigned long budget)
{
    if (IsQualityControllerLevel(m_nLastBandWidthLevel))
        return;
    if (m_bUseBandWidthControl) {
        const QualityRange& range = IsPriorQuality() ? kPriorQualityRange : kPriorFrameRateRange;
        m_dRaiseRatio = range.raise;
        m_dLowerRatio = range.lower;
        // A negative audio budget counts as 0. The sum below is taken in unsigned long long, so
        // the addition cannot wrap.
        const int audio = std::max(0, CPerformanceInfo::GetAudioBandwidthControl());
        const bool small = static_cast<unsigned long long>(budget) + static_cast<unsigned long long>(audio) <
                           kSmallBudgetBytesPerSecond;
        const int* chosen = nullptr;
        if (budget < 65536)
            chosen = range.below64k;
        else if (budget < 131072)
            chosen = range.below128k;
        else if (small)
            chosen = range.small;
        // When the budget falls in no tier, the current min and max are kept.
        if (chosen) {
            m_nMinJpegQuality = chosen[0];
            m_nMaxJpegQuality = chosen[1];
        }
    } else {
        // With bandwidth control on, m_nJpegQuality is left as it is here. Only the start-quality
        // override below can set it in that case.
        m_nJpegQuality = kDefaultJpegQuality;
        m_nMinJpegQuality = kDefaultJpegQuality;
        m_nMaxJpegQuality = kDefaultJpegQuality;
    }
    // Each override from the performance info applies only when its getter returns something other
    // than -1, and it is applied after the defaults above.
    if (const int start = CPerformanceInfo::GetStartImageQuality(); start != -1)
        m_nJpegQuality = start;
    if (const int max = CPerformanceInfo::GetMaxImageQuality(); max != -1)
        m_nMaxJpegQuality = max;
    if (const int min = CPerformanceInfo::GetMinImageQuality(); min != -1)
        m_nMinJpegQuality = min;
    if (const int raise = CPerformanceInfo::GetMaxFps(); raise != -1)
        m_dRaiseRatio = raise;
    if (const int lower = CPerformanceInfo::GetMinFps(); lower != -1)
        m_dLowerRatio = lower;
}

// Picture datas that have no encoder, or whose encoder has no JPEG compressor, are skipped.
void CPictureController::UpdateQuality(int quality)
{
    for (CPictureData* d : m_listPictDataActive) {
        CPictureEncoderMac* encoder = d->GetPictureEncoder();
        CPictureCompressorJPEGMac* jpeg = encoder ? encoder->GetCPictureCompressorJPEGT() : nullptr;
        if (jpeg)
            jpeg->setQuality(quality);
    }
}

// Returns the sum of every chunk list's data size plus kChunkOverheadBytes per chunk. Picture
// datas without a chunk list add nothing, so an empty list returns 0.
unsigned long CPictureController::EncodeActivePictureDatas(uint64_t captureStart, bool setPastTime)
{
    unsigned long size = 0;
    for (CPictureData* d : m_listPictDataActive) {
        // The elapsed time is the tick count minus captureStart, truncated to int.
        if (setPastTime)
            d->SetPastTime(static_cast<int>(CToolMac::GetTickCount() - captureStart));
        d->CreateSendData(m_nResendType);
        if (CEncodeChunkList* chunks = d->GetEncodeChunkList()) {
            size += static_cast<unsigned long>(chunks->GetAllDataSize());
            size += static_cast<unsigned long>(chunks->GetSize()) * kChunkOverheadBytes;
        }
    }
    return size;
}

// Under the quality controller, each frame is encoded once with the quality decided after the
// previous frame. For a resend, the controller is reset and decides before encoding, and the
// resend's size is never reported to it.
void CPictureController::EncodeWithQuality(uint64_t captureStart)
{
    if (IsUsingQualityController()) {
        UpdateQuality(static_cast<int>(m_stQualityLevel.JpegQuality));
        const bool resend = m_nResendType != kResendTypeNone;
        if (resend) {
            // The new level applies from the next frame.
            m_pQualityController->InitializeLevel();
            m_stQualityLevel = m_pQualityController->DecisionQuality();
        }
        const unsigned long size = EncodeActivePictureDatas(captureStart, true);
        if (!resend) {
            m_pQualityController->SetCompressedSize(static_cast<unsigned int>(size));
            m_stQualityLevel = m_pQualityController->DecisionQuality();
        }
        return;
    }

    int quality = m_nJpegQuality;
    if (m_pPerformanceInfo)
        quality = m_pPerformanceInfo->GetJPEGQuality(m_nUpdateArea, m_nTargetPlatform, m_nJpegQuality);
    m_nJpegQuality = quality;
    UpdateQuality(m_nJpegQuality);
    bool first = true;
    while (true) {
        const unsigned long size = EncodeActivePictureDatas(captureStart, first);
        first = false;
        // A size of 0 also stops here, which keeps the ratio below from dividing by zero.
        if (!m_bUseBandWidthControl || size == 0 || CPerformanceInfo::GetBandwidthControlEnum() >= 6)
            return;
        // Worked example: a budget of 100000 and a size of 250000 give a ratio of 0.4. That is
        // below a lower ratio of 0.5, so quality drops one step and the frame is encoded again,
        // with the elapsed time not set a second time.
        const double ratio = static_cast<double>(m_ulBandWidth) / static_cast<double>(size);
        if (ratio < m_dLowerRatio) {
            if (m_nJpegQuality <= m_nMinJpegQuality)
                return;
            m_nJpegQuality -= kQualityStep;
            UpdateQuality(m_nJpegQuality);
            continue;
        }
        // Raising never re-encodes the frame; the higher quality applies from the next frame.
        if (ratio > m_dRaiseRatio && m_nJpegQuality < m_nMaxJpegQuality) {
            m_nJpegQuality += kQualityStep;
            UpdateQuality(m_nJpegQuality);
        }
        return;
    }
}

// Reports a size of 0 so the controller still decides a level for a frame in which nothing was
// encoded.
void CPictureController::RecordEmptyFrame()
{
    m_pQualityController->SetCompressedSize(0);
    m_stQualityLevel = m_pQualityController->DecisionQuality();
}
