/*
 * Checks the log channels' files by running the probe program once per case in its own process,
 * with a fresh temporary HOME and an environment built from scratch, then reading what it left on
 * disk. Probe collects variables, spawns the program in a mode and returns its exit status;
 * LogFile and ReadFile locate and read a channel's file, and Lines splits it while checking it
 * ends in a line feed. Cases cover the files brought about by the verbose switch, a desktop log
 * folder, the user-dirs file and a bundle Info.plist, plus stamps, truncation, mixed text and
 * threads. Two tests call CLogManagerMac directly in this process.
 */
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "Engine/Mac/CommonMac_Foundation/CLogManagerMac.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using lumora::test::TempDir;

// The fifteen channels, each expected as Library/Logs/<name>.log under HOME when verbose logging
// is on.
const char* const kChannels[] = {
    "CORVANE_TRV300_FWLOG",
    "CORVANE_TRV300_ESSIDLOG",
    "CORVANE_TRV300_PRJ_SEARCH_LOG",
    "CORVANE_TRV300_SEARCH_THREAD_LOG",
    "CORVANE_TRV300_DISPLAY_CAPTURE_LOG",
    "CORVANE_TRV300_PRJCONTROL_LOG",
    "CORVANE_TRV300_UI_LOG",
    "CORVANE_TRV300_AUDIO_LOG",
    "CORVANE_TRV300_AUDIOP_LOG",
    "CORVANE_TRV300_PERFORMANCE_LOG",
    "CORVANE_TRV300_PERFORMANCE_SEND_LOG",
    "CORVANE_TRV300_AUDIOPERFORMANCE_LOG",
    "CORVANE_TRV300_MOVIESENDING_LOG",
    "CORVANE_TRV300_UD_SERVICE_LOG",
    "CORVANE_TRV300_UD_DEVICE_LOG",
};

// A stamp is 23 characters, e.g. 2023-11-14 22:13:20,007, followed by a comma and three spaces, so
// the message starts at character 27.
const std::string kStamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2},[0-9]{3},   ";

std::string ReadFile(const fs::path& path)
{
    // Read as raw bytes; a missing file reads as an empty string, since the stream yields nothing.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Each line is taken without its line feed, e.g. a\nb\n gives a and b. Text after the last
    // line feed is not returned and fails the expectation below.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the last line has no line feed";
    return lines;
}

// Runs the probe program in a clean environment of its own.
class Probe {
public:
    explicit Probe(const fs::path& home) : m_home(home) {}

    // A later Set of the same name replaces the earlier value; an empty value still defines the
    // variable.
    void Set(const std::string& name, const std::string& value) { m_variables[name] = value; }

    int Run(const std::string& mode, const std::string& libraryPath = "")
    {
        // Only these, PATH, any sanitizer options, LD_LIBRARY_PATH when given and the variables
        // from Set reach the probe; nothing else of the test process's environment passes.
        std::vector<std::string> environment = {"HOME=" + m_home.string(), "TZ=UTC",
                                                "XDG_CONFIG_HOME=" + (m_home / ".config").string()};
        for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (const char* value = getenv(keep))
                environment.push_back(std::string(keep) + "=" + value);
        }
        if (!libraryPath.empty())
            environment.push_back("LD_LIBRARY_PATH=" + libraryPath);
        for (const auto& [name, value] : m_variables)
            environment.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = LUMORA_LOG_PROBE;
        std::vector<char*> argv = {program.data(), const_cast<char*>(mode.c_str()), nullptr};
        pid_t child = -1;
        // A spawn failure and a probe killed by a signal both give -1; otherwise the probe's own
        // exit status is returned.
        if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
            return -1;
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    fs::path m_home;
    std::map<std::string, std::string> m_variables;
};

fs::path LogFile(const TempDir& home, const std::string& channel)
{
    return home / ("Library/Logs/" + channel + ".log");
}

