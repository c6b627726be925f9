#pragma once
// Timing and quality tuning while a picture is projected: tables with one
// column per performance level (0..4) and, for some values, one table per
// projector generation; single values can be overridden by the file
// "./PerformanceSetting" in the working directory, and a process-wide
// bandwidth-control level (0..8) tightens or relaxes them.
//
// The tables and settings are process-wide and read and written from several
// threads, so each value is an atomic word.
#include <atomic>
#include <cstdint>

#include "Base/LumoraExport.h"

class LUMORA_EXPORT CPerformanceInfo {
public:
    CPerformanceInfo();
    CPerformanceInfo(const CPerformanceInfo& other);
    CPerformanceInfo& operator=(const CPerformanceInfo& other);

    // The first argument is not used. Re-reads the settings file and returns
    // whether it could be opened.
    bool Initialize(int unused, int lowestIMVersion, int performanceLevel);
    // Reads "./PerformanceSetting"; false when it cannot be opened.
    static bool ReadSettingFile();

    int GetPerformance() const { return m_nPerformance.load(std::memory_order_relaxed); }
    void SetPerformance(int level) { m_nPerformance.store(level, std::memory_order_relaxed); }
    int GetLowestIMVersion() const { return m_nLowestIMVersion.load(std::memory_order_relaxed); }

    // Lookups by this object's IM version and level.
    int GetSendPicInterval() const;
    int GetSmoothThreshold() const;
    int GetDividRectSize() const;
    bool IsDividRectEnable() const;
    int GetResendInterval(int platform) const;
    bool IsResizeFullScreen() const;
    int GetResizeMethod() const;
    int GetAudioInterval() const;
    int GetSendDivPicInterval() const;
    int GetSendDivPicSize() const;
    int GetCaptureInterval(int updateArea, int platform) const;
    int GetJPEGQuality(int updateArea, int platform, int quality) const;
    bool IsPriorQuality() const;

    // The same lookups with the IM version and level as arguments (the first
    // argument of the last two is not used).
    static int GetResendInterval(int lowestIMVersion, int level);
    static int GetSmoothThreshold(int lowestIMVersion, int level);
    static int GetDividRectSize(int lowestIMVersion, int level);
    static bool IsDividRectEnable(int lowestIMVersion, int level);
    static bool IsResizeFullScreen(int unused, int level);
    static int GetResizeMethod(int unused, int level);

    // Scalar settings.
    static bool IsUseDoubleBuffer();
    static bool IsShowRectEdge();
    static int GetKeepAliveTimeout();
    // The wait for each projector reply of the session start, in ms; -1
    // (not set) leaves the connect-sequence server's own.
    static int GetReplyTimeout();
    static int GetWaitSendInterval();
    static bool IsPictureLogOutput();
    static bool IsSendingLogOutput();
    static bool IsCreateDummyData();
    static int GetMovieSendingMode();
    static int GetOptimizeSending();
    static bool GetPriorQuality();
    static int GetMaxImageQuality();
    static int GetMinImageQuality();
    static int GetStartImageQuality();
    static int GetMaxFps();
    static int GetMinFps();

    // Bandwidth control and audio.
    static void SetBandwidthControlEnum(int level);
    static int GetBandwidthControlEnum();
    static bool UseBandwidthControl();
    static bool CanDecideEncodeType();
    static bool CanAudioSending();
    static int GetAudioBandwidthControl();
    // Bytes per second; only meaningful while a level is set.
    static int64_t GetBandwidthControl();
    // Kilobits (1024 bits) per second for a picture of `partitions` parts.
    static int GetBandwidthControlForWebRTC(int partitions);
    static bool IsResolutionDropBandWidthControl();
    static bool GetReSendDuringBandwidthControl();
    static bool IsEnableAudioDriver();
    static void SetEnableAudioDriver(bool enable);
    static bool GetCliResoNetworkOption();
    static void SetCliResoNetworkOption(bool enable);

    // Test-only: every process-wide value back to its start value.
    static void ResetProcessSettingsForTesting();

    // The column of a level: levels outside 0..4 use the nearer end column.
    static int ColumnForLevel(int level);

private:
    std::atomic<int32_t> m_nLowestIMVersion{0};
    std::atomic<int32_t> m_nPerformance{3};
};
static_assert(sizeof(CPerformanceInfo) == 8, "two 32-bit fields");
