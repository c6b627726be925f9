/*
 * Keeps process-wide performance tuning: five-column tables indexed by performance level, scalar
 * switches, and a bandwidth-control level, all held in atomics. Initialize stores an instance's
 * lowest IM version and level, then applies ./PerformanceSetting line by line as key=value; a
 * table key overwrites only the default column of its tables, and a scalar key overwrites the
 * scalar. Getters pick a table by IM version, platform or update area and read the column for the
 * instance's level; several answers are then replaced according to the bandwidth-control level.
 * Tables and scalars are shared by every instance, and ResetProcessSettingsForTesting restores
 * their initial values.
 */
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/LogSite.h"

#include <array>
#include <cctype>
#include <climits>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "Engine/common/CLogManager.h"
#include "Engine/common/CTool.h"

namespace {

constexpr int kColumns = 5;
constexpr int kDefaultColumn = 3; // the settings file writes only this column

// One tuning table: five columns, indexed by the performance level.
class Table {
public:
    // Values start as the defaults; Reset copies the defaults back over anything the file wrote.
    explicit Table(std::array<int32_t, kColumns> defaults) : m_defaults(defaults) { Reset(); }
    // The level goes through ColumnForLevel, so any int gives a valid index.
    int32_t At(int level) const { return m_values[CPerformanceInfo::ColumnForLevel(level)].load(); }
    // Only column 3 changes, so after "SendPicInterval=20" level 3 reads 20 while levels 0, 1, 2
    // and 4 keep 10.
    void SetDefaultColumn(int32_t value) { m_values[kDefaultColumn].store(value); }
    void Reset()
    {
        for (int column = 0; column < kColumns; ++column)
            m_values[column].store(m_defaults[column]);
    }

private:
    const std::array<int32_t, kColumns> m_defaults;
    // One atomic per cell lets getters read while the file is applied; the atomics also make Table
    // non-copyable, which is why it is used only through globals and pointers.
    std::atomic<int32_t> m_values[kColumns];
};

constexpr std::array<int32_t, kColumns> Same(int32_t value) { return {value, value, value, value, value}; }

Table gCaptureIntervalPQL3_UpdateArea1({50, 35, 25, 38, 25});
Table gCaptureIntervalPQL3_UpdateArea2({50, 35, 25, 25, 25});
Table gCaptureIntervalPQL3_UpdateArea3({50, 35, 25, 15, 25});
Table gCaptureIntervalPQL4_UpdateArea1({50, 35, 25, 20, 25});
Table gCaptureIntervalPQL4_UpdateArea2({50, 35, 25, 15, 25});
Table gCaptureIntervalPQL4_UpdateArea3({50, 35, 25, 15, 25});
Table gSendPicIntervalPQX1(Same(10));
Table gSendPicIntervalPQX4(Same(10));
Table gSendPicIntervalPQL1(Same(10));
Table gResendIntervalPQX1(Same(500));
Table gResendIntervalPQX4(Same(500));
Table gResendIntervalPQL1(Same(500));
Table gResendIntervalPQL4(Same(100));
Table gAudioInterval(Same(50));
Table gResizeMethod({2, 0, 0, 0, 8});
Table gSendDivPicInterval(Same(0));
Table gSendDivPicSize(Same(8192));
Table gSmoothThresholdPQX1(Same(3));
Table gSmoothThresholdPQX4({0, 0, 0, 0, 100});
Table gSmoothThresholdPQL1({0, 0, 0, 0, 100});
Table gDividRectSizePQX1(Same(256));
Table gDividRectSizePQX4(Same(256));
Table gDividRectSizePQL1(Same(256));
Table gEnableDividRectPQX1({0, 0, 1, 1, 1});
Table gEnableDividRectPQX4(Same(0));
Table gEnableDividRectPQL1(Same(1));
Table gResizeFullScreen(Same(0));

// Every table, in the list that ResetProcessSettingsForTesting walks; a table left out of this
// list keeps file-written values across a reset.
Table* const kAllTables[] = {
    &gCaptureIntervalPQL3_UpdateArea1, &gCaptureIntervalPQL3_UpdateArea2, &gCaptureIntervalPQL3_UpdateArea3,
    &gCaptureIntervalPQL4_UpdateArea1, &gCaptureIntervalPQL4_UpdateArea2, &gCaptureIntervalPQL4_UpdateArea3,
    &gSendPicIntervalPQX1, &gSendPicIntervalPQX4, &gSendPicIntervalPQL1,
    &gResendIntervalPQX1, &gResendIntervalPQX4, &gResendIntervalPQL1, &gResendIntervalPQL4,
    &gAudioInterval, &gResizeMethod, &gSendDivPicInterval, &gSendDivPicSize,
    &gSmoothThresholdPQX1, &gSmoothThresholdPQX4, &gSmoothThresholdPQL1,
    &gDividRectSizePQX1, &gDividRectSizePQX4, &gDividRectSizePQL1,
    &gEnableDividRectPQX1, &gEnableDividRectPQX4, &gEnableDividRectPQL1, &gResizeFullScreen,
};

// Scalar settings.
std::atomic<bool> gUseDoubleBuffer{true};
std::atomic<bool> gShowRectEdge{false};
std::atomic<int32_t> gKeepAliveTimeout{-1};
std::atomic<int32_t> gReplyTimeout{-1};
std::atomic<int32_t> gWaitSendInterval{10};
std::atomic<int32_t> gPerformanceLogType{1};
std::atomic<bool> gCreateDummyData{false};
std::atomic<int32_t> gMovieSendingMode{0};
std::atomic<int32_t> gOptimizeSending{0};
// Bytes per second set by ControlBandwidth; while it is -1, GetBandwidthControl and
// GetBandwidthControlForWebRTC derive their answers from the bandwidth-control level.
std::atomic<int64_t> gBandwidthControl{-1};
// -1 means the file gave no value; IsPriorQuality then decides by level, while GetPriorQuality
// reports true.
std::atomic<int32_t> gPriorQuality{-1};
std::atomic<int32_t> gMaxQuality{-1};
std::atomic<int32_t> gMinQuality{-1};
std::atomic<int32_t> gStartQuality{-1};
std::atomic<int32_t> gMaxFps{-1};
std::atomic<int32_t> gMinFps{-1};
std::atomic<bool> gReSendDuringBandwidthControl{false};

// Process-wide state.
std::atomic<int32_t> gBandwidthControlEnum{0};
std::atomic<bool> gEnableAudioDriver{true};
std::atomic<bool> gCliResoNetworkOption{false};
// Set once a CaptureInterval line is applied; from then on, bandwidth levels 6 to 8 no longer
// replace the capture interval.
std::atomic<bool> gIsSetCaptureInterval{false};

constexpr char kSettingFile[] = "./PerformanceSetting";
constexpr int kAudioBandwidth = 44800; // bytes per second
constexpr int kHighPlatform = 11;      // platforms above this have their own tables
// Comparisons against these limits are strict, so an update area of exactly 1658880 uses the
// second capture table.
constexpr int kLargeUpdateArea = 1658880;
constexpr int kMediumUpdateArea = 921600;
constexpr int kSmallUpdateAreaLimit = 207360;
constexpr int kSmallAreaQuality = 80;

// Out-of-range levels already reported; bounded so a caller cycling through
// values cannot grow it without end.
std::mutex sOutOfRangeMutex;
// Guarded by sOutOfRangeMutex.
std::set<int> sReportedLevels;
constexpr size_t kMaxReportedLevels = 64;

void ReportOutOfRangeLevel(int level, int column)
{
    {
        std::lock_guard<std::mutex> lock(sOutOfRangeMutex);
        // Each level is logged once, and at most 64 distinct levels are logged; after that, new
        // levels are dropped silently. The insert happens under the lock, and the logging after it
        // is released.
        if (sReportedLevels.size() >= kMaxReportedLevels || !sReportedLevels.insert(level).second)
            return;
    }
    // Without a log object the level is still recorded, so it is not logged later either.
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"%ls. %ld. performance level %d is outside 0..4; column %d is used",
                                  LOG_AT(L"CPerformanceInfo::ColumnForLevel"), level, column);
}

