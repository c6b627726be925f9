/*
 * Decides whether the front application is showing a slide show from two lists of creator codes,
 * at most ten each, read from Info.plist keys or from a test source. The front application's code
 * is looked up in the capture list first, then in the menu list. A capture-list application counts
 * as running when the main display is captured, while a menu-list one is asked and its answer kept
 * for a second. All state lives in this file behind one mutex: the public calls take it and the
 * Locked helpers assume it. The first query runs startup itself when it has not run.
 */
#include "Engine/Mac/CommonMac_Foundation/CSlideShowMac.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/TickStamp.h"
#include "Platform/System/System.h"

namespace {

using lumora::platform::PlistValue;

std::mutex sSYNCRO_SLIDE_SHOW;
uint32_t sSlideShowAppSignatures_Capt[CSlideShowMac::kMaxSignatures];
int sNumOfSiganatures_Capt = 0;
uint32_t sSlideShowAppSignatures_Menu[CSlideShowMac::kMaxSignatures];
int sNumOfSiganatures_Menu = 0;
uint64_t sLastIsPPSlideShowCheckTime = 0; // a stamp (TickStamp), 0 before the watcher started
bool sLastIsPPSlideShowResult = false;
CSlideShowMac::InfoSource sInfoSource; // empty: the main bundle

// With 50 ms sleeps, startup waits at most 100 × 50 ms = 5 s for the tick count to leave 0.
constexpr int kMaxZeroTickRetries = 100;

std::optional<PlistValue> InfoValue(const std::string& key)
{
    if (sInfoSource)
        return sInfoSource(key);
    return lumora::platform::InfoPlistValue(key);
}

std::optional<int32_t> AsInt32(const PlistValue& value)
{
    constexpr int64_t low = std::numeric_limits<int32_t>::min();
    constexpr int64_t high = std::numeric_limits<int32_t>::max();
    // Integers outside the 32-bit range are skipped; reals count only when whole, so 1000.0
    // becomes 1000 and 2.5 is skipped.
    if (value.type == PlistValue::Type::Integer && value.integer >= low && value.integer <= high)
        return static_cast<int32_t>(value.integer);
    if (value.type == PlistValue::Type::Real && std::trunc(value.real) == value.real && value.real >= low &&
        value.real <= high)
        return static_cast<int32_t>(value.real);
    return std::nullopt;
}

bool InList(uint32_t code, const uint32_t* list, int count)
{
    for (int i = 0; i < count; ++i)
        if (list[i] == code)
            return true;
    return false;
}

// The parts below run with sSYNCRO_SLIDE_SHOW held.
void SetupSignaturesLocked()
{
    // A missing or non-array key gives a count of 0, and that list then matches no application.
    sNumOfSiganatures_Capt = CSlideShowMac::SetupSignaturesToList(InfoValue("SlideShowCapt"),
                                                                  sSlideShowAppSignatures_Capt,
                                                                  CSlideShowMac::kMaxSignatures);
    sNumOfSiganatures_Menu = CSlideShowMac::SetupSignaturesToList(InfoValue("SlideShowMenu"),
                                                                  sSlideShowAppSignatures_Menu,
                                                                  CSlideShowMac::kMaxSignatures);
}

void StartupLocked()
{
    SetupSignaturesLocked();
    uint64_t now = CToolMac::GetTickCount();
    for (int retry = 0; now == 0 && retry < kMaxZeroTickRetries; ++retry) {
        CToolMac::Sleep(CSlideShowMac::kZeroTickRetryMs);
        now = CToolMac::GetTickCount();
    }
    sLastIsPPSlideShowCheckTime = TickStamp(now);
    // The check time is now the startup stamp, so the interval test in the menu case counts from
    // startup and returns this cached false until the interval passes.
    sLastIsPPSlideShowResult = false;
}

int KindOfFrontApplicationLocked()
{
    std::optional<uint32_t> front = lumora::platform::CurrentSystem().FrontApplicationCreatorCode();
    if (!front)
        return CSlideShowMac::kNotSlideShowApplication;
    // Checked first, so a code in both lists is treated as a capture-list application.
    if (InList(*front, sSlideShowAppSignatures_Capt, sNumOfSiganatures_Capt))
        return CSlideShowMac::kCaptureListApplication;
    if (InList(*front, sSlideShowAppSignatures_Menu, sNumOfSiganatures_Menu))
        return CSlideShowMac::kMenuListApplication;
    return CSlideShowMac::kNotSlideShowApplication;
}

} // namespace

