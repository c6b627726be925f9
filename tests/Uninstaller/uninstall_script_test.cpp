// The uninstall script over a small installation made by the test, and over
// a real one made with `cmake --install`.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLocale>

#include <filesystem>
#include <optional>

#include "Uninstaller/Authorization.h"
#include "Uninstaller/ViewController.h"
#include "UninstallerTestSupport.h"

namespace lumora::uninstaller::test {
namespace {

namespace fs = std::filesystem;
// Exercises uninstall.sh, the script that removes what its uninstall.manifest lists. Install
// builds a prefix by copying the script into the uninstaller bundle's Resources folder and writing
// the listed files and a manifest. RunScript then runs the script through /bin/sh, and each test
// checks which paths remain. A good run must remove exactly the listed files and the folders they
// leave empty, leaving link targets, unlisted files and the prefix itself. A refused manifest must
// give exit code 2 and remove nothing. The last test installs the real build with cmake --install
// and removes it through the ViewController window using CurrentUserElevator.
const char* const kResources = "lib/corvane-lumora/Corvane Lumora Uninstaller.app/Contents/Resources";

// Paths of one test installation: the prefix, the Resources folder under it, and the copied script
// inside that folder.
struct Installation {
    fs::path prefix;
    fs::path resources;
    fs::path script;
};

// The script in its installed place, the listed files, and a manifest of
// `manifest` (the files and the script when not given; none when null).
Installation Install(const fs::path& prefix, const std::vector<std::string>& files,
                     std::optional<std::string> manifest = std::string("<files>"))
{
    // All three paths derive from kResources, so the script and its manifest sit where the
    // installed uninstaller bundle keeps them.
    Installation at{prefix, prefix / kResources, prefix / kResources / "uninstall.sh"};
    fs::create_directories(at.resources);
    // With overwrite_existing, a second Install into the same prefix replaces the script instead
    // of throwing.
    fs::copy_file(UNINSTALL_SCRIPT, at.script, fs::copy_options::overwrite_existing);
    ::chmod(at.script.c_str(), 0755);
    // The default listing names every file and then the script itself; for example,
    // Install(prefix, {"bin/a"}) writes "bin/a\n" followed by kResources + "/uninstall.sh\n", so a
    // full run deletes the running script too.
    std::string listing;
    for (const auto& file : files) {
        WriteFile(prefix / file, "installed " + file);
        listing += file + "\n";
    }
    listing += std::string(kResources) + "/uninstall.sh\n";
    // std::nullopt writes no manifest file at all; "<files>" selects the generated listing, and
    // any other text is written exactly as given.
    if (manifest) {
        WriteFile(at.resources / "uninstall.manifest", *manifest == "<files>" ? listing : *manifest);
    }
    return at;
}

ProgramResult RunScript(const Installation& at)
{
    // The script is passed as an argument to /bin/sh, so its own execute bit plays no part in
    // running it.
    return RunProgram(QStringLiteral("/bin/sh"), {QString::fromStdString(at.script.string())});
}

// These files span bin, lib and share, so a full run must empty and remove several folder trees.
const std::vector<std::string> kFiles = {
    "bin/instanceProbe",
    "lib/corvane-lumora/Lumora.app/Contents/MacOS/Corvane Lumora",
    "lib/corvane-lumora/Lumora.app/Contents/Frameworks/libLumoraPlatform.so",
    "share/applications/com.corvane.projector.lumora.desktop",
};

TEST(UninstallScript, RemovesExactlyTheManifestAndTheFoldersLeftEmpty)
{
    PrivateHome home;
    const fs::path prefix = home.root() / "prefix";
    const Installation at = Install(prefix, kFiles);
    // This line and the next two create files the script must leave: an unlisted file inside the
    // prefix, one beside the prefix, and one in the user's home.
    WriteFile(prefix / "share/other/kept.txt", "not ours");
    WriteFile(home.root() / "outside.txt", "outside");
    WriteFile(home.home() / "Documents/drawing.pptx", "user data");

    const ProgramResult run = RunScript(at);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const auto& file : kFiles)
        EXPECT_FALSE(fs::exists(prefix / file)) << file;
    EXPECT_FALSE(fs::exists(at.script));
    EXPECT_FALSE(fs::exists(at.resources / "uninstall.manifest"));
    // lib and bin held only listed files and must go; share stays because share/other still holds
    // kept.txt.
    EXPECT_FALSE(fs::exists(prefix / "lib")) << "empty folders stay";
    EXPECT_FALSE(fs::exists(prefix / "bin"));
    EXPECT_TRUE(fs::exists(prefix / "share/other/kept.txt"));
    EXPECT_TRUE(fs::exists(prefix)) << "the prefix itself is not ours";
    EXPECT_TRUE(fs::exists(home.root() / "outside.txt"));
    EXPECT_TRUE(fs::exists(home.home() / "Documents/drawing.pptx"));
}

TEST(UninstallScript, ALinkIsRemovedNotWhatItPointsTo)
{
    PrivateHome home;
    const fs::path prefix = home.root() / "prefix";
    WriteFile(home.root() / "target.txt", "keep me");
    // The manifest lists only the link and the script; no regular files are installed.
    const Installation at = Install(prefix, {}, std::string("lib/corvane-lumora/link\n") + kResources + "/uninstall.sh\n");
    // The link points outside the prefix: the link itself must be removed while target.txt
    // survives.
    fs::create_symlink(home.root() / "target.txt", prefix / "lib/corvane-lumora/link");

    const ProgramResult run = RunScript(at);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::is_symlink(prefix / "lib/corvane-lumora/link"));
    EXPECT_TRUE(fs::exists(home.root() / "target.txt"));
}