// Version 1 selects the PQX4 table and 2 the PQL1 table; 0, 3, negative and any other value select
// PQX1.
const Table& ByIMVersion(int imVersion, const Table& pqx1, const Table& pqx4, const Table& pql1)
{
    switch (imVersion) {
    case 1: return pqx4;
    case 2: return pql1;
    default: return pqx1;
    }
}

// The leading decimal integer as atoi reads it (blanks and a sign allowed,
// 0 without digits), saturated to the int range instead of overflowing;
// `end` is where the digits stop.
int LeadingInteger(const std::string& text, size_t* end)
{
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    long long value = 0;
    size_t digits = at;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
        // Accumulation stops once the value passes INT_MAX + 1, so the long long cannot overflow,
        // while the loop still consumes the remaining digits: "  -99999999999x" saturates to
        // INT_MIN with `end` at 'x'.
        if (value <= static_cast<long long>(INT_MAX) + 1)
            value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    // Blanks or a lone sign without digits give `end` 0, so the caller passes an empty unit.
    if (digits == at) {
        *end = 0;
        return 0;
    }
    *end = digits;
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

using Setter = std::function<void(int number, const std::string& unit)>;

// The pointers are copied into the returned setter, which writes the number to the default column
// of each table and ignores the unit.
Setter ToTables(std::initializer_list<Table*> tables)
{
    std::vector<Table*> list(tables);
    return [list](int number, const std::string&) {
        for (Table* table : list)
            table->SetDefaultColumn(number);
    };
}

template <typename Word>
Setter ToWord(std::atomic<Word>& word)
{
    // Captures the global by reference; the globals live as long as the map that holds the setter.
    return [&word](int number, const std::string&) { word.store(static_cast<Word>(number)); };
}

Setter ToFlag(std::atomic<bool>& flag)
{
    // Only exactly 1 means true, so "UseDoubleBuffer=2" turns the flag off.
    return [&flag](int number, const std::string&) { flag.store(number == 1); };
}

const std::map<std::string, Setter>& SettingKeys()
{
    // Built once, on first use; C++11 makes that initialization thread-safe. Keys are matched
    // case-sensitively, as written.
    static const std::map<std::string, Setter> keys = {
        {"CaptureInterval",
         [](int number, const std::string& unit) {
             ToTables({&gCaptureIntervalPQL3_UpdateArea1, &gCaptureIntervalPQL3_UpdateArea2,
                       &gCaptureIntervalPQL3_UpdateArea3, &gCaptureIntervalPQL4_UpdateArea1,
                       &gCaptureIntervalPQL4_UpdateArea2, &gCaptureIntervalPQL4_UpdateArea3})(number, unit);
             // Marks that the file chose the capture interval, so GetCaptureInterval keeps the
             // table value under every bandwidth level.
             gIsSetCaptureInterval.store(true);
         }},
        {"SendPicInterval", ToTables({&gSendPicIntervalPQX1, &gSendPicIntervalPQX4, &gSendPicIntervalPQL1})},
        {"ResendInterval", ToTables({&gResendIntervalPQX1, &gResendIntervalPQX4, &gResendIntervalPQL1})},
        {"AudioInterval", ToTables({&gAudioInterval})},
        {"ResizeMethod", ToTables({&gResizeMethod})},
        {"SendDivPicInterval", ToTables({&gSendDivPicInterval})},
        {"SendDivPicSize", ToTables({&gSendDivPicSize})},
        {"SmoothThreshold", ToTables({&gSmoothThresholdPQX1, &gSmoothThresholdPQX4, &gSmoothThresholdPQL1})},
        {"DividRectSize", ToTables({&gDividRectSizePQX1, &gDividRectSizePQX4, &gDividRectSizePQL1})},
        {"EnableDividRect", ToTables({&gEnableDividRectPQX1, &gEnableDividRectPQX4, &gEnableDividRectPQL1})},
        {"ResizeFullScreen", ToTables({&gResizeFullScreen})},
        {"UseDoubleBuffer", ToFlag(gUseDoubleBuffer)},
        {"ShowRectEdge", ToFlag(gShowRectEdge)},
        {"KeepAliveTimeout", ToWord(gKeepAliveTimeout)},
        {"ReplyTimeout", ToWord(gReplyTimeout)},
        {"WaitSendInterval", ToWord(gWaitSendInterval)},
        {"PerformanceLogType", ToWord(gPerformanceLogType)},
        {"CreateDummyData", ToFlag(gCreateDummyData)},
        {"MovieSendingMode", ToWord(gMovieSendingMode)},
        {"OptimizeSending", ToWord(gOptimizeSending)},
        {"ControlBandwidth",
         [](int number, const std::string& unit) {
             // Widened before multiplying, so 20000 Mbps becomes 2621440000, more than INT_MAX.
             // "2Mbps" gives 262144 bytes per second; a number with no unit or any other unit is
             // taken as bytes per second.
             int64_t bytesPerSecond = number;
             if (unit == "kbps")
                 bytesPerSecond *= 128; // 1 kbit = 1024 bits
             else if (unit == "Mbps")
                 bytesPerSecond *= 131072;
             gBandwidthControl.store(bytesPerSecond);
         }},
        {"PriorQuality", ToWord(gPriorQuality)},
        {"MaxImageQuality", ToWord(gMaxQuality)},
        {"MinImageQuality", ToWord(gMinQuality)},
        {"StartImageQuality", ToWord(gStartQuality)},
        {"MaxFps", ToWord(gMaxFps)},
        {"MinFps", ToWord(gMinFps)},
        {"ReSendDuringBandwidthControl", ToFlag(gReSendDuringBandwidthControl)},
    };
    return keys;
}

void ApplySettingLine(const std::string& line)
{
    // The last '=' splits the line, so "a=b=3" has the key "a=b". Nothing is trimmed, so "MaxFps =
    // 30" matches no key and is ignored, as is a line with nothing before or after the '='.
    size_t equals = line.rfind('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == line.size())
        return;
    auto key = SettingKeys().find(line.substr(0, equals));
    if (key == SettingKeys().end())
        return;
    std::string value = line.substr(equals + 1);
    size_t digitsEnd = 0;
    int number = LeadingInteger(value, &digitsEnd);
    // "15ms" passes 15 with unit "ms"; "yes" passes 0 with an empty unit, so the setter still runs
    // and stores 0.
    key->second(number, digitsEnd ? value.substr(digitsEnd) : std::string());
}

} // namespace

// Out-of-range levels are clamped: 7 reads column 4 and -2 reads column 0, and each such level is
// reported once.
int CPerformanceInfo::ColumnForLevel(int level)
{
    if (level >= 0 && level < kColumns)
        return level;
    int column = level < 0 ? 0 : kColumns - 1;
    ReportOutOfRangeLevel(level, column);
    return column;
}

CPerformanceInfo::CPerformanceInfo() = default;

// Atomics cannot be copied, so each field is loaded and stored on its own; the two values are not
// read as one snapshot.
CPerformanceInfo::CPerformanceInfo(const CPerformanceInfo& other)
    : m_nLowestIMVersion(other.GetLowestIMVersion()), m_nPerformance(other.GetPerformance())
{
}

CPerformanceInfo& CPerformanceInfo::operator=(const CPerformanceInfo& other)
{
    m_nLowestIMVersion.store(other.GetLowestIMVersion());
    m_nPerformance.store(other.GetPerformance());
    return *this;
}

// The first argument is ignored. Both fields are stored before the file is read, so they are set
// even when the file is missing and false is returned.
bool CPerformanceInfo::Initialize(int, int lowestIMVersion, int performanceLevel)
{
    m_nLowestIMVersion.store(lowestIMVersion);
    m_nPerformance.store(performanceLevel);
    return ReadSettingFile();
}

bool CPerformanceInfo::ReadSettingFile()
{
    // The relative path is resolved against the process's current directory. Values are not reset
    // first, so a second read adds to what the first one set.
    std::ifstream file(kSettingFile);
    if (!file.is_open())
        return false;
    std::string line;
    // Lines are applied in order, so a repeated key keeps its last value; malformed lines and
    // unknown keys are skipped.
    while (std::getline(file, line))
        ApplySettingLine(line);
    return true;
}

int CPerformanceInfo::GetSendPicInterval() const
{
    return ByIMVersion(GetLowestIMVersion(), gSendPicIntervalPQX1, gSendPicIntervalPQX4, gSendPicIntervalPQL1)
        .At(GetPerformance());
}

int CPerformanceInfo::GetSmoothThreshold() const { return GetSmoothThreshold(GetLowestIMVersion(), GetPerformance()); }

int CPerformanceInfo::GetDividRectSize() const { return GetDividRectSize(GetLowestIMVersion(), GetPerformance()); }

bool CPerformanceInfo::IsDividRectEnable() const { return IsDividRectEnable(GetLowestIMVersion(), GetPerformance()); }

int CPerformanceInfo::GetResendInterval(int platform) const
{
    // Platforms above 11 use the PQL4 table whatever the IM version.
    if (platform > kHighPlatform)
        return gResendIntervalPQL4.At(GetPerformance());
    return GetResendInterval(GetLowestIMVersion(), GetPerformance());
}

// The IM version argument is ignored by the static overload, so 0 is passed.
bool CPerformanceInfo::IsResizeFullScreen() const { return IsResizeFullScreen(0, GetPerformance()); }

int CPerformanceInfo::GetResizeMethod() const { return GetResizeMethod(0, GetPerformance()); }

int CPerformanceInfo::GetAudioInterval() const { return gAudioInterval.At(GetPerformance()); }

int CPerformanceInfo::GetSendDivPicInterval() const { return gSendDivPicInterval.At(GetPerformance()); }

int CPerformanceInfo::GetSendDivPicSize() const { return gSendDivPicSize.At(GetPerformance()); }

int CPerformanceInfo::GetCaptureInterval(int updateArea, int platform) const
{
    bool high = platform > kHighPlatform;
    // An area of 1000000 is above 921600 but not above 1658880, so it uses the second table. With
    // platform 12 that is the PQL4 table, which gives 15 at level 3.
    const Table& table = updateArea > kLargeUpdateArea
                             ? (high ? gCaptureIntervalPQL4_UpdateArea1 : gCaptureIntervalPQL3_UpdateArea1)
                         : updateArea > kMediumUpdateArea
                             ? (high ? gCaptureIntervalPQL4_UpdateArea2 : gCaptureIntervalPQL3_UpdateArea2)
                             : (high ? gCaptureIntervalPQL4_UpdateArea3 : gCaptureIntervalPQL3_UpdateArea3);
    int interval = table.At(GetPerformance());
    // Bandwidth levels 6, 7 and 8 replace the table value with 100, 40 or 35 ms, unless the file
    // set CaptureInterval.
    if (!gIsSetCaptureInterval.load()) {
        switch (GetBandwidthControlEnum()) {
        case 6: interval = 100; break;
        case 7: interval = 40; break;
        case 8: interval = 35; break;
        default: break;
        }
    }
    return interval;
}

int CPerformanceInfo::GetJPEGQuality(int updateArea, int platform, int quality) const
{
    switch (GetBandwidthControlEnum()) {
    case 6: quality = 30; break;
    case 7: quality = 40; break;
    case 8: quality = 50; break;
    default: break;
    }
    // This runs after the bandwidth replacement and wins over it: at level 6, platform 12 with an
    // area of 100000 gets 80, not 30. An area of 0 keeps the earlier value.
    if (platform > kHighPlatform && updateArea > 0 && updateArea < kSmallUpdateAreaLimit)
        quality = kSmallAreaQuality;
    return quality;
}

bool CPerformanceInfo::IsPriorQuality() const
{
    int prior = gPriorQuality.load();
    // With no file value, prior quality is on only at performance level 4.
    if (prior == -1)
        return GetPerformance() == 4;
    return prior == 1;
}

int CPerformanceInfo::GetResendInterval(int lowestIMVersion, int level)
{
    return ByIMVersion(lowestIMVersion, gResendIntervalPQX1, gResendIntervalPQX4, gResendIntervalPQL1).At(level);
}

int CPerformanceInfo::GetSmoothThreshold(int lowestIMVersion, int level)
{
    return ByIMVersion(lowestIMVersion, gSmoothThresholdPQX1, gSmoothThresholdPQX4, gSmoothThresholdPQL1).At(level);
}

int CPerformanceInfo::GetDividRectSize(int lowestIMVersion, int level)
{
    return ByIMVersion(lowestIMVersion, gDividRectSizePQX1, gDividRectSizePQX4, gDividRectSizePQL1).At(level);
}

bool CPerformanceInfo::IsDividRectEnable(int lowestIMVersion, int level)
{
    return ByIMVersion(lowestIMVersion, gEnableDividRectPQX1, gEnableDividRectPQX4, gEnableDividRectPQL1).At(level) ==
           1;
}

bool CPerformanceInfo::IsResizeFullScreen(int, int level) { return gResizeFullScreen.At(level) == 1; }

int CPerformanceInfo::GetResizeMethod(int, int level) { return gResizeMethod.At(level); }

// Any bandwidth control turns double buffering off, whatever the file says.
bool CPerformanceInfo::IsUseDoubleBuffer() { return GetBandwidthControlEnum() == 0 && gUseDoubleBuffer.load(); }
bool CPerformanceInfo::IsShowRectEdge() { return gShowRectEdge.load(); }
int CPerformanceInfo::GetKeepAliveTimeout() { return gKeepAliveTimeout.load(); }
int CPerformanceInfo::GetReplyTimeout() { return gReplyTimeout.load(); }
int CPerformanceInfo::GetWaitSendInterval() { return gWaitSendInterval.load(); }
bool CPerformanceInfo::IsPictureLogOutput()
{
    // Type 3 enables both picture and sending logs.
    int type = gPerformanceLogType.load();
    return type == 1 || type == 3;
}
bool CPerformanceInfo::IsSendingLogOutput()
{
    int type = gPerformanceLogType.load();
    return type == 2 || type == 3;
}
bool CPerformanceInfo::IsCreateDummyData() { return gCreateDummyData.load(); }
int CPerformanceInfo::GetMovieSendingMode() { return gMovieSendingMode.load(); }
int CPerformanceInfo::GetOptimizeSending() { return gOptimizeSending.load(); }
// Unlike IsPriorQuality, the default -1 counts as true here.
bool CPerformanceInfo::GetPriorQuality() { return gPriorQuality.load() != 0; }
int CPerformanceInfo::GetMaxImageQuality() { return gMaxQuality.load(); }
int CPerformanceInfo::GetMinImageQuality() { return gMinQuality.load(); }
int CPerformanceInfo::GetStartImageQuality() { return gStartQuality.load(); }
int CPerformanceInfo::GetMaxFps() { return gMaxFps.load(); }
int CPerformanceInfo::GetMinFps() { return gMinFps.load(); }

// Any int is stored. 0 means no control; the getters below give specific answers for 1 to 8 and
// their default answers for other values.
void CPerformanceInfo::SetBandwidthControlEnum(int level)
{
    int old = gBandwidthControlEnum.load();
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"[BandWidthControl]SetEnum old=%d new=%d.", old, level);
    gBandwidthControlEnum.store(level);
}

