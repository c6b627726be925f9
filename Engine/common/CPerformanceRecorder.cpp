/*
 * Times the stages of a capture pass, a picture send and an audio pass in milliseconds from
 * CToolMac::GetTickCount, keeping one start and one result per slot in fixed tables, and writes
 * each pass's results as one tab-separated line to its performance log. A caller brackets a stage
 * with a StartRecord and StopRecord pair or stores a value with an Add method, then calls the
 * matching Output method once the pass is done. InitRecorder or the Init methods zero the results
 * before the next pass. Capture passes also collect every colour-filter and encode timing in two
 * lists, whose means cover everything since the last InitCaptureTime.
 */
#include "Engine/common/CPerformanceRecorder.h"

#include <cstring>
#include <numeric>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CPerformanceInfo.h"

namespace {

// Narrows a 64-bit result to int to match the %d fields of the log lines.
int I(uint64_t value) { return static_cast<int>(value); }

double Mean(const std::vector<uint64_t>& values)
{
    // An empty list gives 0.0 instead of dividing by zero.
    if (values.empty())
        return 0.0;
    // The sum is kept in double, so a long list of large values is not held in an integer total
    // that could wrap.
    const double sum = std::accumulate(values.begin(), values.end(), 0.0,
                                       [](double total, uint64_t v) { return total + static_cast<double>(v); });
    return sum / static_cast<double>(values.size());
}

} // namespace

CPerformanceRecorder::CPerformanceRecorder()
{
    // The capture and send start tables are zeroed only here; the Init methods clear results and
    // lists, and InitAudioTime also clears the audio starts.
    std::memset(m_captureStarts, 0, sizeof m_captureStarts);
    std::memset(m_sendStarts, 0, sizeof m_sendStarts);
    InitCaptureTime();
    InitSnedTime();
    InitAudioTime();
}

CPerformanceRecorder::~CPerformanceRecorder()
{
    InitCaptureTime();
    InitSnedTime();
    InitAudioTime();
}

void CPerformanceRecorder::InitRecorder()
{
    InitCaptureTime();
    InitSnedTime();
    if (CPerformanceInfo::IsPictureLogOutput())
        g_pPerformanceLog->outW(
            L"#time\t#ID\t#itval\t#fps\t#rects\t#area\t#size\t#msCap\t#msRes\t#msEnc\t#msWait\t#msOthr\t#gtData");
    if (CPerformanceInfo::IsSendingLogOutput())
        g_pPerformanceSendLog->outW(L"#time\t#ID\t#itval\t#fps\t#rects\t#area\t#sizeP\t#msSet1\t#msSnd1\t#msRst1\t"
                                    L"#numA\t#sizeA\t#msA\t#numSt\t#msSt\t#numCm\t#sizeCm\t#msCmC\t#msCmS\t#msCmR\t"
                                    L"#msTot");
    g_pAudioPerformanceLog->outW(L"#time\t\t#itval\t#msCap\t#msFet\t#msMake\t#msWait\t#msSend\t#size\t#total");
}

void CPerformanceRecorder::InitCaptureTime()
{
    std::memset(m_captureResults, 0, sizeof m_captureResults);
    m_colorFilterTimes.clear();
    m_encodeTimes.clear();
}

void CPerformanceRecorder::InitSnedTime() { std::memset(m_sendResults, 0, sizeof m_sendResults); }

void CPerformanceRecorder::InitAudioTime()
{
    std::memset(m_audioStarts, 0, sizeof m_audioStarts);
    std::memset(m_audioResults, 0, sizeof m_audioResults);
}

void CPerformanceRecorder::StartRecordCapTime(int slot) { m_captureStarts[slot] = CToolMac::GetTickCount(); }

void CPerformanceRecorder::StopRecordCapTime(int slot)
{
    const uint64_t elapsed = CToolMac::GetTickCount() - m_captureStarts[slot];
    // Slot 11 sums every bracket until the next InitCaptureTime, so waits of 3 and 5 ms give 8;
    // every other slot keeps only its last bracket.
    if (slot == kAdditiveCaptureSlot)
        m_captureResults[slot] += elapsed;
    else
        m_captureResults[slot] = elapsed;
    m_captureStarts[slot] = 0;
    // Each stop of the colour-filter or encode slot appends its result, so the averages cover
    // every bracket since the last InitCaptureTime, not only the last value kept in the table.
    if (slot == kColorFilterSlot)
        m_colorFilterTimes.push_back(m_captureResults[slot]);
    else if (slot == kEncodeSlot)
        m_encodeTimes.push_back(m_captureResults[slot]);
}