TEST(LogChannels, VerboseCreatesEveryChannelFileAndItsFolder)
{
    TempDir home;
    Probe probe(home.path());
    // VERBOSE is set but empty, and that is enough to switch verbose logging on.
    probe.Set("VERBOSE", "");
    ASSERT_EQ(probe.Run("start"), 0);
    // Every channel gets a file even when nothing is written to it: the UI log exists and is
    // empty.
    for (const char* channel : kChannels)
        EXPECT_TRUE(fs::is_regular_file(LogFile(home, channel))) << channel;
    EXPECT_EQ(ReadFile(LogFile(home, "CORVANE_TRV300_UI_LOG")), "");

    const std::string control = ReadFile(LogFile(home, "CORVANE_TRV300_PRJCONTROL_LOG"));
    ASSERT_EQ(Lines(control).size(), 1u);
    EXPECT_TRUE(std::regex_match(Lines(control)[0], std::regex(kStamp + "CProbe::Run\\. 53\\. Start"))) << control;
    const std::string firmware = ReadFile(LogFile(home, "CORVANE_TRV300_FWLOG"));
    // The firmware line was written with outA and must match the stamp and message followed by
    // exactly one line feed.
    EXPECT_TRUE(std::regex_match(firmware, std::regex(kStamp + "CProbe::Firmware\\. 55\\. Start\n"))) << firmware;
    // No desktop folder: no desktop files, and the folder is not made.
    EXPECT_FALSE(fs::exists(home / "Desktop"));
}

TEST(LogChannels, TimeStampIsTheLocalTimeOfTheLine)
{
    TempDir home;
    Probe probe(home.path());
    probe.Set("VERBOSE", "1");
    // The probe's stamp must lie between two clock readings taken around the run, compared in
    // whole seconds.
    const time_t before = time(nullptr);
    ASSERT_EQ(probe.Run("start"), 0);
    const time_t after = time(nullptr);
    const std::string line = ReadFile(LogFile(home, "CORVANE_TRV300_PRJCONTROL_LOG"));
    ASSERT_GE(line.size(), 23u);
    struct tm stamp {};
    // The first 19 characters are the date and time without the milliseconds.
    ASSERT_NE(strptime(line.substr(0, 19).c_str(), "%Y-%m-%d %H:%M:%S", &stamp), nullptr);
    const time_t written = timegm(&stamp); // the probe runs with TZ=UTC
    EXPECT_GE(written, before);
    EXPECT_LE(written, after);
}

TEST(LogChannels, WithoutVerboseOrDesktopFolderNothingIsCreated)
{
    TempDir home;
    Probe probe(home.path());
    ASSERT_EQ(probe.Run("start"), 0);
    // Without VERBOSE and without a desktop log folder, the home folder stays completely empty.
    EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST(LogChannels, DesktopFolderGetsTheTwoDesktopFilesOnly)
{
    TempDir home;
    // An existing Desktop/RWD_LOG folder gets only the project control and search thread files.
    // The firmware line goes nowhere, and no Library folder is made without verbose.
    fs::create_directories(home / "Desktop/RWD_LOG");
    Probe probe(home.path());
    ASSERT_EQ(probe.Run("start"), 0);
    std::set<std::string> names;
    for (auto& entry : fs::directory_iterator(home / "Desktop/RWD_LOG"))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"PRJCONTROL_LOG.txt", "SEARCH_THREAD_LOG.txt"}));
    EXPECT_TRUE(std::regex_match(ReadFile(home / "Desktop/RWD_LOG/PRJCONTROL_LOG.txt"),
                                 std::regex(kStamp + "CProbe::Run\\. 53\\. Start\n")));
    EXPECT_TRUE(std::regex_match(ReadFile(home / "Desktop/RWD_LOG/SEARCH_THREAD_LOG.txt"),
                                 std::regex(kStamp + "CProbe::Search\\. 54\\. Start\n")));
    EXPECT_FALSE(fs::exists(home / "Library"));
}