int CPerformanceInfo::GetBandwidthControlEnum() { return gBandwidthControlEnum.load(); }

bool CPerformanceInfo::UseBandwidthControl() { return GetBandwidthControlEnum() != 0; }

bool CPerformanceInfo::CanDecideEncodeType() { return GetBandwidthControlEnum() == 0; }

bool CPerformanceInfo::CanAudioSending()
{
    int level = GetBandwidthControlEnum();
    // Levels 4 and 5 stop audio even when the audio driver is enabled.
    if (level == 4 || level == 5)
        return false;
    return gEnableAudioDriver.load();
}

int CPerformanceInfo::GetAudioBandwidthControl() { return CanAudioSending() ? kAudioBandwidth : 0; }

int64_t CPerformanceInfo::GetBandwidthControl()
{
    // A budget fixed by the file is returned as is, with no audio share taken off.
    int64_t fixed = gBandwidthControl.load();
    if (fixed != -1)
        return fixed;
    int64_t budget;
    switch (GetBandwidthControlEnum()) {
    case 1: budget = 524288; break;
    case 2: budget = 262144; break;
    case 3: budget = 131072; break;
    case 4: budget = 65536; break;
    case 5: budget = 32768; break;
    case 6: budget = 917504; break;
    case 7: budget = 1966080; break;
    case 8: budget = 3276800; break;
    default: budget = -1; break;
    }
    // At level 3 with audio allowed, the budget is 131072 − 44800 = 86272; at level 4 audio is
    // off, so the full 65536 is returned.
    return budget - GetAudioBandwidthControl();
}

