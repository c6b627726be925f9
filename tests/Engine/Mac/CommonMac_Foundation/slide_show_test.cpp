// Slide-show watcher: creator-code lists from Info.plist keys, the front
// application's kind, and asking a menu-list application at most once a
// second (on a manual engine clock).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "CSlideShowMac.h"
#include "CToolMac.h"
#include "Platform/Clock/Clock.h"
#include "Platform/System/System.h"
#include "support/ScopedTestHook.h"

namespace {

using lumora::platform::PlistValue;

// Packs four characters into a 32-bit creator code with the first character in the top byte. The
// unsigned char cast stops a byte above 0x7F from sign-extending over the higher bytes.
constexpr uint32_t Code(const char (&text)[5])
{
    return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
}

PlistValue Integer(int64_t value)
{
    // Builds an integer node, the element kind that the signature lists take as a code.
    PlistValue v;
    v.type = PlistValue::Type::Integer;
    v.integer = value;
    return v;
}

PlistValue Array(std::initializer_list<PlistValue> elements)
{
    // Wraps the elements in an array node, the only top-level kind the list reader accepts. The
    // "not an array" case expects 0 entries.
    PlistValue v;
    v.type = PlistValue::Type::Array;
    v.array = elements;
    return v;
}

PlistValue Text(const char* text)
{
    // Sets only the text and never makes the node an integer or real, so it serves as an element
    // the list reader must skip.
    PlistValue v;
    v.text = text;
    return v;
}

class SlideShowTest : public ::testing::Test {
protected:
    // Resetting on both sides keeps the signature lists and stored answers of one test out of the
    // next.
    void SetUp() override { CSlideShowMac::ResetForTesting(); }
    void TearDown() override { CSlideShowMac::ResetForTesting(); }
    // The clock counts microseconds, so AdvanceMs(1000) moves it by 1,000,000.
    void AdvanceMs(uint64_t ms) { m_clock.Advance(ms * 1000); }
    std::optional<PlistValue> Info(const std::string& key) const
    {
        // An absent key gives nullopt, which the "missing key" case expects to read as an empty
        // list.
        auto found = m_info.find(key);
        if (found == m_info.end())
            return std::nullopt;
        return found->second;
    }

