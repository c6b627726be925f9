// The launch check both programs run: the shared-state file and the running
// application it names, through the real lock-file registry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLocale>
#include <QWidget>

#include <functional>
#include <memory>

#include "Platform/Plist/Plist.h"
#include "Platform/System/ApplicationRegistry.h"
#include "Uninstaller/AppDelegate.h"
#include "Uninstaller/ExclusiveAccessCheck.h"
#include "UninstallerTestSupport.h"

namespace lumora::uninstaller::test {
namespace {

using platform::PlistValue;
// Drives three launch checks against the same setup: CheckExclusiveAccess in this process, the
// INSTANCE_PROBE program in a child process, and AppDelegate's launch handling. The setup is a
// private home whose shared-state property list may name kHolder under kExclusiveAccessKey, plus
// zero or more live registrations of kHolder in a LockFileApplicationRegistry. Each LaunchCase
// writes that file or none and expects one ExclusiveAccess state, the probe's exit code and stderr
// line, and a refusal by the delegate only when the state is HolderRunning. Two plain tests cover
// an unreadable file and a holder whose registration is released between two checks.
constexpr const char* kHolder = "com.example.holder";

// One launch setup and what all three checks must report for it; the name also becomes the test's
// suffix through the generator passed to INSTANTIATE_TEST_SUITE_P.
struct LaunchCase {
    const char* name;
    std::function<void(const std::filesystem::path& file)> write; // null: no file
    int holders;                                                    // registrations of kHolder
    // Expected result of CheckExclusiveAccess, run in the test process itself.
    ExclusiveAccess state;
    // Text the probe's single stderr line must end with; only the tail is compared, so any prefix
    // the probe prints before it is accepted.
    std::string probeMessage;
    // Expected probe exit status: 1 in the two running cases, 0 in every other case.
    int probeExit;
};

void WritePlist(const std::filesystem::path& file, const PlistValue& value)
{
    platform::WritePlistFile(file.string(), value);
}

// Puts the value under kExclusiveAccessKey next to an unrelated "other" entry, so the cases show
// that only the key's value decides the result.
PlistValue WithKey(PlistValue value)
{
    return PlistValue::Dictionary({{kExclusiveAccessKey, std::move(value)}, {"other", PlistValue::String("x")}});
}

// NotADictionary and KeyMissing register one holder yet expect NoHolder, so a running kHolder
// counts only when the file names it under the key. StaleKey names it with no registration and
// gets HolderStopped. TwoHoldersRunning shows that two registrations read the same as one.
const LaunchCase kCases[] = {
    {"Missing", nullptr, 0, ExclusiveAccess::NoSharedState, "plist does not exist", 0},
    {"NotAPropertyList", [](auto& f) { WriteFile(f, "not a property list \x01\x02"); }, 0,
     ExclusiveAccess::NoHolder, "kExclusiveAccessKey does not exist", 0},
    {"NotADictionary", [](auto& f) { PlistValue a; a.type = PlistValue::Type::Array; a.array = {PlistValue::String(kHolder)}; WritePlist(f, a); },
     1, ExclusiveAccess::NoHolder, "kExclusiveAccessKey does not exist", 0},
    {"KeyMissing", [](auto& f) { WritePlist(f, PlistValue::Dictionary({{"other", PlistValue::String(kHolder)}})); }, 1,
     ExclusiveAccess::NoHolder, "kExclusiveAccessKey does not exist", 0},
    {"KeyHoldsANumber", [](auto& f) { WritePlist(f, WithKey(PlistValue::Integer(7))); }, 0,
     ExclusiveAccess::NoHolder, "kExclusiveAccessKey does not exist", 0},
    {"KeyHoldsAnEmptyString", [](auto& f) { WritePlist(f, WithKey(PlistValue::String(""))); }, 0,
     ExclusiveAccess::NoHolder, "kExclusiveAccessKey does not exist", 0},
    {"StaleKey", [](auto& f) { WritePlist(f, WithKey(PlistValue::String(kHolder))); }, 0,
     ExclusiveAccess::HolderStopped, std::string(kHolder) + " is not running", 0},
    {"HolderRunning", [](auto& f) { WritePlist(f, WithKey(PlistValue::String(kHolder))); }, 1,
     ExclusiveAccess::HolderRunning, std::string(kHolder) + " is running", 1},
    {"TwoHoldersRunning", [](auto& f) { WritePlist(f, WithKey(PlistValue::String(kHolder))); }, 2,
     ExclusiveAccess::HolderRunning, std::string(kHolder) + " is running", 1},
};

class LaunchCheck : public testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchCheck, CheckProbeAndUninstallerAgree)
{
    const LaunchCase& c = GetParam();
    // A fresh PrivateHome per case supplies the sharedState() path written here, so a file from
    // one case never reaches the next.
    PrivateHome home;
    if (c.write)
        c.write(home.sharedState());
    platform::LockFileApplicationRegistry registry;
    // Registrations stay in effect only while held here, so the holders count as running until the
    // test body ends.
    std::vector<std::unique_ptr<platform::ApplicationRegistration>> holders;
    for (int i = 0; i < c.holders; ++i)
        holders.push_back(registry.Register(kHolder));