int CPerformanceInfo::GetBandwidthControlForWebRTC(int partitions)
{
    int64_t fixed = gBandwidthControl.load();
    // A fixed budget in bytes per second is turned into kilobits: 131072 / 1024 × 8 = 1024.
    if (fixed != -1)
        return static_cast<int>(static_cast<uint32_t>(fixed) / 1024 * 8);
    struct Rates {
        int two, four, other;
    };
    Rates rates;
    switch (GetBandwidthControlEnum()) {
    case 1: rates = {2220, 1110, 3072}; break;
    case 2: rates = {1024, 512, 1350}; break;
    case 3:
    case 4: rates = {512, 512, 512}; break;
    case 5: rates = {256, 256, 256}; break;
    case 6: rates = {3370, 1680, 5376}; break;
    case 7: rates = {4270, 2130, 7168}; break;
    case 8: rates = {7090, 3540, 12800}; break;
    default: rates = {7090, 3540, 20480}; break;
    }
    // Two partitions take the first rate and four the second; any other count, including 0 or 1,
    // takes the third.
    return partitions == 2 ? rates.two : partitions == 4 ? rates.four : rates.other;
}

bool CPerformanceInfo::IsResolutionDropBandWidthControl()
{
    int level = GetBandwidthControlEnum();
    bool drop = level == 4 || level == 5;
    // Logs on every call, not only when the answer changes.
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"[BandWidthControl]IsResolutionDrop g=%d ret=%d.", level, drop ? 1 : 0);
    return drop;
}