    lumora::platform::ManualClock m_clock{true};
    lumora::platform::FakeSystem m_system;
    std::map<std::string, PlistValue> m_info;
    // The hooks are declared after the objects they point to, so they are destroyed first and put
    // back the previous clock and system while m_clock and m_system still exist.
    lumora::test::ScopedTestHook<lumora::platform::Clock*> m_clockHook{lumora::platform::InstallClockForTesting,
                                                                        &m_clock};
    lumora::test::ScopedTestHook<lumora::platform::System*> m_systemHook{lumora::platform::InstallSystemForTesting,
                                                                          &m_system};
    // The lambda captures this. Being declared last, the hook goes away before m_info does.
    lumora::test::ScopedTestHook<CSlideShowMac::InfoSource> m_infoHook{
        CSlideShowMac::SetInfoSourceForTesting, [this](const std::string& key) { return Info(key); }};
};

TEST_F(SlideShowTest, ListsTakeNumbersInOrderUpToTen)
{
    uint32_t list[CSlideShowMac::kMaxSignatures] = {};
    // Thirteen elements, twelve of them integers, go into ten slots. The text element takes no
    // slot, so the list holds 1 to 10 in order and 11 and 12 are dropped.
    PlistValue twelve = Array({Integer(1), Integer(2), Text("skip"), Integer(3), Integer(4), Integer(5), Integer(6),
                               Integer(7), Integer(8), Integer(9), Integer(10), Integer(11), Integer(12)});
    ASSERT_EQ(CSlideShowMac::SetupSignaturesToList(twelve, list, CSlideShowMac::kMaxSignatures), 10);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(list[i], i + 1);

    // A real counts only when it is whole: 42 is taken and 1.5 is skipped.
    PlistValue real;
    real.type = PlistValue::Type::Real;
    real.real = 42;
    PlistValue fraction = real;
    fraction.real = 1.5;
    struct Case {
        const char* name;
        std::optional<PlistValue> value;
        std::vector<uint32_t> expected;
    };
    // The expectations show -1 wrapping to 0xFFFFFFFF, while 1<<33 is skipped whole rather than
    // cut to its low 32 bits.
    const Case cases[] = {
        {"missing key", std::nullopt, {}},
        {"not an array", Integer(5), {}},
        {"creator code and negative number", Array({Integer(Code("PPT3")), Integer(-1)}), {Code("PPT3"), 0xFFFFFFFFu}},
        {"beyond 32 bits skipped", Array({Integer(int64_t{1} << 33), Integer(7)}), {7}},
        {"whole real taken, fraction skipped", Array({real, fraction}), {42}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh zeroed buffer, so entries from an earlier case cannot satisfy a
        // later one.
        uint32_t out[CSlideShowMac::kMaxSignatures] = {};
        int count = CSlideShowMac::SetupSignaturesToList(c.value, out, CSlideShowMac::kMaxSignatures);
        ASSERT_EQ(count, static_cast<int>(c.expected.size())) << c.name;
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(out[i], c.expected[i]) << c.name;
    }
}

TEST_F(SlideShowTest, FrontApplicationKinds)
{
    m_info["SlideShowCapt"] = Array({Integer(Code("CAPT")), Integer(Code("BOTH"))});
    m_info["SlideShowMenu"] = Array({Integer(Code("MENU")), Integer(Code("BOTH"))});
    // The lists are read from the info source here, so m_info has to be filled before this call.
    CSlideShowMac::SetupSignatures();
    struct Case {
        std::optional<uint32_t> front;
        int kind;
    };
    // BOTH sits on both lists and is expected to be a capture-list application, so the capture
    // list wins.
    const Case cases[] = {
        {Code("CAPT"), CSlideShowMac::kCaptureListApplication},
        {Code("BOTH"), CSlideShowMac::kCaptureListApplication},
        {Code("MENU"), CSlideShowMac::kMenuListApplication},
        {Code("XXXX"), CSlideShowMac::kNotSlideShowApplication},
        {std::nullopt, CSlideShowMac::kNotSlideShowApplication},
    };
    for (const Case& c : cases) {
        m_system.SetFrontApplication(c.front);
        EXPECT_EQ(CSlideShowMac::IsSlideShowApplication(), c.kind);
    }
}

TEST_F(SlideShowTest, CaptureListApplicationFollowsTheCapturedDisplay)
{
    // For a capture-list application the presentation state follows the captured main display
    // alone. The system's answer of 1 is never asked for, and a front application on no list ends
    // it even while the display stays captured.
    m_info["SlideShowCapt"] = Array({Integer(Code("CAPT"))});
    m_system.SetFrontApplication(Code("CAPT"));
    m_system.SetSlideShowAnswer(1);
    EXPECT_FALSE(CToolMac::IsPresentation());
    m_system.SetMainDisplayCaptured(true);
    EXPECT_TRUE(CToolMac::IsPresentation());
    EXPECT_EQ(m_system.SlideShowQuestions(), 0) << "capture-list applications are never asked";
    m_system.SetFrontApplication(Code("ELSE"));
    EXPECT_FALSE(CToolMac::IsPresentation());
}

TEST_F(SlideShowTest, MenuListApplicationIsAskedAtMostOnceASecond)
{
    m_info["SlideShowMenu"] = Array({Integer(Code("MENU"))});
    m_system.SetFrontApplication(Code("MENU"));
    m_system.SetSlideShowAnswer(1);
    // The one-second window counts from the first call at 5000 ms. At exactly 6000 ms no question
    // is asked, and at 6001 ms it is, so the wait must strictly exceed a second.
    AdvanceMs(5000); // the engine clock is well past 0

    // Right after the watcher starts, the last answer (false) holds for a second.
    EXPECT_FALSE(CSlideShowMac::SlideShowWatcher_IsRunningSlideShow());
    AdvanceMs(1000);
    EXPECT_FALSE(CSlideShowMac::SlideShowWatcher_IsRunningSlideShow());
    EXPECT_EQ(m_system.SlideShowQuestions(), 0);

    AdvanceMs(1);
    EXPECT_TRUE(CSlideShowMac::SlideShowWatcher_IsRunningSlideShow());
    EXPECT_EQ(m_system.SlideShowQuestions(), 1);
    m_system.SetSlideShowAnswer(0);
    AdvanceMs(500);
    EXPECT_TRUE(CSlideShowMac::SlideShowWatcher_IsRunningSlideShow()) << "the stored answer";
    EXPECT_EQ(m_system.SlideShowQuestions(), 1);

    // 500 + 501 = 1001 ms since the last question, so a second question goes out and picks up the
    // new answer of 0.
    AdvanceMs(501);
    EXPECT_FALSE(CSlideShowMac::SlideShowWatcher_IsRunningSlideShow());
    EXPECT_EQ(m_system.SlideShowQuestions(), 2);

    // No answer (or one other than 1) counts as no slide show.
    struct Answer {
        std::optional<int16_t> value;
        bool running;
    };
    // Each step waits 1001 ms and asks once. The four answers bring the count from 2 to 6, and
    // only 1 reads as running.
    const Answer answers[] = {{std::nullopt, false}, {2, false}, {-1, false}, {1, true}};
    for (const Answer& a : answers) {
        m_system.SetSlideShowAnswer(a.value);
        AdvanceMs(1001);
        EXPECT_EQ(CSlideShowMac::SlideShowWatcher_IsRunningSlideShow(), a.running);
    }
    EXPECT_EQ(m_system.SlideShowQuestions(), 6);
}

TEST_F(SlideShowTest, StartupWaitsForATickOtherThanZero)
{
    // A clock at which the engine tick reads exactly 0; sleeps move it on.
    lumora::platform::ManualClock early(m_clock.NowMicroseconds() - CToolMac::GetMicroTickCount(), true);
    lumora::test::ScopedTestHook earlyClock(lumora::platform::InstallClockForTesting, &early);
    ASSERT_EQ(CToolMac::GetTickCount(), 0u);
    m_info["SlideShowMenu"] = Array({Integer(Code("MENU"))});
    m_system.SetFrontApplication(Code("MENU"));
    m_system.SetSlideShowAnswer(1);
    // Startup sees tick 0 and sleeps until the tick is nonzero. Because sleeps advance this clock,
    // the tick afterwards equals kZeroTickRetryMs.
    CSlideShowMac::SlideShowWatcher_Startup();
    EXPECT_EQ(CToolMac::GetTickCount(), CSlideShowMac::kZeroTickRetryMs);

    // The check time is 50 ms: asked only once more than a second has passed since.
    early.Advance(1000 * 1000);
    EXPECT_FALSE(CSlideShowMac::SlideShowWatcher_IsRunningSlideShow());
    EXPECT_EQ(m_system.SlideShowQuestions(), 0);
    early.Advance(1000);
    EXPECT_TRUE(CSlideShowMac::SlideShowWatcher_IsRunningSlideShow());
    EXPECT_EQ(m_system.SlideShowQuestions(), 1);
}

TEST_F(SlideShowTest, DesktopHasNoSlideShow)
{
    // With no system installed, even a code on the capture list counts as no slide show, and
    // IsPresentation stays false.
    m_systemHook.Replace(nullptr);
    m_info["SlideShowCapt"] = Array({Integer(Code("CAPT"))});
    EXPECT_EQ(CSlideShowMac::IsSlideShowApplication(), CSlideShowMac::kNotSlideShowApplication);
    EXPECT_FALSE(CToolMac::IsPresentation());
}

} // namespace
