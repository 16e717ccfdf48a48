#include "main_window_fixture.h"
#include "product_fixture.h"

#include "app/plug_task.h"
#include "app/status_picture.h"
#include "app/window_state.h"
#include "plug/folder_helpers.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <functional>
#include <string>

namespace {

const std::string kPlug = "/media/user/PLUG";
const std::string kOther = "/media/user/OTHER";
const char* const kUnplugged = "USB unplugged. Update failed. Please wait till the process completes.";

class DeviceChangeTest : public MainWindowTest {
protected:
    DeviceChangeTest() { Prepare(); }
    void Prepare()
    {
        window().SetDeviceSide(devices_);
        HoldPlugTasks(); // the tests send the task's messages themselves
        window().SetArrivalPause(std::chrono::milliseconds(0));
        window().SetTickerPeriod(std::chrono::milliseconds(1));
    }
    ~DeviceChangeTest() override
    {
        *workerReleased_ = true;
        window_.reset();
    }

    void Arrive(const std::string& mountPoint) { devices_.Fire(VolumeEvent::kArrival, mountPoint); }
    void Remove(const std::string& mountPoint) { devices_.Fire(VolumeEvent::kRemoval, mountPoint); }

    // A task that has shown the plug's serial and a row of its product.
    void StartTask()
    {
        Arrive(kPlug);
        const std::string serial = "SERIAL1";
        Send(WM_PLUG_STATUS, kStatusAnalysing, &serial);
        g_productList.push_back(MakeProduct("512", "Tarn-Vex Windows", "1.0.0.0"));
        Send(WM_PRODUCT_LIST, kListAddOffered, &g_productList.back());
        g_plugFileList.push_back(kPlug + "/TarnVexWindows.exe");
        CloseButton()->setEnabled(false);
    }
    // The task's final status, then the end of its worker.
    void EndTask(int32_t code = 0)
    {
        const UpdateResult result{code, ""};
        Send(WM_PLUG_STATUS, kStatusFinal, &result);
        ASSERT_TRUE(EndWorker());
    }

    QPushButton* CloseButton() const { return window_->findChild<QPushButton*>("closeButton"); }
    bool Waiting() const
    {
        return Text("heading") == "Insert Valtreck USB device to update" &&
               Text("statusText").starts_with("Waiting for Valtreck Plug");
    }
    void ExpectPlugForgotten()
    {
        EXPECT_TRUE(Waiting());
        EXPECT_EQ(ProductList()->rowCount(), 0);
        EXPECT_TRUE(g_productList.empty());
        EXPECT_TRUE(g_plugFileList.empty());
        EXPECT_EQ(Text("plugSerial"), "");
        EXPECT_EQ(g_shownSerial, "");
        EXPECT_FALSE(Label("summary")->isVisibleTo(window_.get()));
        EXPECT_EQ(g_busy, 0);
        EXPECT_EQ(g_resultColour, kResultNone);
    }
    void ExpectRefused()
    {
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, "Please wait for previous task to finish");
        EXPECT_EQ(boxes_[0].caption, "Kestrovane");
        EXPECT_EQ(boxes_[0].icon, QMessageBox::Critical);
        EXPECT_TRUE(PlugMountPoint().empty());
        boxes_.clear();
    }

    FakeDeviceSide devices_;
};