// Folders listed with a trailing "/" go when empty, nested ones inner first;
// one that holds something else stays with it, and a listed folder that is a
// link stays, as does what it points to.
TEST(UninstallScript, ListedFoldersGoOnlyWhenEmpty)
{
    PrivateHome home;
    const fs::path prefix = home.root() / "prefix";
    const std::string ours = "lib/corvane-lumora/";
    // empty/ is listed before empty/inner//, so a successful run shows that listing order does not
    // decide removal order and that a doubled slash is accepted.
    const Installation at = Install(prefix, {ours + "kept/file"},
                                    ours + "empty/\n" + ours + "empty/inner//\n" + ours + "kept/\n" + ours +
                                        "kept/file\n" + ours + "linked/\n" + kResources + "/uninstall.sh\n");
    // Install writes only the listed regular files, which creates kept/ but not the empty folders,
    // so they are made here.
    fs::create_directories(prefix / ours / "empty/inner");
    WriteFile(prefix / ours / "kept/user.txt", "not ours");
    WriteFile(home.root() / "elsewhere/file", "keep me");
    // linked/ is listed as a folder but is a link to elsewhere: it must stay a link, and
    // elsewhere/file must stay.
    fs::create_directory_symlink(home.root() / "elsewhere", prefix / ours / "linked");

    const ProgramResult run = RunScript(at);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::exists(prefix / ours / "empty"));
    EXPECT_FALSE(fs::exists(prefix / ours / "kept/file"));
    EXPECT_TRUE(fs::exists(prefix / ours / "kept/user.txt"));
    EXPECT_TRUE(fs::is_symlink(prefix / ours / "linked"));
    EXPECT_TRUE(fs::exists(home.root() / "elsewhere/file"));
    EXPECT_FALSE(fs::exists(at.resources)) << "the script's folders, left empty, go";
}

// A manifest the script must reject; std::nullopt means no manifest file at all.
struct RefusedManifest {
    const char* name;
    std::optional<std::string> manifest;
};

class UninstallScriptRefuses : public testing::TestWithParam<RefusedManifest> {};

TEST_P(UninstallScriptRefuses, WithExit2AndNothingRemoved)
{
    PrivateHome home;
    const fs::path prefix = home.root() / "prefix";
    WriteFile(home.root() / "outside.txt", "outside");
    fs::create_directories(home.root() / "elsewhere");
    WriteFile(home.root() / "elsewhere/file", "elsewhere");
    // Install writes every file in kFiles whatever the manifest says, so after a refusal all of
    // them must still exist.
    const Installation at = Install(prefix, kFiles, GetParam().manifest);
    // The linked folder exists in every case, but only EntryThroughALinkedFolder lists a path
    // through it.
    fs::create_directory_symlink(home.root() / "elsewhere", prefix / "lib/corvane-lumora/linked");

    const ProgramResult run = RunScript(at);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    for (const auto& file : kFiles)
        EXPECT_TRUE(fs::exists(prefix / file)) << file;
    EXPECT_TRUE(fs::exists(at.script));
    EXPECT_TRUE(fs::exists(home.root() / "outside.txt"));
    EXPECT_TRUE(fs::exists(home.root() / "elsewhere/file"));
}

