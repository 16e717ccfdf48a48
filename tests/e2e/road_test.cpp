/*
 * Runs the plug's whole road end to end for several cases: one product updated, two products each
 * downloaded with a single report, an empty plug given the one offered product, a choice between
 * two products, a plug pulled mid-download, a re-insertion while a failure box is open, a
 * mandatory new version of the application, and a download whose bytes fail their digest. Each
 * test loads files onto the plug, scripts the maker's service, drives the window through the
 * fixture's walks and compares the plug's files by MD5 afterwards. The pull tests hook a release
 * file's request so the plug goes from the service's thread during the download.
 */
#include "road_fixture.h"

#include "app/status_picture.h"
#include "app/window_state.h"
#include "platform/blocking_hop.h"
#include "platform/md5.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QImage>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Files = std::map<std::string, std::string>;

// Paths below the plug root, always with '/'; Listed turns their folder into the file list's
// backslash form.
const std::string kTvwExe = "TarnVexWindows/TarnVexWindows.exe";
const std::string kVastrelExe = "Vastrel/VastrelWindows.exe";
const std::string kTarnVexExe = "TarnVex/TARNVex.exe";
const std::string kUefiExe = "EFI/BOOT/brumdiag.efi";
const std::string kUserFile = "Documents/notes.txt";

// A file of a release at `path` below the plug root, written in the file list's form.
ReleaseFile Listed(const std::string& path, const std::string& content)
{
    // The part before the last slash becomes the folder with backslashes, and a root file gets the
    // folder " "; e.g. "EFI/BOOT/brumdiag.efi" gives "EFI\BOOT" and "brumdiag.efi". The last two
    // members are left empty.
    const size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? " " : path.substr(0, slash);
    std::replace(folder.begin(), folder.end(), '/', '\\');
    return {folder, path.substr(slash == std::string::npos ? 0 : slash + 1), content, std::nullopt, {}};
}

