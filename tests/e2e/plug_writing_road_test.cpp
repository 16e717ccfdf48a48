#include "road_fixture.h"

#include "app/window_state.h"
#include "platform/durable_write.h"
#include "platform/md5.h"
#include "download_dialog/download_manager.h"

#include <gmock/gmock.h>

#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <string>
#include <thread>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Files = std::map<std::string, std::string>;

const std::string kTvwExe = "TarnVexWindows/TarnVexWindows.exe";

ReleaseFile Listed(const std::string& folder, const std::string& name, const std::string& content)
{
    return {folder, name, content, std::nullopt, {}};
}

bool IsTemporaryCopy(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return IsTemporaryName(slash == std::string::npos ? path : path.substr(slash + 1));
}

// The files of `files` whose content is neither the old nor the new one. Temporary copies are
// not files of the product: a pull can leave them, and the next run removes them.
std::vector<std::string> NeitherOldNorNew(const Files& files, const Files& before, const Files& after)
{
    std::vector<std::string> wrong;
    for (const auto& [path, content] : files) {
        if (IsTemporaryCopy(path)) continue;
        const auto old = before.find(path);
        const auto fresh = after.find(path);
        const bool isOld = old != before.end() && old->second == content;
        const bool isNew = fresh != after.end() && fresh->second == content;
        if (!isOld && !isNew) wrong.push_back(path);
    }
    return wrong;
}

std::vector<std::string> TemporaryCopies(const Files& files)
{
    std::vector<std::string> temporary;
    for (const auto& [path, content] : files) {
        if (IsTemporaryCopy(path)) temporary.push_back(path);
    }
    return temporary;
}

// The plug goes while its files are being written: the copies are on it and the flush that lets
// them replace the old files is under way. Afterwards each file is old or new; the next insertion
// updates the plug and leaves no temporary file, not even one that an earlier stopped run left.
TEST_F(RoadTest, APlugPulledWhileItsFilesAreWrittenHoldsEachFileOldOrNew)
{
    const Files before = {{kTvwExe, BuildPeWithVersion({1, 0, 0, 0})},
                          {"TarnVexWindows/tests.dat", "tests of 1.0"},
                          {"TarnVexWindows/Data/table.bin", "table of 1.0"},
                          {"TarnVexWindows/Data/.kestrovane-0123456789abcdef.tmp", "left by a run that was stopped"}};
    Load(before);
    const Files after = {{kTvwExe, BuildPeWithVersion({9, 1, 0, 4})},
                         {"TarnVexWindows/tests.dat", std::string(128 * 1024, 't')},
                         {"TarnVexWindows/Data/table.bin", "table of 9.1"}};
    const ProductRelease release{512,
                                 "9.1.0.4",
                                 {Listed("TarnVexWindows", "TarnVexWindows.exe", after.at(kTvwExe)),
                                  Listed("TarnVexWindows", "tests.dat", after.at("TarnVexWindows/tests.dat")),
                                  Listed("TarnVexWindows\\Data", "table.bin", after.at("TarnVexWindows/Data/table.bin"))},
                                 {}};
    const std::string location = maker_.Publish(release);
    maker_.AnswerUpdates(kSerial, "512;1.0.0.0;;;0", {{512, "9.1.0.4", location}});
    // The next insertion finds the program file of whichever version the pull left.
    maker_.AnswerUpdates(kSerial, "512;9.1.0.4;;;0", {{512, "9.1.0.4", location}});
    maker_.AnswerPlugUpdated(kSerial, "512,9.1.0.4");

    OpenWindow();
    std::atomic<bool> pulling{false};
    std::atomic<bool> pulled{false};
    bool firstTask = true;
    window().SetDownloadDialogHook([&](CDownloadManager& dialog) {
        dialog.Settings().pause = [](std::chrono::milliseconds) {};
        dialog.Settings().download.wait = [](std::chrono::seconds) {};
        dialog.Settings().sync = [&](const std::string& root) {
            if (!pulling.exchange(true)) {
                // The first flush is the one before the copies replace the old files.
                plug_.Pull();
                for (int turn = 0; turn < 60000 && g_plugRemoved == 0; ++turn) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                pulled = true;
            }
            return SyncFileSystemOf(root);
        };
    });
    // The stopped dialog shows its log until the user closes it.
    walk_->OnDialog([&](QDialog& dialog) {
        ActLikeAUser(dialog);
        auto* ok = dialog.findChild<QPushButton*>("okButton");
        if (firstTask && pulled && qobject_cast<CDownloadManager*>(&dialog) != nullptr && ok != nullptr && ok->isEnabled()) ok->click();
    });
    ASSERT_TRUE(WalkTo("the waiting window", [&] { return Waiting(); }));
    ASSERT_TRUE(plug_.Insert());
    ASSERT_TRUE(WalkTo("the pull and the reset after it", [&] { return pulled && Waiting() && ProductRows().empty(); }));
    EXPECT_FALSE(ReportSent());
    EXPECT_EQ(g_plugRemoved, 0);
    const Files pulledFiles = plug_.Files();
    EXPECT_THAT(NeitherOldNorNew(pulledFiles, before, after), IsEmpty());
    EXPECT_THAT(plug_.StrayFiles(), IsEmpty());

    firstTask = false;
    ASSERT_TRUE(plug_.Insert());
    ASSERT_TRUE(WalkTo("the end of the second task", [&] { return Finished(); }));
    EXPECT_TRUE(maker_.Received(MakerService::PlugUpdatedPath(kSerial, "512,9.1.0.4"))) << maker_.ReceivedPaths();
    ASSERT_TRUE(PullAndWalkToWaiting());
    const Files updated = plug_.Files();
    EXPECT_THAT(TemporaryCopies(updated), IsEmpty());
    EXPECT_EQ(updated.size(), after.size());
    for (const auto& [path, content] : after) {
        ASSERT_TRUE(updated.contains(path)) << path;
        EXPECT_EQ(Md5OfBytes(updated.at(path)), Md5OfBytes(content)) << path;
    }
}