bool CPerformanceInfo::GetReSendDuringBandwidthControl()
{
    int level = GetBandwidthControlEnum();
    // The file setting matters only at levels 1 to 5; at level 0 and at 6 to 8, resending is
    // always allowed.
    if (level >= 1 && level <= 5)
        return gReSendDuringBandwidthControl.load();
    return true;
}

bool CPerformanceInfo::IsEnableAudioDriver() { return gEnableAudioDriver.load(); }
void CPerformanceInfo::SetEnableAudioDriver(bool enable) { gEnableAudioDriver.store(enable); }
bool CPerformanceInfo::GetCliResoNetworkOption() { return gCliResoNetworkOption.load(); }
void CPerformanceInfo::SetCliResoNetworkOption(bool enable) { gCliResoNetworkOption.store(enable); }

void CPerformanceInfo::ResetProcessSettingsForTesting()
{
    // Each value here repeats the initializer of its global, and a new setting needs a matching
    // line here. The reported-level set is cleared under its mutex.
    for (Table* table : kAllTables)
        table->Reset();
    gUseDoubleBuffer = true;
    gShowRectEdge = false;
    gKeepAliveTimeout = -1;
    gReplyTimeout = -1;
    gWaitSendInterval = 10;
    gPerformanceLogType = 1;
    gCreateDummyData = false;
    gMovieSendingMode = 0;
    gOptimizeSending = 0;
    gBandwidthControl = -1;
    gPriorQuality = -1;
    gMaxQuality = -1;
    gMinQuality = -1;
    gStartQuality = -1;
    gMaxFps = -1;
    gMinFps = -1;
    gReSendDuringBandwidthControl = false;
    gBandwidthControlEnum = 0;
    gEnableAudioDriver = true;
    gCliResoNetworkOption = false;
    gIsSetCaptureInterval = false;
    std::lock_guard<std::mutex> lock(sOutOfRangeMutex);
    sReportedLevels.clear();
}

bool CTool::RequireMinimumSetting(int mode, CPerformanceInfo* info)
{
    // Mode 2 asks for the minimum setting. With a non-null info, OptimizeSending 1 turns it off
    // and 2 turns it on for any mode. The setting is read from the process-wide value, so info is
    // only tested for null.
    bool minimum = mode == 2;
    if (info) {
        int optimize = CPerformanceInfo::GetOptimizeSending();
        if (optimize == 1)
            minimum = false;
        else if (optimize == 2)
            minimum = true;
    }
    return minimum;
}
