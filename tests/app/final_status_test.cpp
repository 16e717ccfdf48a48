/*
 * Checks how the main window takes the final status of a plug task: a summary built from the shown
 * product rows and the task's message, the result colour, the heading and status texts, and the
 * end of the task. Each test starts with a held plug task under way and busy set, so it adds rows
 * itself with WM_PRODUCT_LIST and then sends WM_PLUG_STATUS with kStatusFinal and an UpdateResult.
 * Codes 0, 11 and 12 give each row's line plus the message, with the last row choosing the colour.
 * Codes -2 and 3 give a fixed failure text in red.
 */
#include "main_window_fixture.h"
#include "product_fixture.h"

#include "app/window_state.h"
#include "plug/products.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <string>
#include <vector>

namespace {

// The mount point that the arrival registers; the removal test sends the same path so that the
// window treats it as the current plug going away.
const std::string kPlug = "/media/user/PLUG";

class FinalStatusTest : public MainWindowTest {
protected:
    // A plug's task under way, its worker held: the test sends the task's messages itself.
    FinalStatusTest()
    {
        // Set before the arrival, so that the worker the arrival starts only waits and the test
        // can send the task's messages itself.
        HoldPlugTasks();
        ArriveVolume(kPlug);
        // Marks the window busy as a running task would; ExpectTaskEnded checks that the final
        // status brings it back to 0.
        g_busy = 1;
    }

    // Puts the records into the product list and shows a row for each, in the given order.
    void ShowRows(const std::vector<ProductRecord>& records)
    {
        for (const ProductRecord& record : records) {
            g_productList.push_back(record);
            // The message gets a pointer to the element stored in g_productList, so the window
            // sees the same record that the list holds.
            Send(WM_PRODUCT_LIST, kListAddOffered, &g_productList.back());
        }
    }

    void Final(int32_t code, const std::string& message)
    {
        const UpdateResult result{code, message};
        // Every final status sent here must return 1 from the window procedure.
        EXPECT_EQ(Send(WM_PLUG_STATUS, kStatusFinal, &result), 1);
    }