// Paths as a file system that ignores case sees them: one key for every spelling of a file.
Files CaseFolded(const Files& files)
{
    Files folded;
    for (const auto& [path, content] : files) {
        std::string key = path;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        folded[key] = Md5OfBytes(content);
    }
    return folded;
}

// A maker's list may spell one folder two ways; where the file system ignores case (FAT, as real
// plugs carry) both name the folder the plug already has, and every file of both gets written.
TEST_F(RoadTest, AFolderListedInTwoSpellingsGetsEveryFileOfBoth)
{
    const std::string bootLoader = "EFI/Boot/bootx64.efi";
    Load({{kTvwExe, BuildPeWithVersion({1, 0, 0, 0})}, {bootLoader, "loader of 1.0"}});
    const Files after = {{kTvwExe, BuildPeWithVersion({9, 1, 0, 4})},
                         {bootLoader, "loader of 9.1"},
                         {"efi/boot/grub.cfg", "menu of 9.1"}};
    const ProductRelease release{512,
                                 "9.1.0.4",
                                 {Listed("TarnVexWindows", "TarnVexWindows.exe", after.at(kTvwExe)),
                                  Listed("EFI\\Boot", "bootx64.efi", after.at(bootLoader)),
                                  Listed("efi\\boot", "grub.cfg", after.at("efi/boot/grub.cfg"))},
                                 {}};
    maker_.AnswerUpdates(kSerial, "512;1.0.0.0;;;0", {{512, "9.1.0.4", maker_.Publish(release)}});
    maker_.AnswerPlugUpdated(kSerial, "512,9.1.0.4");

    ASSERT_TRUE(InsertAndWalkToTheEnd());
    EXPECT_THAT(MessageBoxTexts(), IsEmpty());
    EXPECT_TRUE(ReportSent());
    ASSERT_TRUE(PullAndWalkToWaiting());
    EXPECT_EQ(CaseFolded(plug_.Files()), CaseFolded(after));
}

// FAT refuses some characters in names: the file fails with a line that names it, the pass
// fails, and every other file of the plug is old or new, none lost.
TEST_F(RoadTest, ANameTheFileSystemRefusesFailsThePassAndLosesNothing)
{
    if (!plug_.onFat()) GTEST_SKIP() << "only FAT refuses the name";
    const Files before = {{kTvwExe, BuildPeWithVersion({1, 0, 0, 0})},
                          {"TarnVexWindows/tests.dat", "tests of 1.0"},
                          {"Documents/notes.txt", "the user's own"}};
    Load(before);
    const Files after = {{kTvwExe, BuildPeWithVersion({9, 1, 0, 4})}, {"TarnVexWindows/tests.dat", "tests of 9.1"}};
    const ProductRelease release{512,
                                 "9.1.0.4",
                                 {Listed("TarnVexWindows", "TarnVexWindows.exe", after.at(kTvwExe)),
                                  Listed("TarnVexWindows", "a:b.txt", "refused by FAT"),
                                  Listed("TarnVexWindows", "tests.dat", after.at("TarnVexWindows/tests.dat"))},
                                 {}};
    maker_.AnswerUpdates(kSerial, "512;1.0.0.0;;;0", {{512, "9.1.0.4", maker_.Publish(release)}});
    maker_.AnswerPlugUpdated(kSerial, "512,9.1.0.4");
    // The user reads the failed pass's log, then presses OK.
    OpenWindow();
    walk_->OnDialog([&](QDialog& dialog) {
        ActLikeAUser(dialog);
        auto* log = dialog.findChild<QPlainTextEdit*>("log");
        auto* ok = dialog.findChild<QPushButton*>("okButton");
        if (log != nullptr && ok != nullptr && ok->isEnabled() && log->toPlainText().contains("Plug update failed")) {
            ok->click();
        }
    });

    ASSERT_TRUE(WalkTo("the waiting window", [&] { return Waiting(); }));
    ASSERT_TRUE(plug_.Insert());
    ASSERT_TRUE(WalkTo("the end of the task", [&] { return Finished(); }));
    EXPECT_THAT(MessageBoxTexts(), ElementsAre("Download Failed"));
    EXPECT_FALSE(ReportSent());
    EXPECT_THAT(ReadFile(dir_.path() / "cwd" / "err.log"), HasSubstr("a:b.txt"));
    ASSERT_TRUE(PullAndWalkToWaiting());
    const Files files = plug_.Files();
    EXPECT_THAT(NeitherOldNorNew(files, before, after), IsEmpty());
    EXPECT_EQ(files.at("Documents/notes.txt"), "the user's own");
    EXPECT_FALSE(files.contains("TarnVexWindows/a:b.txt"));
}

} // namespace