TEST(LogChannels, DesktopFolderFollowsTheUserDirsFile)
{
    TempDir home;
    // With XDG_CONFIG_HOME pointing at home/.config, the desktop named in user-dirs.dirs wins even
    // though a plain Desktop/RWD_LOG also exists; that one stays empty.
    home.write(".config/user-dirs.dirs", "# desktop elsewhere\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    fs::create_directories(home / "Schreibtisch/RWD_LOG");
    fs::create_directories(home / "Desktop/RWD_LOG");
    Probe probe(home.path());
    ASSERT_EQ(probe.Run("start"), 0);
    EXPECT_TRUE(fs::exists(home / "Schreibtisch/RWD_LOG/PRJCONTROL_LOG.txt"));
    EXPECT_TRUE(fs::is_empty(home / "Desktop/RWD_LOG"));
}

TEST(LogChannels, DesktopPathThatIsAFileIsIgnored)
{
    TempDir home;
    // A file where the folder is expected is left as it was, and the probe still exits 0.
    home.write("Desktop/RWD_LOG", "not a folder");
    Probe probe(home.path());
    ASSERT_EQ(probe.Run("start"), 0);
    EXPECT_EQ(ReadFile(home / "Desktop/RWD_LOG"), "not a folder");
}

TEST(LogChannels, ARestartTruncates)
{
    TempDir home;
    fs::create_directories(home / "Desktop/RWD_LOG");
    Probe probe(home.path());
    probe.Set("VERBOSE", "");
    ASSERT_EQ(probe.Run("start"), 0);
    // The second run leaves only its own line in each file, and a silent run empties the control
    // log, so files are truncated when the channels open, not when first written.
    ASSERT_EQ(probe.Run("second"), 0);
    for (fs::path file : {LogFile(home, "CORVANE_TRV300_PRJCONTROL_LOG"), LogFile(home, "CORVANE_TRV300_FWLOG"),
                          home / "Desktop/RWD_LOG/PRJCONTROL_LOG.txt"}) {
        EXPECT_TRUE(std::regex_match(ReadFile(file), std::regex(kStamp + "second run\n"))) << file;
    }
    ASSERT_EQ(probe.Run("silent"), 0);
    EXPECT_EQ(ReadFile(LogFile(home, "CORVANE_TRV300_PRJCONTROL_LOG")), "");
}

TEST(LogChannels, WideAndNarrowLinesShareOneChannel)
{
    TempDir home;
    Probe probe(home.path());
    probe.Set("VERBOSE", "");
    ASSERT_EQ(probe.Run("mixed"), 0);
    std::vector<std::string> lines = Lines(ReadFile(LogFile(home, "CORVANE_TRV300_PRJCONTROL_LOG")));
    // The four messages plus the empty line after the one that ends in its own line feed.
    ASSERT_EQ(lines.size(), 5u);
    const std::vector<std::string> messages = {
        "wide Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x98\x80 1",
        "narrow Gr\xC3\xBC\xC3\x9F" "e 2",
        "narrow argument \xE2\x9C\x93",
        "ends with a line feed",
    };
    for (size_t i = 0; i < messages.size(); ++i) {
        ASSERT_GE(lines[i].size(), 27u);
        // Everything after the 27 stamp characters must be the same UTF-8 bytes whether the
        // message was written wide or narrow.
        EXPECT_EQ(lines[i].substr(27), messages[i]) << i;
    }
    EXPECT_EQ(lines[4], "") << "a message's own line feed gives an empty line";
}

TEST(LogChannels, LinesFromManyThreadsStayWhole)
{
    TempDir home;
    Probe probe(home.path());
    probe.Set("VERBOSE", "");
    ASSERT_EQ(probe.Run("threads"), 0);
    std::vector<std::string> lines = Lines(ReadFile(LogFile(home, "CORVANE_TRV300_PRJCONTROL_LOG")));
    // 8 threads by 1000 lines. Every line must match in full, and 8000 distinct thread and line
    // pairs show that none was lost or repeated.
    ASSERT_EQ(lines.size(), 8000u);
    const std::regex line(kStamp + "thread ([0-7]) line ([0-9]+) end");
    std::set<std::pair<int, int>> seen;
    for (const std::string& text : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << "torn line: " << text;
        seen.insert({std::stoi(match[1]), std::stoi(match[2])});
    }
    EXPECT_EQ(seen.size(), 8000u);
}

TEST(LogChannels, VerboseKeyOfTheBundleInfoPlist)
{
    // A bundle of our own: the libraries find it from their own location.
    TempDir bundle;
    const fs::path frameworks = bundle / "Probe.app/Contents/Frameworks";
    fs::create_directories(frameworks);
    // The two libraries are copied into the bundle's Frameworks folder, and the probe loads them
    // from there through LD_LIBRARY_PATH.
    for (const char* library : {"libKDL_MCFD.so", "libLumoraPlatform.so"})
        fs::copy_file(fs::path(LUMORA_BUNDLE_DIR) / "Frameworks" / library, frameworks / library);
    // The VERBOSE key's value is 0, yet the control log is expected: even with that value the key
    // switches verbose logging on.
    bundle.write("Probe.app/Contents/Info.plist",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                 "<key>CFBundleIdentifier</key><string>test.probe</string>"
                 "<key>VERBOSE</key><string>0</string></dict></plist>\n");
    TempDir home;
    Probe probe(home.path());
    ASSERT_EQ(probe.Run("start", frameworks.string()), 0);
    EXPECT_TRUE(fs::is_regular_file(LogFile(home, "CORVANE_TRV300_PRJCONTROL_LOG")))
        << "the Info.plist key did not switch verbose logging on";
}

TEST(LogChannels, HelperToolWaitIsLogged)
{
    TempDir home;
    Probe probe(home.path());
    probe.Set("VERBOSE", "");
    ASSERT_EQ(probe.Run("launch"), 0);
    // The launch's wait is logged on the project search channel, as a number from 1 to 31.
    const std::string text = ReadFile(LogFile(home, "CORVANE_TRV300_PRJ_SEARCH_LOG"));
    // The message ends in its own line feed: an empty line follows.
    EXPECT_TRUE(std::regex_match(text, std::regex(kStamp + "tool wait=([1-9]|[12][0-9]|3[01])\n\n"))) << text;
}

TEST(LogChannels, TimeStampFormat)
{
    // TZ is set in this process and tzset rereads it, so local time equals UTC for the calls
    // below.
    lumora::test::ScopedEnv tz("TZ", "UTC");
    tzset();
    // Arguments are seconds since the epoch and milliseconds. The milliseconds are padded to three
    // digits, so 7 gives 007, and 951782400 falls on a leap day.
    EXPECT_EQ(CLogManagerMac::FormatTimeStamp(0, 0), "1970-01-01 00:00:00,000");
    EXPECT_EQ(CLogManagerMac::FormatTimeStamp(1700000000, 7), "2023-11-14 22:13:20,007");
    EXPECT_EQ(CLogManagerMac::FormatTimeStamp(951782400, 999), "2000-02-29 00:00:00,999");
}

TEST(LogChannels, ChannelWithoutFilesWritesNothingAndDumpIsSilent)
{
    TempDir home;
    // HOME points at an empty folder, VERBOSE is cleared and there is no desktop log folder before
    // the channel is built.
    lumora::test::ScopedEnv homeVariable("HOME", home.path().c_str());
    lumora::test::ScopedEnv verbose("VERBOSE", nullptr);
    CLogManagerMac channel(L"LOCAL_CHANNEL", L"LOCAL.txt");
    channel.outW(L"%ls", L"nothing");
    channel.outA("%s", "nothing");
    // Dump is given the channel object itself and four bytes; like the writes, it must create
    // nothing under HOME.
    channel.Dump(&channel, 4);
    EXPECT_TRUE(fs::is_empty(home.path()));
}

} // namespace