// Each bad manifest starts with the valid bin/instanceProbe, which must still exist afterwards, so
// the whole manifest is judged before anything is removed.
INSTANTIATE_TEST_SUITE_P(
    Cases, UninstallScriptRefuses,
    testing::Values(RefusedManifest{"NoManifest", std::nullopt}, RefusedManifest{"EmptyManifest", std::string()},
                    RefusedManifest{"EntryAboveThePrefix", "bin/instanceProbe\n../outside.txt\n"},
                    RefusedManifest{"AbsoluteEntryOutside", "bin/instanceProbe\n/etc/hostname\n"},
                    RefusedManifest{"EntryThroughALinkedFolder", "bin/instanceProbe\nlib/corvane-lumora/linked/file\n"},
                    RefusedManifest{"ThePrefixItself", "bin/instanceProbe\n.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UninstallScript, AnUnreadableManifestRemovesNothing)
{
    // Root can read a file with mode 0000, so the unreadable manifest cannot be made and the test
    // is skipped.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    PrivateHome home;
    const Installation at = Install(home.root() / "prefix", kFiles);
    ::chmod((at.resources / "uninstall.manifest").c_str(), 0000);
    // An unreadable manifest is refused with code 2, like a missing one, and the first listed file
    // stays.
    EXPECT_EQ(RunScript(at).exitCode, 2);
    EXPECT_TRUE(fs::exists(home.root() / "prefix" / kFiles[0]));
}

// The real layout: install the build into a temporary prefix, check the
// installed probe runs from there, then remove it all through the window
// with the current user's rights.
TEST(UninstallInstalled, CmakeInstallThenUninstallLeavesOnlyWhatIsNotOurs)
{
    PrivateHome home;
    const fs::path prefix = home.root() / "prefix";
    WriteFile(prefix / "share/other/kept.txt", "not ours");
    WriteFile(home.home() / "Documents/drawing.pptx", "user data");
    // Copies the build at LUMORA_BINARY_DIR into the private prefix, allowing up to 240 seconds
    // for the install.
    const ProgramResult install = RunProgram(QStringLiteral(CMAKE_COMMAND_PATH),
        {QStringLiteral("--install"), QStringLiteral(LUMORA_BINARY_DIR), QStringLiteral("--prefix"),
         QString::fromStdString(prefix.string())}, std::chrono::seconds(240));
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

    const fs::path resources = prefix / kResources;
    // The install itself must produce the manifest that the window's script will read.
    ASSERT_TRUE(fs::exists(resources / "uninstall.manifest"));
    for (const char* file : {"bin/instanceProbe", "share/applications/com.corvane.projector.lumora.desktop",
                             "lib/corvane-lumora/Lumora.app/Contents/Info.plist",
                             "lib/corvane-lumora/Corvane Lumora Uninstaller.app/Contents/MacOS/Corvane Lumora Uninstaller"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file;

    // The probe runs from the installed prefix; with no shared-state file in the private home it
    // reports that the plist does not exist and exits 0.
    const ProgramResult probe = RunProgram(QString::fromStdString((prefix / "bin/instanceProbe").string()), {});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_NE(probe.err.find("plist does not exist"), std::string::npos) << probe.err;

    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    // For the scope of this test the elevator runs the script with the current user's rights
    // instead of asking for elevation.
    lumora::test::ScopedTestHook elevator(Authorization::InstallElevatorForTesting,
                                          std::make_shared<CurrentUserElevator>());
    int terminated = 0;
    ViewController window(QString::fromStdString(resources.string()), [&] { ++terminated; });
    // The OK button is enabled again only once the removal has finished; WaitUntil polls for that
    // while running window events, for up to 120 seconds.
    window.actionOk();
    ASSERT_TRUE(WaitUntil([&] { return window.btnOk()->isEnabled(); }, std::chrono::seconds(120), RunWindowEvents));
    EXPECT_EQ(window.lblMessage()->text(), QStringLiteral("Uninstallation is complete."));

    EXPECT_FALSE(fs::exists(prefix / "lib"));
    EXPECT_FALSE(fs::exists(prefix / "bin"));
    // share/applications, emptied by the removal, goes while share stays for share/other.
    EXPECT_FALSE(fs::exists(prefix / "share/applications"));
    EXPECT_TRUE(fs::exists(prefix / "share/other/kept.txt"));
    EXPECT_TRUE(fs::exists(home.home() / "Documents/drawing.pptx"));
}

} // namespace
} // namespace lumora::uninstaller::test