// Waits on a thread of the test's service until the window has taken the plug's removal: its
// task state holds no current plug, and holds none until the next insertion. The plug-removed
// flag would not do: the download's worker may clear it again before a poll of it comes round.
void WaitForTheWindowToKnowOfThePull(CAutoCheck& window)
{
    // Up to 60000 turns with a 1 ms sleep each, so at least about a minute; when the turns run out
    // it returns quietly and the test's walk bound reports the failure.
    for (int turn = 0; turn < 60000; ++turn) {
        if (BlockingHop(&window, [&window] { return window.TaskState().PlugMountPoint().empty(); })) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Files by their digests, so that a difference reads well.
Files Digests(const Files& files)
{
    Files digests;
    // A digest per path keeps large contents such as the 256 KiB file out of a failed comparison's
    // message.
    for (const auto& [path, content] : files) digests[path] = Md5OfBytes(content);
    return digests;
}

TEST_F(RoadTest, APlugWithOneProductIsUpdated)
{
    const Files before = {{kTvwExe, BuildPeWithVersion({1, 0, 0, 0})},
                          {"TarnVexWindows/tests.dat", "tests of 1.0"},
                          {"TarnVexWindows/retired.txt", "no longer used"},
                          {kUserFile, "the user's own"}};
    Load(before);
    // The release replaces two files, adds Data/table.bin and names retired.txt for removal, so
    // the final check also shows the user's file untouched.
    const ProductRelease release{512,
                                 "9.1.0.4",
                                 {Listed(kTvwExe, BuildPeWithVersion({9, 1, 0, 4})),
                                  Listed("TarnVexWindows/tests.dat", "tests of 9.1"),
                                  Listed("TarnVexWindows/Data/table.bin", "a table")},
                                 {"TarnVexWindows\\retired.txt"}};
    maker_.AnswerUpdates(kSerial, "512;1.0.0.0;;;0", {{512, "9.1.0.4", maker_.Publish(release)}});
    maker_.AnswerPlugUpdated(kSerial, "512,9.1.0.4");
    // Set before the walk so ActLikeAUser photographs the busy window and the download dialog on
    // the way.
    screenshots_ = true;

    ASSERT_TRUE(InsertAndWalkToTheEnd());
    Screenshot(window(), "main-window-finished");
    EXPECT_EQ(Text("plugSerial"), kSerial);
    EXPECT_TRUE(maker_.Received(MakerService::UpdatesPath(kSerial, "512;1.0.0.0;;;0")));
    EXPECT_THAT(DownloadDialogProducts(), ElementsAre("Tarn-Vex Windows"));
    EXPECT_THAT(ProductRows(), ElementsAre(ElementsAre("Tarn-Vex Windows", "9.1.0.4", "Latest Version")));
    EXPECT_TRUE(maker_.Received(MakerService::PlugUpdatedPath(kSerial, "512,9.1.0.4"))) << maker_.ReceivedPaths();
    EXPECT_EQ(Text("summary"), "Tarn-Vex Windows - Plug updated to the latest version.\n");
    EXPECT_EQ(g_resultColour, kResultGreen);
    EXPECT_THAT(MessageBoxTexts(), IsEmpty());

    ASSERT_TRUE(PullAndWalkToWaiting());
    EXPECT_EQ(Text("plugSerial"), "");
    // retired.txt is gone, table.bin is new and the user's notes keep their content.
    EXPECT_EQ(Digests(plug_.Files()), Digests((Files{{kTvwExe, BuildPeWithVersion({9, 1, 0, 4})},
                                                     {"TarnVexWindows/tests.dat", "tests of 9.1"},
                                                     {"TarnVexWindows/Data/table.bin", "a table"},
                                                     {kUserFile, "the user's own"}})));
}

TEST_F(RoadTest, APlugWithThePairGetsADownloadPerProductAndOneReport)
{
    Load({{kTarnVexExe, BuildPeWithVersion({9, 1, 0, 2})}, {kUefiExe, BuildUefiFileWithMarker(123, 3, 4)}});
    const ProductRelease tarnVex{8, "9.2.0.0", {Listed(kTarnVexExe, BuildPeWithVersion({9, 2, 0, 0}))}, {}};
    const ProductRelease uefi{4096, "3.5", {Listed(kUefiExe, BuildUefiFileWithMarker(123, 3, 5))}, {}};
    // Both products go in one updates request and come back in one plug-updated report, though
    // each gets its own download dialog.
    maker_.AnswerUpdates(kSerial, "8;9.1.0.2;;;0;4096;3.4;;;0",
                         {{8, "9.2.0.0", maker_.Publish(tarnVex)}, {4096, "3.5", maker_.Publish(uefi)}});
    maker_.AnswerPlugUpdated(kSerial, "8,9.2.0.0,4096,3.5");

    ASSERT_TRUE(InsertAndWalkToTheEnd());
    EXPECT_THAT(DownloadDialogProducts(), ElementsAre("Tarn-Vex", "Tarn-Vex UEFI"));
    EXPECT_THAT(ProductRows(), ElementsAre(ElementsAre("Tarn-Vex", "9.2.0.0", "Latest Version"),
                                           ElementsAre("Tarn-Vex UEFI", "3.5", "Latest Version")));
    EXPECT_TRUE(maker_.Received(MakerService::PlugUpdatedPath(kSerial, "8,9.2.0.0,4096,3.5")))
        << maker_.ReceivedPaths();
    EXPECT_EQ(g_resultColour, kResultGreen);

    ASSERT_TRUE(PullAndWalkToWaiting());
    EXPECT_EQ(Digests(plug_.Files()), Digests((Files{{kTarnVexExe, BuildPeWithVersion({9, 2, 0, 0})},
                                                     {kUefiExe, BuildUefiFileWithMarker(123, 3, 5)}})));
}

TEST_F(RoadTest, APlugWithoutProductsTakesTheOneOfferWithoutAsking)
{
    Load({{kUserFile, "the user's own"}});
    // The plug holds only a user file, so the product comes from the offer; with a single offer no
    // selection dialog may appear, as checked below.
    maker_.OfferProducts(kSerial, {{2048, 0}});
    const ProductRelease vastrel{2048, "3.1.0.0", {Listed(kVastrelExe, BuildPeWithVersion({3, 1, 0, 0}))}, {}};
    maker_.AnswerUpdates(kSerial, "2048;;;;0", {{2048, "3.1.0.0", maker_.Publish(vastrel)}});
    maker_.AnswerPlugUpdated(kSerial, "2048,3.1.0.0");

    ASSERT_TRUE(InsertAndWalkToTheEnd());
    EXPECT_THAT(walk_->ShownLabels("CSelectProduct"), IsEmpty());
    EXPECT_THAT(DownloadDialogProducts(), ElementsAre("Vastrel Windows"));
    EXPECT_THAT(ProductRows(), ElementsAre(ElementsAre("Vastrel Windows", "3.1.0.0", "Latest Version")));
    EXPECT_TRUE(maker_.Received(MakerService::PlugUpdatedPath(kSerial, "2048,3.1.0.0"))) << maker_.ReceivedPaths();
    EXPECT_EQ(g_resultColour, kResultGreen);

    ASSERT_TRUE(PullAndWalkToWaiting());
    EXPECT_EQ(Digests(plug_.Files()),
              Digests((Files{{kUserFile, "the user's own"}, {kVastrelExe, BuildPeWithVersion({3, 1, 0, 0})}})));
}

TEST_F(RoadTest, APlugWithTwoProductsKeepsTheOneTheUserChooses)
{
    Load({{kTvwExe, BuildPeWithVersion({1, 0, 0, 0})},
          {"TarnVexWindows/tests.dat", "tests of 1.0"},
          {kVastrelExe, BuildPeWithVersion({3, 0, 0, 0})}});
    // Both products are on the plug; the choice falls on Vastrel, so only its version enters the
    // updates request.
    productToChoose_ = "Vastrel Windows";
    const ProductRelease vastrel{2048, "3.1.0.0", {Listed(kVastrelExe, BuildPeWithVersion({3, 1, 0, 0}))}, {}};
    maker_.AnswerUpdates(kSerial, "2048;3.0.0.0;;;0", {{2048, "3.1.0.0", maker_.Publish(vastrel)}});
    maker_.AnswerPlugUpdated(kSerial, "2048,3.1.0.0");

    ASSERT_TRUE(InsertAndWalkToTheEnd());
    EXPECT_EQ(walk_->ShownLabels("CSelectProduct").size(), 1u);
    EXPECT_THAT(DownloadDialogProducts(), ElementsAre("Vastrel Windows"));
    EXPECT_THAT(ProductRows(), ElementsAre(ElementsAre("Vastrel Windows", "3.1.0.0", "Latest Version")));
    EXPECT_TRUE(maker_.Received(MakerService::PlugUpdatedPath(kSerial, "2048,3.1.0.0"))) << maker_.ReceivedPaths();

    ASSERT_TRUE(PullAndWalkToWaiting());
    // The program file of the product not chosen is gone; its other files stay.
    EXPECT_EQ(Digests(plug_.Files()), Digests((Files{{"TarnVexWindows/tests.dat", "tests of 1.0"},
                                                     {kVastrelExe, BuildPeWithVersion({3, 1, 0, 0})}})));
}

TEST_F(RoadTest, APlugPulledDuringADownloadKeepsItsFilesAndTheWindowIsReadyForTheNext)
{
    const Files before = {{kTvwExe, BuildPeWithVersion({1, 0, 0, 0})}, {"TarnVexWindows/tests.dat", "tests of 1.0"}};
    Load(before);
    // pulling lets only the first request for tests.dat pull the plug; the second insertion's task
    // is then served normally.
    std::atomic<bool> pulling{false};
    std::atomic<bool> pulled{false};
    ReleaseFile tests = Listed("TarnVexWindows/tests.dat", std::string(256 * 1024, 't'));
    // The plug goes while the second file is on its way; the rest of it comes only once the
    // window knows, as a user's plug would be gone for good by then. `pulled` is set after the
    // pull, so that the test's thread, which waits for it, sees what the pull changed.
    tests.onRequest = [&] {
        if (pulling.exchange(true)) return;
        plug_.Pull();
        pulled = true;
        WaitForTheWindowToKnowOfThePull(window());
    };
    const ProductRelease release{512, "9.1.0.4", {Listed(kTvwExe, BuildPeWithVersion({9, 1, 0, 4})), tests}, {}};
    maker_.AnswerUpdates(kSerial, "512;1.0.0.0;;;0", {{512, "9.1.0.4", maker_.Publish(release)}});
    maker_.AnswerPlugUpdated(kSerial, "512,9.1.0.4");

    OpenWindow();
    ASSERT_TRUE(WalkTo("the waiting window", [&] { return Waiting(); }));
    ASSERT_TRUE(plug_.Insert());
    // pulled is part of the goal, so the walk cannot stop on the waiting window seen before the
    // insertion took hold.
    ASSERT_TRUE(
        WalkTo("the pull and the reset after it", [&] { return pulled && Waiting() && ProductRows().empty(); }));
    EXPECT_THAT(DownloadDialogProducts(), ElementsAre("Tarn-Vex Windows"));
    EXPECT_FALSE(ReportSent());
    EXPECT_EQ(g_plugRemoved, 0);
    EXPECT_EQ(Digests(plug_.Files()), Digests(before));
    // The old files keep their digests and no stray file is left on the plug.
    EXPECT_THAT(plug_.StrayFiles(), IsEmpty());

    // The next insertion is a task of its own, which now runs to its end.
    ASSERT_TRUE(plug_.Insert());
    ASSERT_TRUE(WalkTo("the end of the second task", [&] { return Finished(); }));
    EXPECT_TRUE(maker_.Received(MakerService::PlugUpdatedPath(kSerial, "512,9.1.0.4"))) << maker_.ReceivedPaths();
    ASSERT_TRUE(PullAndWalkToWaiting());
    EXPECT_EQ(Digests(plug_.Files()), Digests((Files{{kTvwExe, BuildPeWithVersion({9, 1, 0, 4})},
                                                     {"TarnVexWindows/tests.dat", std::string(256 * 1024, 't')}})));
}

// The window as painted on the screen, once the paints that are due have been done.
QImage OnScreen(QWidget& window)
{
    // grabWindow reads the screen, not the widget, so a change not yet painted would be missed
    // without this.
    QCoreApplication::processEvents();
    return window.screen()->grabWindow(window.winId()).toImage();
}

// The plug goes during a download; the user inserts it again while the box "Download Failed" is
// open (a real modal box, whose event loop the insertion reaches): it is refused, since the
// task's worker still waits for the box, and the user pulls it again. Once the box is closed the
// window resets, animates its waiting text, and takes the plug at its next insertion; that task
// ends with its circle.
TEST_F(RoadTest, APlugPulledDuringADownloadAndInsertedWhileTheFailureBoxIsOpenIsTakenOnceTheTaskHasEnded)
{
    const Files before = {{kTvwExe, BuildPeWithVersion({1, 0, 0, 0})}, {"TarnVexWindows/tests.dat", "tests of 1.0"}};
    Load(before);
    std::atomic<bool> pulling{false};
    ReleaseFile tests = Listed("TarnVexWindows/tests.dat", std::string(256 * 1024, 't'));
    // Unlike the earlier test no pulled flag is kept; the walk waits on pulledDuringTheBox
    // instead.
    tests.onRequest = [&] {
        if (pulling.exchange(true)) return;
        plug_.Pull();
        WaitForTheWindowToKnowOfThePull(window());
    };
    const ProductRelease release{512, "9.1.0.4", {Listed(kTvwExe, BuildPeWithVersion({9, 1, 0, 4})), tests}, {}};
    maker_.AnswerUpdates(kSerial, "512;1.0.0.0;;;0", {{512, "9.1.0.4", maker_.Publish(release)}});
    maker_.AnswerPlugUpdated(kSerial, "512,9.1.0.4");

    OpenWindow();
    // A real modal box here: exec runs a nested event loop in which the walk's OnDialog sees the
    // box and the next insertion can arrive.
    window().SetMessageBox([this](QWidget* owner, const MessageBoxRequest& request) {
        boxes_.push_back(request);
        QMessageBox box(request.icon, request.caption, request.text, QMessageBox::Ok, owner);
        box.exec();
    });
    bool insertedDuringTheBox = false;
    bool pulledDuringTheBox = false;
    // The branches follow the box's story: the first failure box brings the re-insertion, the
    // refusal it causes is accepted, once both texts are recorded the failure box pulls the plug,
    // and only after that pull is it accepted.
    walk_->OnDialog([&](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        if (box == nullptr) {
            ActLikeAUser(dialog);
        } else if (box->text() == "Please wait for previous task to finish") {
            box->accept();
        } else if (box->text() == "Download Failed" && !insertedDuringTheBox) {
            insertedDuringTheBox = plug_.Insert();
        } else if (box->text() == "Download Failed" && MessageBoxTexts().size() == 2 && !pulledDuringTheBox) {
            pulledDuringTheBox = plug_.Pull();
        } else if (box->text() == "Download Failed" && pulledDuringTheBox) {
            box->accept();
        }
    });
    ASSERT_TRUE(WalkTo("the waiting window", [&] { return Waiting(); }));
    ASSERT_TRUE(plug_.Insert());
    ASSERT_TRUE(WalkTo("the reset after the pull, the refusal and the failure box", [&] {
        return pulledDuringTheBox && Waiting() && ProductRows().empty();
    }));
    // Exactly two boxes: the failure, then the refusal of the insertion made while it was open.
    EXPECT_THAT(MessageBoxTexts(), ElementsAre("Download Failed", "Please wait for previous task to finish"));
    EXPECT_FALSE(ReportSent());
    EXPECT_EQ(g_plugRemoved, 0);

    // The waiting text animates: two pictures of the window a dot apart differ.
    ASSERT_TRUE(WalkTo("a picture of the waiting window", [&] { return Text("statusText").ends_with("."); }));
    const std::string firstText = Text("statusText");
    const QImage first = OnScreen(window());
    ASSERT_TRUE(WalkTo("the next dot", [&] { return Text("statusText") != firstText; }));
    EXPECT_NE(OnScreen(window()), first);

    // Inserted again, the plug is a task of its own, which ends with the result circle.
    ASSERT_TRUE(plug_.Insert());
    ASSERT_TRUE(WalkTo("the end of the next task", [&] { return Finished(); }));
    EXPECT_TRUE(maker_.Received(MakerService::PlugUpdatedPath(kSerial, "512,9.1.0.4"))) << maker_.ReceivedPaths();
    ASSERT_TRUE(WalkTo("the circle painted", [&] {
        // A pixel at a fixed offset inside the status picture's rectangle, scaled by
        // g_displayScale, must be pure green once the circle is painted.
        const QRect picture = StatusPictureRect(g_displayScale);
        return OnScreen(window()).pixelColor(picture.x() + 3, picture.y() + 17) == QColor(Qt::green);
    }));
    ASSERT_TRUE(PullAndWalkToWaiting());
    EXPECT_EQ(Digests(plug_.Files()), Digests((Files{{kTvwExe, BuildPeWithVersion({9, 1, 0, 4})},
                                                     {"TarnVexWindows/tests.dat", std::string(256 * 1024, 't')}})));
}

TEST_F(RoadTest, AMandatoryNewVersionRefusesEveryPlug)
{
    const Files before = {{kTvwExe, BuildPeWithVersion({1, 0, 0, 0})}};
    Load(before);
    maker_.AnswerNewVersion("2.0.0.0", "https://download.example/kestrovane", true);

    OpenWindow();
    ASSERT_TRUE(WalkTo("the lock", [&] { return Text("heading") == "Download new version of Kestrovane."; }));
    EXPECT_THAT(MessageBoxTexts(), ElementsAre("Kestrovane Needs to be updated. Please download the latest version."));
    ASSERT_TRUE(plug_.Insert());
    ASSERT_TRUE(WalkTo("the refusal", [&] { return MessageBoxTexts().size() == 2; }));
    EXPECT_EQ(MessageBoxTexts()[1], "Please wait for previous task to finish");
    EXPECT_EQ(Text("heading"), "Download new version of Kestrovane.");
    EXPECT_THAT(ProductRows(), IsEmpty());
    // No request carries the serial: the locked window never asked the service about this plug.
    EXPECT_THAT(maker_.ReceivedPaths(), ::testing::Not(HasSubstr(kSerial)));

    // Only the pull and the untouched files are checked, without a walk back to waiting.
    ASSERT_TRUE(plug_.Pull());
    EXPECT_EQ(Digests(plug_.Files()), Digests(before));
}

TEST_F(RoadTest, ADownloadThatDoesNotMatchItsDigestFailsAndThePlugKeepsItsOldFiles)
{
    const Files before = {{kTvwExe, BuildPeWithVersion({1, 0, 0, 0})}, {"TarnVexWindows/tests.dat", "tests of 1.0"}};
    Load(before);
    ReleaseFile tests = Listed("TarnVexWindows/tests.dat", "tests of 9.1");
    // The listed content keeps its true bytes while servedContent makes the server send others,
    // which cannot match them.
    tests.servedContent = "tampered tests";
    const ProductRelease release{512, "9.1.0.4", {Listed(kTvwExe, BuildPeWithVersion({9, 1, 0, 4})), tests}, {}};
    maker_.AnswerUpdates(kSerial, "512;1.0.0.0;;;0", {{512, "9.1.0.4", maker_.Publish(release)}});

    ASSERT_TRUE(InsertAndWalkToTheEnd());
    EXPECT_THAT(DownloadDialogProducts(), ElementsAre("Tarn-Vex Windows"));
    EXPECT_THAT(MessageBoxTexts(), ElementsAre("Download Failed"));
    EXPECT_EQ(Text("summary"), "Update failed. Download Failed. Please contact Valtreck for further information.");
    EXPECT_EQ(g_resultColour, kResultRed);
    // No plug-updated answer was scripted, and none may be asked for.
    EXPECT_FALSE(ReportSent());

    ASSERT_TRUE(PullAndWalkToWaiting());
    // The failed pass leaves both old files as they were, tests.dat included.
    EXPECT_EQ(Digests(plug_.Files()), Digests(before));
}

} // namespace
