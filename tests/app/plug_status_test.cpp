/*
 * Drives the main window's plug-status handler through the MainWindowTest fixture. Each case
 * checks the heading, status, serial and summary labels, the busy counter, the Close button and
 * the message boxes the handler leaves behind. Status sends WM_PLUG_STATUS with the code as the
 * word parameter and an optional payload pointer, as a plug task does. One case sends from a
 * WindowThread worker to show that the send blocks until the handler has run.
 */
#include "main_window_fixture.h"

#include "platform/window_thread.h"
#include "app/window_state.h"

#include <QLabel>
#include <QPushButton>

#include <string>
#include <vector>

namespace {

class PlugStatusTest : public MainWindowTest {
protected:
    QPushButton* CloseButton() { return window().findChild<QPushButton*>("closeButton"); }
    // The payload defaults to empty, for codes that carry no text.
    LResult Status(int code, const MessagePayload& payload = {})
    {
        return Send(WM_PLUG_STATUS, static_cast<WParam>(code), payload);
    }
};

TEST_F(PlugStatusTest, CodesThatOnlySetTexts)
{
    struct Case {
        int code;
        std::string heading;
        std::string status;
    };
    const std::string kept = "kept heading";
    const std::vector<Case> cases = {
        {1, "Do not unplug the device", "Checking new device"},
        {3, kept, "Checking for updates"},
        {4, kept, "Downloading updates"},
        {8, kept, "No product found. Checking available products for the plug."},
        {9, kept, "Error occoured while looking for device."},
        {11, kept, "USB unplugged. Update failed. Please wait till the process completes."},
        {14, kept, "Getting product download information."},
        {5, kept, ""},
        {99, kept, ""},
    };
    // Holding the plug tasks keeps the task that ArriveVolume starts running, so each code can be
    // checked not to end it.
    HoldPlugTasks();
    ArriveVolume("/media/user/PLUG");
    for (const Case& c : cases) {
        // Heading, busy count and Close state are reset before each code. This tells a code that
        // leaves them alone apart from one that sets them.
        g_headingText = kept;
        g_busy = 0;
        CloseButton()->setEnabled(false);
        // Codes 5 and 99 expect an empty status even though the code before them set a text, so
        // they clear the status rather than keep it.
        EXPECT_EQ(Status(c.code), 1) << c.code;
        EXPECT_EQ(Text("heading"), c.heading) << c.code;
        EXPECT_EQ(Text("statusText"), c.status) << c.code;
        EXPECT_TRUE(TaskRunning()) << c.code;
        EXPECT_EQ(g_busy, 0) << c.code;
        EXPECT_FALSE(CloseButton()->isEnabled()) << c.code;
    }
    // None of these codes opens a message box.
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(PlugStatusTest, AnalysingShowsSerialAndStartsSpinner)
{
    const std::string serial = "0701ABCD1234";
    // Code 2 takes the serial by pointer and puts it in both the label and g_shownSerial.
    Status(2, &serial);
    EXPECT_EQ(Text("statusText"), "Analysing new device");
    EXPECT_EQ(Text("plugSerial"), serial);
    EXPECT_EQ(g_shownSerial, serial);
    EXPECT_EQ(Text("summary"), "Please wait for the process to complete");
    EXPECT_FALSE(Label("summary")->isHidden());
    EXPECT_EQ(g_busy, 1);

    const std::string longSerial(120, 'S');
    Status(2, &longSerial);
    // A 120-character serial is cut to its first 99 characters, and the label shows the cut text.
    EXPECT_EQ(g_shownSerial, std::string(99, 'S'));
    EXPECT_EQ(Text("plugSerial"), g_shownSerial);
}

TEST_F(PlugStatusTest, NoPlugEndsTheTask)
{
    HoldPlugTasks();
    ArriveVolume("/media/user/PLUG"); // shows status 1 and disables Close
    Status(10);
    EXPECT_EQ(Text("statusText"), "Error occoured while looking for device.");
    EXPECT_EQ(Text("heading"), "Do not unplug the device");
    // Code 10 shows the same text as code 9 but also re-enables Close and ends the task.
    EXPECT_TRUE(CloseButton()->isEnabled());
    EXPECT_FALSE(TaskRunning());
}

TEST_F(PlugStatusTest, MultipleProductsShowsABox)
{
    const std::string name = "Tarn-Vex";
    Status(12, &name);
    EXPECT_EQ(Text("statusText"), "Multiple products found. Updating Tarn-Vex.");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text.toStdString(), "Multiple products found. Updating Tarn-Vex.");
    EXPECT_EQ(boxes_[0].caption.toStdString(), "Kestrovane");
    EXPECT_EQ(boxes_[0].icon, QMessageBox::Critical);

    // The status text holds 99 characters.
    const std::string longName(200, 'n');
    // A 200-character name makes a longer message, but the status text is cut to 99 characters.
    Status(12, &longName);
    EXPECT_EQ(Text("statusText").size(), 99u);
}

TEST_F(PlugStatusTest, StatusFromAWorkerThroughTheBlockingHop)
{
    LResult result = 0;
    bool ranOnWindowThread = false;
    WindowThread worker;
    worker.Start([&] {
        const std::string serial = "FROM-WORKER";
        // The send is made from the worker, and g_shownSerial is read right after it returns.
        result = window().Send(WM_PLUG_STATUS, kStatusAnalysing, &serial);
        // The hop has returned, so the handler has run and the texts are there.
        ranOnWindowThread = g_shownSerial == "FROM-WORKER";
    });
    worker.Wait();
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(ranOnWindowThread);
    EXPECT_EQ(Text("plugSerial"), "FROM-WORKER");
    EXPECT_EQ(Text("statusText"), "Analysing new device");
}

TEST_F(PlugStatusTest, LogTextAndIgnoredMessage)
{
    const std::string line = "a line from elsewhere";
    // WM_LOG_TEXT appends the payload to the log after a date and answers 0. An unknown message
    // also answers 0 and changes no text.
    EXPECT_EQ(Send(WM_LOG_TEXT, 0, &line), 0);
    EXPECT_NE(LogText().find(" - a line from elsewhere\r\n"), std::string::npos);

    const std::string before = Text("statusText");
    EXPECT_EQ(Send(WM_IGNORED, 5, &line), 0);
    EXPECT_EQ(Text("statusText"), before);
}

} // namespace