TEST_F(DeviceChangeTest, ArrivalTakesTheVolumeAndStartsATask)
{
    EXPECT_TRUE(devices_.watched());
    Arrive(kPlug);
    EXPECT_EQ(PlugMountPoint(), kPlug);
    EXPECT_TRUE(TaskRunning());
    EXPECT_EQ(Text("statusText"), "Checking new device");
    EXPECT_EQ(Text("heading"), "Do not unplug the device");
    EXPECT_TRUE(boxes_.empty());

    // One plug at a time: a second volume is ignored without a word.
    Arrive(kOther);
    EXPECT_EQ(PlugMountPoint(), kPlug);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(DeviceChangeTest, NoticesWithoutDataAreIgnored)
{
    EXPECT_EQ(window().OnDeviceChange(VolumeEvent::kArrival, nullptr), 1);
    const std::string empty;
    EXPECT_EQ(window().OnDeviceChange(VolumeEvent::kArrival, &empty), 1);
    EXPECT_TRUE(PlugMountPoint().empty());
    EXPECT_FALSE(TaskRunning());
}

TEST_F(DeviceChangeTest, ArrivalWhileAnEarlierTaskWindsDownOrADownloadIsOpenIsRefused)
{
    g_plugRemoved = 1;
    Arrive(kPlug);
    ExpectRefused();
    g_plugRemoved = 0;

    // A dialog opens only during a task, whose own refusal comes first: the state is set directly.
    window().ApplyTaskEventForTest(TaskEvent::kDownloadOpened);
    Arrive(kPlug);
    ExpectRefused();
    EXPECT_FALSE(TaskRunning());
}

TEST_F(DeviceChangeTest, RemovalOfAnotherVolumeChangesNothing)
{
    StartTask();
    Remove(kOther);
    EXPECT_EQ(PlugMountPoint(), kPlug);
    EXPECT_EQ(g_plugRemoved, 0);
    EXPECT_EQ(Text("plugSerial"), "SERIAL1");
    EXPECT_EQ(ProductList()->rowCount(), 1);
}

TEST_F(DeviceChangeTest, RemovalAfterTheTaskResetsAtOnceAndTheNewTickerAddsDots)
{
    StartTask();
    EndTask();
    ASSERT_EQ(g_stopTicker, 1);
    Remove(kPlug);
    EXPECT_TRUE(PlugMountPoint().empty());
    EXPECT_EQ(g_plugRemoved, 0);
    ExpectPlugForgotten();
    EXPECT_EQ(Text("statusText"), "Waiting for Valtreck Plug");
    EXPECT_EQ(g_stopTicker, 0);
    EXPECT_TRUE(HandleEventsUntil([this] { return Text("statusText") == "Waiting for Valtreck Plug."; }));

    Arrive(kOther);
    EXPECT_EQ(PlugMountPoint(), kOther);
}

TEST_F(DeviceChangeTest, RemovalDuringATaskGoesThroughTheFlagThenResets)
{
    StartTask();
    Remove(kPlug);
    EXPECT_TRUE(PlugMountPoint().empty());
    EXPECT_EQ(g_plugRemoved, 1);
    // Nothing is freed while the task's steps may still use it.
    EXPECT_EQ(g_productList.size(), 1u);
    EXPECT_TRUE(HandleEventsUntil([this] { return Text("statusText").starts_with(kUnplugged); }));

    Arrive(kOther);
    ExpectRefused();
    Remove(kPlug); // ignored while the flag is set
    EXPECT_EQ(g_plugRemoved, 1);

    g_plugRemoved = 0; // the task's step that noticed the removal
    // Until the worker has ended, its lists stay and no plug is taken.
    Arrive(kOther);
    ExpectRefused();
    EXPECT_EQ(g_productList.size(), 1u);
    ASSERT_TRUE(EndWorker());
    EXPECT_TRUE(HandleEventsUntil([this] { return CloseButton()->isEnabled(); }));
    ExpectPlugForgotten();
    EXPECT_FALSE(TaskRunning());

    Arrive(kOther);
    EXPECT_EQ(PlugMountPoint(), kOther);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(DeviceChangeTest, ArrivalBeforeTheResetAfterTheFlagClearedIsRefused)
{
    StartTask();
    Remove(kPlug);
    g_plugRemoved = 0; // cleared, but no tick has brought the reset yet
    Arrive(kOther);
    ExpectRefused();
    EXPECT_EQ(g_productList.size(), 1u);

    ASSERT_TRUE(EndWorker());
    EXPECT_TRUE(CloseButton()->isEnabled());
    Arrive(kOther);
    EXPECT_EQ(PlugMountPoint(), kOther);
}

TEST_F(DeviceChangeTest, FinalStatusAfterALateRemovalLeavesTheWindowReadyForTheNextPlug)
{
    StartTask();
    Remove(kPlug); // after the task's last test of the flag: nobody will clear it
    EndTask();
    EXPECT_EQ(g_plugRemoved, 0);
    ExpectPlugForgotten();
    EXPECT_TRUE(CloseButton()->isEnabled());
    EXPECT_FALSE(TaskRunning());
    // The removal's ticker may start only now: its notice comes after the reset and is dropped.
    Send(WM_PLUG_STATUS, kStatusUnplugged, FromTicker{});
    EXPECT_EQ(Text("statusText"), "Waiting for Valtreck Plug");

    Arrive(kOther);
    EXPECT_EQ(PlugMountPoint(), kOther);
    EXPECT_TRUE(boxes_.empty());
    // A reset that the removal's ticker still sends does not touch the new task.
    g_productList.push_back(MakeProduct("8", "Tarn-Vex", "2.0.0.0"));
    EXPECT_EQ(Send(WM_PLUG_RESET), 0);
    EXPECT_EQ(PlugMountPoint(), kOther);
    EXPECT_EQ(g_productList.size(), 1u);
}

// Each arrival and removal of a disk that is not a plug ends its task without stopping the ticker
// and starts another: the new one takes over, so that one ticker drives the dots.
TEST_F(DeviceChangeTest, OneTickerDrivesTheWindowHoweverManyDisksComeAndGo)
{
    for (int round = 0; round < 3; ++round) {
        Arrive(kOther);
        Send(WM_PLUG_STATUS, kStatusNoPlug);
        ASSERT_TRUE(EndWorker());
        Remove(kOther);
    }
    EXPECT_TRUE(HandleEventsUntil([this] { return window().RunningTickers() == 1; }))
        << window().RunningTickers() << " tickers";
}

class WindowWithoutThreads : public CAutoCheck {
protected:
    bool StartPlugThread(std::function<void()>) override { return false; }
};

// The task ends as a failure: said in the trace log and the summary, Close enabled, the next
// plug taken once this one is out.
TEST_F(DeviceChangeTest, AWorkerThatCannotBeStartedEndsItsTaskAsAFailure)
{
    OpenWindow(std::make_unique<WindowWithoutThreads>());
    Prepare();

    Arrive(kPlug);

    EXPECT_FALSE(TaskRunning());
    EXPECT_TRUE(CloseButton()->isEnabled());
    EXPECT_NE(LogText().find(" - Could not start the plug task thread\r\n"), std::string::npos);
    EXPECT_EQ(Text("summary"), "Update failed. Update could not be started. Please contact Valtreck for further information.");
    EXPECT_EQ(g_resultColour, kResultRed);
    Remove(kPlug);
    EXPECT_TRUE(Waiting());
    Arrive(kOther);
    EXPECT_EQ(PlugMountPoint(), kOther);
    EXPECT_TRUE(boxes_.empty());
    // Its threads end before the window of the test's own class goes.
    window().CloseAndCleanUp();
}

TEST_F(DeviceChangeTest, TicksCycleTheDotsAndTurnTheSpinnerWhileBusy)
{
    Label("statusText")->setText("Waiting for Valtreck Plug");
    EXPECT_EQ(Send(WM_STATUS_TICK, 0), 0);
    EXPECT_EQ(Text("statusText"), "Waiting for Valtreck Plug");
    std::vector<std::string> texts;
    for (int second = 0; second < 4; ++second) {
        Send(WM_STATUS_TICK, 1);
        texts.push_back(Text("statusText"));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Waiting for Valtreck Plug.", "Waiting for Valtreck Plug..",
                                               "Waiting for Valtreck Plug...", "Waiting for Valtreck Plug."}));
    Label("statusText")->clear();
    Send(WM_STATUS_TICK, 1);
    EXPECT_EQ(Text("statusText"), ".");

    const int sweep = g_spinnerSweep;
    Send(WM_STATUS_TICK, 0);
    EXPECT_EQ(g_spinnerSweep, sweep);
    g_busy = 1;
    Send(WM_STATUS_TICK, 0);
    EXPECT_NE(g_spinnerSweep, sweep);
}

TEST_F(DeviceChangeTest, BandPictureAndColoursAsPainted)
{
    const QColor highlight(0xEE, 0xFC, 0x5E);
    const int right = window().width() - 3;
    QImage image = window().grab().toImage();
    EXPECT_EQ(image.pixelColor(right, 10), QColor(Qt::white));
    EXPECT_EQ(Label("heading")->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0x80));
    EXPECT_EQ(Label("productsLabel")->palette().color(QPalette::WindowText), QColor(Qt::black));

    g_newVersionUrl = "https://example.invalid/kestrovane";
    g_resultColour = kResultRed;
    image = window().grab().toImage();
    EXPECT_EQ(image.pixelColor(right, 10), highlight);
    EXPECT_EQ(image.pixelColor(right, 30), QColor(Qt::white));
    EXPECT_EQ(Label("newVersionLink")->palette().color(QPalette::Window), highlight);
    // The left of the result circle's line, at scale 1.0: the picture's top left is (15, 230).
    EXPECT_EQ(image.pixelColor(15 + 3, 230 + 17), QColor(Qt::red));

    const QLabel* bottom = Label("bottomPicture");
    EXPECT_EQ(bottom->pos(), QPoint(0, window().height() - bottom->height() - 5));
}

} // namespace