    // The in-process check runs first; the probe below must reach the same verdict from a separate
    // process.
    const ExclusiveAccessResult result = CheckExclusiveAccess();
    EXPECT_EQ(result.state, c.state);

    // The probe: its exit code and exactly one line, on standard error only.
    const ProgramResult probe = RunProgram(QStringLiteral(INSTANCE_PROBE), {});
    EXPECT_FALSE(probe.crashed);
    EXPECT_EQ(probe.exitCode, c.probeExit);
    EXPECT_EQ(probe.out, "");
    ASSERT_FALSE(probe.err.empty());
    // Exactly one newline means one line of output; the tail check below then ties that line to
    // probeMessage.
    EXPECT_EQ(std::count(probe.err.begin(), probe.err.end(), '\n'), 1) << probe.err;
    const std::string expectedTail = c.probeMessage + "\n";
    // The size test comes first, so a stderr shorter than the expected tail never gives compare a
    // start position past its end.
    EXPECT_TRUE(probe.err.size() >= expectedTail.size()
                && probe.err.compare(probe.err.size() - expectedTail.size(), expectedTail.size(), expectedTail) == 0)
        << probe.err;

    // The uninstaller refuses only while the holder runs.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    int terminated = 0;
    QString alertText, alertInfo;
    // The terminate callback only counts calls, so a refusal is visible without ending the test
    // process.
    AppDelegate delegate([&] { ++terminated; });
    // Captures the alert's two texts instead of showing a dialog; they are compared against the
    // en_US texts chosen above.
    delegate.setAlertPresenterForTesting([&](QWidget*, const QString& text, const QString& info) {
        alertText = text;
        alertInfo = info;
    });
    QWidget window;
    const bool refused = delegate.applicationDidFinishLaunching(&window);
    // NoSharedState, NoHolder and HolderStopped all let the uninstaller go on, with no alert and
    // no termination.
    const bool running = c.state == ExclusiveAccess::HolderRunning;
    EXPECT_EQ(refused, running);
    EXPECT_EQ(terminated, running ? 1 : 0);
    EXPECT_EQ(alertText, running ? QStringLiteral("The application is running.") : QString());
    // Only whether the informative text is empty is checked, not its wording.
    EXPECT_EQ(alertInfo.isEmpty(), !running);
}

INSTANTIATE_TEST_SUITE_P(Cases, LaunchCheck, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LaunchCheckFile, AnUnreadableFileNamesNoHolder)
{
    // Root can read a file with mode 0000, so the unreadable case cannot be made and the test is
    // skipped.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    PrivateHome home;
    WritePlist(home.sharedState(), WithKey(PlistValue::String(kHolder)));
    ::chmod(home.sharedState().c_str(), 0000);
    platform::LockFileApplicationRegistry registry;
    // A live holder is registered, yet the expected state is NoHolder and the probe exits 0: an
    // unreadable file is treated like one without the key, not like a missing file.
    auto holder = registry.Register(kHolder);

    EXPECT_EQ(CheckExclusiveAccess().state, ExclusiveAccess::NoHolder);
    const ProgramResult probe = RunProgram(QStringLiteral(INSTANCE_PROBE), {});
    EXPECT_EQ(probe.exitCode, 0);
    EXPECT_NE(probe.err.find("kExclusiveAccessKey does not exist"), std::string::npos) << probe.err;
}

TEST(LaunchCheckFile, AHolderThatQuitIsNoLongerRunning)
{
    PrivateHome home;
    WritePlist(home.sharedState(), WithKey(PlistValue::String(kHolder)));
    platform::LockFileApplicationRegistry registry;
    auto holder = registry.Register(kHolder);
    EXPECT_EQ(CheckExclusiveAccess().state, ExclusiveAccess::HolderRunning);
    // Releasing the only registration ends the holder, so the next check reports HolderStopped
    // while still returning the bundle id read from the file.
    holder.reset();
    const ExclusiveAccessResult after = CheckExclusiveAccess();
    EXPECT_EQ(after.state, ExclusiveAccess::HolderStopped);
    EXPECT_EQ(after.bundleId, kHolder);
}

} // namespace
} // namespace lumora::uninstaller::test