void CPerformanceRecorder::AddCaptureTime(int slot, unsigned long value) { m_captureResults[slot] = value; }

void CPerformanceRecorder::AddCaptureTime(int slot, int value)
{
    // Going through int64_t sign-extends a negative value, so I() narrows it back to the same
    // negative number when it is logged.
    m_captureResults[slot] = static_cast<uint64_t>(static_cast<int64_t>(value));
}

void CPerformanceRecorder::StartRecordSendTime(int slot) { m_sendStarts[slot] = CToolMac::GetTickCount(); }

void CPerformanceRecorder::StopRecordSendTime(int slot)
{
    m_sendResults[slot] = CToolMac::GetTickCount() - m_sendStarts[slot];
    m_sendStarts[slot] = 0;
}

void CPerformanceRecorder::AddSendTime(int slot, unsigned long long value) { m_sendResults[slot] = value; }

void CPerformanceRecorder::StartRecordAudioTime(int slot) { m_audioStarts[slot] = CToolMac::GetTickCount(); }

void CPerformanceRecorder::StopRecordAudioTime(int slot)
{
    m_audioResults[slot] = CToolMac::GetTickCount() - m_audioStarts[slot];
    m_audioStarts[slot] = 0;
}

void CPerformanceRecorder::AddAudioTime(int slot, unsigned long value) { m_audioResults[slot] = value; }

void CPerformanceRecorder::OutputCaptureTime(int displayId)
{
    if (!CPerformanceInfo::IsPictureLogOutput())
        return;
    const uint64_t* r = m_captureResults;
    // Slot 2 holds the frame rate times ten and prints with one decimal, so 295 prints as 29.5.
    // The "other" column is slots 4, 6 and 12 added together, slot 3 comes last, and slots 8 and 9
    // are not written to this line.
    g_pPerformanceLog->outW(L"%d,\t%d,\t%d,\t%.1f,\t%d,\t%d,\t%d,\t%d,\t%d,\t%d,\t%d,\t%d,\t%d", I(r[0]), displayId,
                            I(r[1]), static_cast<double>(r[2]) / 10.0, I(r[13]), I(r[14]), I(r[15]), I(r[5]), I(r[7]),
                            I(r[10]), I(r[11]), I(r[4] + r[6] + r[12]), I(r[3]));
}

void CPerformanceRecorder::OutputSendTime(int projectorId)
{
    if (!CPerformanceInfo::IsSendingLogOutput())
        return;
    const uint64_t* r = m_sendResults;
    // The columns follow the header written by InitRecorder: slots 7 to 9 after the rate, then 4
    // to 6, then 10 to 19, and the total from slot 3 last. Slot 2 is again the rate times ten.
    g_pPerformanceSendLog->outW(L"%d,\t%d,\t%d,\t%.1f,\t%d,\t%d,\t%d,\t%d,\t%d,\t%d,\t%d,\t%d,\t%d,\t%d,\t%d,\t%d,\t"
                                L"%d,\t%d,\t%d,\t%d,\t%d",
                                I(r[0]), projectorId, I(r[1]), static_cast<double>(r[2]) / 10.0, I(r[7]), I(r[8]),
                                I(r[9]), I(r[4]), I(r[5]), I(r[6]), I(r[10]), I(r[11]), I(r[12]), I(r[13]), I(r[14]),
                                I(r[15]), I(r[16]), I(r[17]), I(r[18]), I(r[19]), I(r[3]));
}

// Written whether or not a log switch is on, like its header in InitRecorder. `id` fills the
// unnamed second column of that header, and slot 8 fills the interval column.
void CPerformanceRecorder::OutputAudioTime(int id)
{
    const uint64_t* r = m_audioResults;
    g_pAudioPerformanceLog->outW(L"%d,\t%d,\t%d,\t%d,\t%d,\t%d,\t%d,\t%d,\t%d,\t%d", I(r[0]), id, I(r[8]), I(r[1]),
                                 I(r[2]), I(r[3]), I(r[4]), I(r[5]), I(r[6]), I(r[7]));
}

double CPerformanceRecorder::GetAverageTimeOfColorFilter() const { return Mean(m_colorFilterTimes); }

double CPerformanceRecorder::GetAverageTimeOfEachEncode() const { return Mean(m_encodeTimes); }
