/*
 * Tests the platform services: folder lookup from the environment and the user-dirs file, plist
 * parsing in XML and binary form, bundle lookup, the manual, scaled and stepped test clocks and
 * the rules for installing one, the fake and X11 display systems, and the reference-counted string
 * and data objects. ScopedEnv and ScopedTestHook put the environment and the installed hooks back
 * when their scope ends, so each test leaves the process as it found it. ClockReaderThread keeps a
 * thread that has read the installed clock alive until End, so the clock's lifetime checks can be
 * exercised.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <gtest/gtest.h>
#include <thread>

#include "Platform/Bundle/Bundle.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Display/Display.h"
#include "Platform/Paths/Paths.h"
#include "Platform/StringObject/StringObject.h"
#include "support/TempDir.h"
#include "support/ScopedTestHook.h"
#include "support/WaitUntil.h"

namespace {

using namespace lumora::platform;
using lumora::test::ScopedEnv;
using lumora::test::TempDir;

TEST(Paths, FoldersFollowTheEnvironment)
{
    TempDir home;
    // HOME is given a trailing slash, yet every expected path has none, so the slash is dropped.
    ScopedEnv homeVariable("HOME", (home.path().string() + "/").c_str());
    // With the XDG variables set to nullptr, the defaults under HOME are expected.
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    const std::string h = home.path().string();
    EXPECT_EQ(HomeFolder(), h);
    EXPECT_EQ(DesktopFolder(), h + "/Desktop");
    EXPECT_EQ(ApplicationSupportFolder("com.example.app"), h + "/.local/share/com.example.app");
    EXPECT_EQ(PreferencesFolder("com.example.app"), h + "/.config/com.example.app");
    EXPECT_EQ(AutostartFolder(), h + "/.config/autostart");
    {
        ScopedEnv dataSet("XDG_DATA_HOME", "/srv/data/");
        ScopedEnv configSet("XDG_CONFIG_HOME", "/srv/config");
        // "/srv/data/" has a trailing slash, yet the result is "/srv/data/b" with no doubled
        // slash.
        EXPECT_EQ(ApplicationSupportFolder("b"), "/srv/data/b");
        EXPECT_EQ(PreferencesFolder("b"), "/srv/config/b");
    }
    {
        // Relative values are not XDG folders: the defaults apply.
        ScopedEnv dataSet("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(ApplicationSupportFolder("b"), h + "/.local/share/b");
    }
}

TEST(Paths, DesktopFromTheUserDirsFile)
{
    TempDir home;
    ScopedEnv homeVariable("HOME", home.path().c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (home / "cfg").c_str());
    const std::string h = home.path().string();
    // Each pair is a user-dirs file and the desktop folder expected from it: $HOME expands only
    // inside a quoted value; an absolute path loses its trailing slash; an unquoted, relative,
    // unterminated or empty value falls back to HOME/Desktop.
    const std::pair<std::string, std::string> cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", h + "/Bureau"},
        {"# comment\n  XDG_DOWNLOAD_DIR=\"$HOME/dl\"\nXDG_DESKTOP_DIR=\"/data/desk/\"\n", "/data/desk"},
        {"XDG_DESKTOP_DIR=$HOME/unquoted\n", h + "/Desktop"},
        {"XDG_DESKTOP_DIR=\"relative\"\n", h + "/Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/unterminated\n", h + "/Desktop"},
        {"", h + "/Desktop"},
    };
    for (const auto& [file, desktop] : cases) {
        // The same file is overwritten in each round, so each case is read on its own.
        home.write("cfg/user-dirs.dirs", file);
        EXPECT_EQ(DesktopFolder(), desktop) << file;
    }
}

TEST(Plist, ParsesTheValueKinds)
{
    // One value of each kind, including an escaped ampersand, a negative integer and an empty
    // string inside a nested dictionary.
    auto plist = ParsePlist(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>Text</key><string>a &amp; b</string>
  <key>Number</key><integer>-42</integer>
  <key>Real</key><real>2.5</real>
  <key>Yes</key><true/>
  <key>Codes</key><array><integer>1</integer><string>x</string><integer>3</integer></array>
  <key>Nested</key><dict><key>Inner</key><string></string></dict>
</dict></plist>)");
    ASSERT_TRUE(plist);
    ASSERT_EQ(plist->type, PlistValue::Type::Dictionary);
    auto& d = plist->dictionary;
    EXPECT_EQ(d.at("Text").text, "a & b");
    EXPECT_EQ(d.at("Number").integer, -42);
    EXPECT_DOUBLE_EQ(d.at("Real").real, 2.5);
    EXPECT_TRUE(d.at("Yes").boolean);
    ASSERT_EQ(d.at("Codes").array.size(), 3u);
    EXPECT_EQ(d.at("Codes").array[1].type, PlistValue::Type::String);
    EXPECT_EQ(d.at("Nested").dictionary.at("Inner").type, PlistValue::Type::String);
}

// A binary list of one dictionary {key: value} with one-byte offsets and
// references: header, dict, key, value, offset table, trailer.
std::string BinaryDictionary(const std::string& key, const std::string& value)
{
    std::string bytes = "bplist00";
    bytes += "\xD1\x01\x02";
    // The positions of key and value are recorded as they are appended, so the offset table can
    // point at them.
    const size_t keyAt = bytes.size();
    bytes += static_cast<char>(0x50 | key.size());
    bytes += key;
    const size_t valueAt = bytes.size();
    bytes += static_cast<char>(0x50 | value.size());
    bytes += value;
    const size_t tableAt = bytes.size();
    bytes += '\x08';
    // Offsets are stored in single bytes, so the whole list must stay under 256 bytes before the
    // table.
    bytes += static_cast<char>(keyAt);
    bytes += static_cast<char>(valueAt);
    std::string trailer(32, '\0');
    trailer[6] = 1;                               // offset width
    trailer[7] = 1;                               // reference width
    trailer[15] = 3;                              // objects
    trailer[31] = static_cast<char>(tableAt);     // offset table
    return bytes + trailer;
}

// libplist aborts on a dictionary key holding a NUL; such a list is refused,
// while a value holding one is still read.
TEST(Plist, BinaryKeysWithANulAreRefusedValuesAreNot)
{
    auto plain = ParsePlist(BinaryDictionary("ab", "x"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->dictionary.at("ab").text, "x");

    // The explicit length 3 keeps the embedded NUL; a plain literal would stop at it.
    EXPECT_FALSE(ParsePlist(BinaryDictionary(std::string("a\0b", 3), "x")));

    auto nulValue = ParsePlist(BinaryDictionary("ab", std::string("x\0y", 3)));
    ASSERT_TRUE(nulValue);
    EXPECT_EQ(nulValue->dictionary.count("ab"), 1u);
}

TEST(Plist, RefusesMalformedLists)
{
    // Each of these must give no value at all.
    const char* bad[] = {
        "",
        "<plist><dict><string>x</string></dict></plist>",                  // value without key
        "<plist><dict><key>a</key><unknown/></dict></plist>",
        "<notplist/>",
        "<plist><dict>",
    };
    for (const char* text : bad)
        EXPECT_FALSE(ParsePlist(text)) << text;
    // libplist is lenient where the old reader was strict: a trailing key
    // without value is dropped, "12x" reads as 12 and an integer beyond 64 bits
    // is clamped. None of them can crash.
    EXPECT_TRUE(ParsePlist("<plist><dict><key>a</key><integer>99999999999999999999</integer></dict></plist>"));
    EXPECT_TRUE(ParsePlist("<plist><dict><key>a</key></dict></plist>"));
    auto lenient = ParsePlist("<plist><dict><key>a</key><integer>12x</integer></dict></plist>");
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->dictionary.at("a").integer, 12);
    // 200 nested arrays: the nesting limit lies below this depth, so the list is refused rather
    // than parsed deeply.
    std::string deep = "<plist>";
    for (int i = 0; i < 200; ++i)
        deep += "<array>";
    for (int i = 0; i < 200; ++i)
        deep += "</array>";
    deep += "</plist>";
    EXPECT_FALSE(ParsePlist(deep)) << "nesting is bounded";
    EXPECT_FALSE(ReadPlistFile("/nonexistent/Info.plist"));
}

TEST(Bundle, TheBuildBundleIsFoundFromTheLibrary)
{
    // LUMORA_BUNDLE_DIR comes from the build; canonical resolves links, so the comparison holds
    // when the build path goes through one.
    EXPECT_EQ(BundleContentsFolder(), std::filesystem::canonical(LUMORA_BUNDLE_DIR).string());
    EXPECT_EQ(BundleIdentifier(), "com.corvane.projector.lumora");
    EXPECT_FALSE(InfoPlistValue("VERBOSE")) << "the bundle must not switch verbose logging on";
    EXPECT_FALSE(InfoPlistValue("RESIZING_SELECT"));
}

TEST(Clock, ManualClockMovesOnlyWhenTold)
{
    // Starts at 1000 microseconds with auto-advance: a sleep of 500 moves the time to 1500,
    // Advance(10) to 1510, and TimedWaitExpired(90) to 1600.
    ManualClock clock(1000, true);
    EXPECT_EQ(clock.NowMicroseconds(), 1000u);
    clock.SleepMicroseconds(500);
    EXPECT_EQ(clock.NowMicroseconds(), 1500u);
    clock.Advance(10);
    EXPECT_EQ(clock.NowMicroseconds(), 1510u);
    // Even a 15 second wait costs at most 1000 real microseconds.
    EXPECT_LE(clock.RealWaitMicroseconds(15000000), 1000u);
    clock.TimedWaitExpired(90);
    EXPECT_EQ(clock.NowMicroseconds(), 1600u);
}

TEST(Clock, ManualClockWithoutAutoAdvanceBlocksSleepersUntilAdvanced)
{
    // Without auto-advance, a sleep blocks until Advance carries the time past its end: ten steps
    // of 100000 microseconds are needed.
    ManualClock clock(0, false);
    std::atomic<uint64_t> started{0};
    std::atomic<uint64_t> woke{0};
    // `woke` doubles as a flag, because a sleeper that woke reads at least 1000000.
    std::thread sleeper([&] {
        started = clock.NowMicroseconds();
        clock.SleepMicroseconds(1000000);
        woke = clock.NowMicroseconds();
    });
    // Time moves on in steps until the sleeper has woken.
    lumora::test::WaitUntil([&] { return woke.load() != 0; }, std::chrono::seconds(30), [&] {
        clock.Advance(100000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    sleeper.join();
    EXPECT_GE(woke.load(), started.load() + 1000000);
    const uint64_t now = clock.NowMicroseconds();
    clock.TimedWaitExpired(5);
    EXPECT_EQ(clock.NowMicroseconds(), now) << "without auto-advance only Advance moves the time";
}

TEST(Clock, ScaledClockRunsFaster)
{
    // A factor of 100: one engine second lasts 10 real milliseconds, and a 500000 microsecond wait
    // becomes 5000 real ones.
    ScaledClock clock(100.0);
    const uint64_t start = clock.NowMicroseconds();
    const auto realStart = std::chrono::steady_clock::now();
    clock.SleepMicroseconds(1000000); // one engine second: 10 real ms
    const auto realElapsed = std::chrono::steady_clock::now() - realStart;
    EXPECT_GE(clock.NowMicroseconds() - start, 1000000u);
    EXPECT_GE(realElapsed, std::chrono::milliseconds(10));
    EXPECT_EQ(clock.RealWaitMicroseconds(500000), 5000u);
}

TEST(Clock, SteppedClockFollowsRealTimeAndAStepEndsTheSleepsItPasses)
{
    SteppedClock clock;
    const uint64_t start = clock.NowMicroseconds();
    clock.SleepMicroseconds(2000);
    EXPECT_GE(clock.NowMicroseconds() - start, 2000u);
    // Unstepped, real and engine time run at the same rate.
    EXPECT_EQ(clock.RealWaitMicroseconds(500000), 500000u);

    // An hour's sleep ends once steps have carried engine time past its end,
    // and not before: the sleeper reads the time it woke at.
    constexpr uint64_t kHour = 3600ull * 1000000;
    std::atomic<bool> woke{false};
    // Written before `woke` is set and read only after join, so the main thread sees its final
    // value.
    uint64_t slept = 0;
    std::thread sleeper([&] {
        const uint64_t from = clock.NowMicroseconds();
        clock.SleepMicroseconds(kHour);
        slept = clock.NowMicroseconds() - from;
        woke = true;
    });
    while (!woke) {
        // Steps of one minute: about sixty are needed before the hour's sleep ends; the 1 ms pause
        // lets the sleeper run between steps.
        clock.Step(kHour / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sleeper.join();
    EXPECT_GE(slept, kHour);
}

TEST(Clock, InstalledClockIsTheCurrentOneUntilItsScopeEnds)
{
    ManualClock clock;
    ManualClock inner;
    {
        lumora::test::ScopedTestHook installed(InstallClockForTesting, &clock);
        EXPECT_EQ(&CurrentClock(), &clock);
        {
            lumora::test::ScopedTestHook nested(InstallClockForTesting, &inner);
            EXPECT_EQ(&CurrentClock(), &inner);
        }
        // Leaving the nested scope restores the clock installed before it, not the default one.
        EXPECT_EQ(&CurrentClock(), &clock); // the previous one, not the default
    }
    EXPECT_NE(&CurrentClock(), &clock);
    EXPECT_NE(&CurrentClock(), &inner);
    // With the test clocks gone, the default clock must still never go backwards.
    const uint64_t a = CurrentClock().NowMicroseconds();
    EXPECT_GE(CurrentClock().NowMicroseconds(), a);
}

// A thread that read a test's clock may hold it across a wait: the clock
// goes only after every such thread has ended, or the process stops and says
// which thread still runs.
class ClockReaderThread {
public:
    // The constructor returns only once the thread has read CurrentClock, so the clock already
    // counts it as a reader; m_thread is the last member, so the mutex and condition exist before
    // the thread starts.
    explicit ClockReaderThread(const char* name)
        : m_thread([this, name] {
              // The name is what the death messages below report.
              pthread_setname_np(pthread_self(), name);
              CurrentClock().NowMicroseconds();
              std::unique_lock lock(m_mutex);
              m_read = true;
              m_changed.notify_all();
              // Holds the thread alive after its read until End sets m_end.
              m_changed.wait(lock, [&] { return m_end; });
          })
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_read; });
    }
    ~ClockReaderThread() { End(); }
    // Sets the flag under the lock, wakes the thread and joins it; the joinable check lets the
    // destructor call it again after a test has.
    void End()
    {
        {
            std::lock_guard lock(m_mutex);
            m_end = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_read = false;
    bool m_end = false;
    std::thread m_thread;
};

TEST(ClockDeathTest, GoesOnlyAfterTheThreadsThatReadIt)
{
    // Reader threads exist inside each death statement, so the threadsafe style is used, which
    // runs the statement in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Uninstalling through Replace(nullptr) while the reader still waits stops the process and
    // names late-reader.
    EXPECT_DEATH(
        {
            ManualClock clock;
            lumora::test::ScopedTestHook installed(InstallClockForTesting, &clock);
            ClockReaderThread reader("late-reader");
            installed.Replace(nullptr);
        },
        "a test clock was uninstalled while threads that read it still run \\(late-reader\\)");
    // The reader is leaked and outlives the clock; swapping and uninstalling pass, and the clock's
    // destruction at the closing brace is what stops the process.
    EXPECT_DEATH(
        {
            {
                ManualClock clock;
                InstallClockForTesting(&clock);
                new ClockReaderThread("held-reader"); // runs on past the clock's scope
                // Swapped for another clock, not uninstalled: only its end is checked.
                ManualClock next;
                InstallClockForTesting(&next);
                InstallClockForTesting(nullptr);
            }
        },
        "a test clock was destroyed while threads that read it still run \\(held-reader\\)");
    // Deleting a clock that is still installed stops the process.
    EXPECT_DEATH(
        {
            auto* clock = new ManualClock;
            InstallClockForTesting(clock);
            delete clock;
        },
        "a clock was destroyed while still installed");
}

TEST(Clock, GoesQuietlyOnceItsReadersEnded)
{
    ManualClock clock;
    {
        lumora::test::ScopedTestHook installed(InstallClockForTesting, &clock);
        ClockReaderThread reader("reader");
        // The reader has ended before the scope closes, so uninstalling the clock is allowed.
        reader.End();
        // The installing thread reads it too; that is no reason to stop.
        CurrentClock().SleepMicroseconds(10);
    }
    // Started after the clock went: reads the monotonic clock, holds nothing.
    ClockReaderThread later("later");
    EXPECT_NE(&CurrentClock(), &clock);
}

TEST(Display, FakeDisplaysAndTheInstalledSystem)
{
    FakeDisplaySystem fake;
    fake.SetDisplay(7, {800, 600, kPixelEncoding16Bit});
    // Displays are added as 7, then 3, yet ActiveDisplays is expected in ascending order {3, 7}.
    fake.SetDisplay(3, {1024, 768, kPixelEncoding32Bit});
    lumora::test::ScopedTestHook installed(InstallDisplaySystemForTesting, &fake);
    EXPECT_EQ(CurrentDisplaySystem().ActiveDisplays(), (std::vector<DisplayId>{3, 7}));
    DisplayMode mode;
    ASSERT_TRUE(CurrentDisplaySystem().CurrentMode(7, mode));
    EXPECT_EQ(mode.width, 800);
    EXPECT_EQ(mode.pixelEncoding, kPixelEncoding16Bit);
    fake.RemoveDisplay(7);
    EXPECT_FALSE(CurrentDisplaySystem().CurrentMode(7, mode));
}

TEST(Display, X11DisplayUnderXvfb)
{
    // Skipped where the DISPLAY variable is not set.
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    auto x11 = OpenX11DisplaySystem();
    if (!x11)
        GTEST_SKIP() << "the X display cannot be opened";
    auto displays = x11->ActiveDisplays();
    ASSERT_FALSE(displays.empty());
    DisplayMode mode;
    ASSERT_TRUE(x11->CurrentMode(displays.front(), mode));
    EXPECT_GT(mode.width, 0);
    EXPECT_GT(mode.height, 0);
    EXPECT_FALSE(x11->CurrentMode(0, mode));
    // Ids come from the monitors' name atoms: an id no monitor has is unknown.
    DisplayId unknown = 2;
    // Counts up from 2 until it reaches an id that no active display has.
    while (std::find(displays.begin(), displays.end(), unknown) != displays.end())
        ++unknown;
    EXPECT_FALSE(x11->CurrentMode(unknown, mode));
    DisplayGeometry geometry;
    ASSERT_TRUE(x11->Geometry(displays.front(), geometry));
    // The geometry of a display must agree with its current mode's width.
    EXPECT_EQ(geometry.width, mode.width);
    EXPECT_GT(geometry.bitsPerPixel, 0);
}

TEST(StringObject, EncodeDropsWholeCharactersAndCounts)
{
    // One single-byte, one two-byte, one four-byte and one single-byte UTF-8 character: four
    // characters in all.
    CFStringRef text = StringCreateWithUTF8("a\xC3\xA9\xF0\x9F\x98\x80z");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(StringLength(text), 4u);
    size_t used = 0;
    // UTF-16LE needs 2 + 2 + 4 + 2 = 10 bytes; a null buffer only measures, and all four
    // characters count.
    EXPECT_EQ(StringEncode(text, kCFStringEncodingUTF16LE, nullptr, 1000, &used), 4u);
    EXPECT_EQ(used, 10u);
    uint8_t out[16];
    // With 7 bytes, the first two characters take 4, and the four-byte one would need 8, so it is
    // dropped whole.
    EXPECT_EQ(StringEncode(text, kCFStringEncodingUTF16LE, out, 7, &used), 2u);
    EXPECT_EQ(used, 4u);
    EXPECT_EQ(StringToUTF8(text), "a\xC3\xA9\xF0\x9F\x98\x80z");
    // CFRetain returns its argument; the two releases balance the create and the retain.
    EXPECT_EQ(CFRetain(text), text);
    CFRelease(text);
    CFRelease(text);
    CFRelease(nullptr);
    // A lone high surrogate is not valid text, so nothing is created.
    EXPECT_EQ(StringCreateWithCharacters(U"\xD800"), nullptr);
    // An encoding value this code does not accept gives null.
    EXPECT_EQ(StringCreateWithBytes("ab", 2, 0x1234), nullptr);
    CFDataRef data = DataCreate("xyz", 3);
    EXPECT_EQ(DataLength(data), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(DataBytes(data)), 3), "xyz");
    CFRelease(data);
}

} // namespace