bool CToolMac::IsPresentation() { return CSlideShowMac::SlideShowWatcher_IsRunningSlideShow(); }

bool CSlideShowMac::SlideShowWatcher_IsRunningSlideShow()
{
    // Held across the question too, so concurrent callers ask at most once a second.
    std::lock_guard<std::mutex> lock(sSYNCRO_SLIDE_SHOW);
    // A check time of 0 means never started or reset, so startup runs here, under the lock already
    // held.
    if (sLastIsPPSlideShowCheckTime == 0)
        StartupLocked();
    switch (KindOfFrontApplicationLocked()) {
    case kCaptureListApplication:
        return lumora::platform::CurrentSystem().IsMainDisplayCaptured();
    case kMenuListApplication: {
        if (TicksSince(sLastIsPPSlideShowCheckTime, CToolMac::GetTickCount()) <= kMenuAskIntervalMs)
            return sLastIsPPSlideShowResult;
        // The ask may take up to the 3 s timeout, and other callers wait on the lock meanwhile.
        bool running = IsPPSlideShow();
        // Stamped after the answer arrives, so the next ask comes at least a second after that,
        // not after the ask began.
        sLastIsPPSlideShowCheckTime = TickStamp(CToolMac::GetTickCount());
        sLastIsPPSlideShowResult = running;
        return running;
    }
    default:
        return false;
    }
}

void CSlideShowMac::SlideShowWatcher_Startup()
{
    std::lock_guard<std::mutex> lock(sSYNCRO_SLIDE_SHOW);
    StartupLocked();
}

void CSlideShowMac::SetupSignatures()
{
    std::lock_guard<std::mutex> lock(sSYNCRO_SLIDE_SHOW);
    SetupSignaturesLocked();
}

int CSlideShowMac::IsSlideShowApplication()
{
    std::lock_guard<std::mutex> lock(sSYNCRO_SLIDE_SHOW);
    return KindOfFrontApplicationLocked();
}

bool CSlideShowMac::IsPPSlideShow()
{
    std::optional<int16_t> answer = lumora::platform::CurrentSystem().AskFrontApplicationSlideShowState(kAskTimeout);
    // Only an answer of exactly 1 counts as running.
    return answer && *answer == 1;
}

int CSlideShowMac::SetupSignaturesToList(const std::optional<PlistValue>& array, uint32_t* list, int capacity)
{
    int count = 0;
    if (!array || array->type != PlistValue::Type::Array || !list)
        return 0;
    for (const PlistValue& element : array->array) {
        // Elements past capacity are ignored, and non-numeric ones take no slot: [1, "x", 2.5, 3]
        // gives {1, 3} and a count of 2.
        if (count >= capacity)
            break;
        if (std::optional<int32_t> code = AsInt32(element))
            list[count++] = static_cast<uint32_t>(*code);
    }
    return count;
}

CSlideShowMac::InfoSource CSlideShowMac::SetInfoSourceForTesting(InfoSource source)
{
    std::lock_guard<std::mutex> lock(sSYNCRO_SLIDE_SHOW);
    std::swap(sInfoSource, source);
    return source;
}

void CSlideShowMac::ResetForTesting()
{
    std::lock_guard<std::mutex> lock(sSYNCRO_SLIDE_SHOW);
    sNumOfSiganatures_Capt = 0;
    sNumOfSiganatures_Menu = 0;
    // Only the counts are cleared, not the arrays or the info source; with the check time at 0,
    // the next query starts up again.
    sLastIsPPSlideShowCheckTime = 0;
    sLastIsPPSlideShowResult = false;
}
