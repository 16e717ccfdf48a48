#include "road_fixture.h"

#include "app/window_state.h"
#include "platform/durable_write.h"
#include "platform/md5.h"
#include "download_dialog/download_manager.h"

#include <gmock/gmock.h>

#include <QPushButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Files = std::map<std::string, std::string>;

const std::string kTvwExe = "TarnVexWindows/TarnVexWindows.exe";

ReleaseFile Listed(const std::string& folder, const std::string& name, const std::string& content)
{
    return {folder, name, content, std::nullopt, {}};
}

// The files of `files` whose content is neither the old nor the new one, and temporary copies.
std::vector<std::string> NeitherOldNorNew(const Files& files, const Files& before, const Files& after)
{
    std::vector<std::string> wrong;
    for (const auto& [path, content] : files) {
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
        const size_t slash = path.rfind('/');
        if (IsTemporaryName(slash == std::string::npos ? path : path.substr(slash + 1))) temporary.push_back(path);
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
                          {"TarnVexWindows/Data/.kestrovane-Q1w2E3", "left by a run that was stopped"}};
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

} // namespace