    void ExpectTaskEnded()
    {
        EXPECT_TRUE(window().findChild<QPushButton*>("closeButton")->isEnabled());
        EXPECT_EQ(g_busy, 0);
        EXPECT_EQ(g_stopTicker, 1);
        EXPECT_FALSE(TaskRunning());
        const std::string log = LogText();
        // The search for "remove done" starts where "Starting remove" was found, so both trace
        // lines must be present and in that order.
        const auto start = log.find(" - Starting remove\r\n");
        ASSERT_NE(start, std::string::npos);
        EXPECT_NE(log.find(" - remove done\r\n", start), std::string::npos);
    }
};

// Plug version equals the answered version and the row is marked written, which gives "Plug
// updated to the latest version." and a green row.
const ProductRecord kWritten =
    WithAnswer(MakeProduct("512", "Tarn-Vex Windows", "2.1.0.7"), "2.1.0.7", true);
// Up to date and not written, which gives "Latest version present.".
const ProductRecord kCurrent = WithAnswer(MakeProduct("8", "Tarn-Vex", "9.1.0.2"), "9.1.0.2", false);
// Error code 3 with its message; the summary line shows that message and the row counts as red.
const ProductRecord kRefused =
    WithAnswer(MakeProduct("2048", "Vastrel Windows", "1.0"), "", false, 3, "Licence expired");

TEST_F(FinalStatusTest, SuccessWithTwoRows)
{
    ShowRows({kWritten, kCurrent});
    Final(0, "All done");
    EXPECT_EQ(Text("summary"), "Tarn-Vex Windows - Plug updated to the latest version.\n"
                               "Tarn-Vex - Latest version present.\n"
                               "All done");
    EXPECT_FALSE(Label("summary")->isHidden());
    EXPECT_EQ(g_resultColour, kResultGreen);
    EXPECT_EQ(Text("heading"), "Please unplug the device.");
    EXPECT_EQ(Text("statusText"), "");
    ExpectTaskEnded();
}

TEST_F(FinalStatusTest, TheLastRowChoosesTheColour)
{
    // Red row first and green row last: the colour is green, because only the last row decides it.
    ShowRows({kRefused, kCurrent});
    Final(0, "");
    EXPECT_EQ(Text("summary"), "Vastrel Windows - Licence expired\nTarn-Vex - Latest version present.\n");
    EXPECT_EQ(g_resultColour, kResultGreen);
}

TEST_F(FinalStatusTest, ARedLastRowMakesTheCircleRed)
{
    ShowRows({kCurrent, kRefused});
    Final(12, "Note");
    EXPECT_EQ(Text("summary"), "Tarn-Vex - Latest version present.\nVastrel Windows - Licence expired\nNote");
    EXPECT_EQ(g_resultColour, kResultRed);
}

TEST_F(FinalStatusTest, UpdatedButNotToTheTargetVersion)
{
    ShowRows({WithAnswer(MakeProduct("512", "Tarn-Vex Windows", "2.0.0.1"), "2.1.0.7", true)});
    Final(0, "");
    EXPECT_EQ(Text("summary"), "Tarn-Vex Windows - Plug updated.\n");
}

TEST_F(FinalStatusTest, ErrorCodeNineCountsAsPresent)
{
    const ProductRecord record =
        WithAnswer(MakeProduct("8", "Tarn-Vex", "9.1.0.2"), "9.1.0.2", false, 9, "Subscription ends soon");
    g_productList.push_back(record);
    g_selectedProductId = 8;
    // Here the row comes through the chosen-products path and then an update answer, rather than
    // through ShowRows.
    Send(WM_PRODUCT_LIST, kListAddChosenProducts);
    Send(WM_PRODUCT_LIST, kListUpdateAnswer, &g_productList.back());
    // The Update column shows the error message for code 9, yet the summary below still counts the
    // product as present and green.
    EXPECT_EQ(window().RowText(0, kColumnUpdate), "Subscription ends soon");
    Final(0, "");
    EXPECT_EQ(Text("summary"), "Tarn-Vex - Latest version present.\n");
    EXPECT_EQ(g_resultColour, kResultGreen);
}

TEST_F(FinalStatusTest, FailureWithAndWithoutMessage)
{
    ShowRows({kCurrent});
    Final(-2, "Download Failed");
    EXPECT_EQ(Text("summary"), "Update failed. Download Failed. Please contact Valtreck for further information.");
    EXPECT_EQ(g_resultColour, kResultRed);
    ExpectTaskEnded();

    // Clears the colour so that the next expectation proves the second failure sets red itself.
    g_resultColour = kResultNone;
    Final(3, "");
    EXPECT_EQ(Text("summary"), "Update failed. Please contact Valtreck for further information.");
    EXPECT_EQ(g_resultColour, kResultRed);
}

TEST_F(FinalStatusTest, SuccessWithoutRowsKeepsTheColour)
{
    // With no rows, the summary is only the message and the colour stays as it was (none here, red
    // below).
    Final(11, "Nothing to do");
    EXPECT_EQ(Text("summary"), "Nothing to do");
    EXPECT_EQ(g_resultColour, kResultNone);

    g_resultColour = kResultRed;
    Final(11, "");
    EXPECT_EQ(Text("summary"), "");
    EXPECT_EQ(g_resultColour, kResultRed);
}

TEST_F(FinalStatusTest, WithoutACurrentPlugShowsTheWaitingTexts)
{
    const std::string serial = "SER";
    Send(WM_PLUG_STATUS, kStatusAnalysing, &serial);
    ShowRows({kCurrent});
    // Removing the current plug before the final status makes the window drop the status text and
    // show the waiting texts, while the task still ends.
    window().OnDeviceChange(VolumeEvent::kRemoval, &kPlug);
    Final(0, "ignored");
    EXPECT_EQ(Text("heading"), "Insert Valtreck USB device to update");
    EXPECT_EQ(Text("statusText"), "Waiting for Valtreck Plug");
    EXPECT_EQ(Text("summary"), "Please wait for the process to complete");
    EXPECT_EQ(g_resultColour, kResultNone);
    ExpectTaskEnded();
}

} // namespace
