#include "download_hand_over_fixture.h"

#include "platform/blocking_hop.h"
#include "platform/md5.h"
#include "support/silent_server.h"

#include <gmock/gmock.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

TEST_F(DownloadHandOverTest, EveryProductWithAnUpdateGetsADialogInListOrderThenTheReport)
{
    AddProduct("512", "Tarn-Vex Windows", "1.0.0.0", "2.0.0.1", "/area/tvw");
    AddProduct("8", "Tarn-Vex", "9.1.0.2", "9.1.0.2", "/area/tv", false);
    AddProduct("2048", "Vastrel Windows", "3.0", "3.1.0.0", "/area/vw");
    ServeBothProducts();

    TakePlug();
    HandOver();

    EXPECT_THAT(dialogs_, ElementsAre(std::pair("Tarn-Vex Windows", 0), std::pair("Vastrel Windows", 0)));
    EXPECT_EQ(FolderDigests(plug()), (std::map<std::string, std::string>{
                                         {"TarnVexWindows.exe", Md5OfBytes(kWindowsProgram.content)},
                                         {"Drivers/x64/drv.sys", Md5OfBytes(kWindowsDriver.content)},
                                         {"VastrelWindows.exe", Md5OfBytes(kVastrelProgram.content)},
                                     }));
    EXPECT_EQ(Cell("512", kColumnVersion), "2.0.0.1");
    EXPECT_EQ(Cell("512", kColumnUpdate), "Latest Version");
    EXPECT_EQ(Cell("2048", kColumnVersion), "3.1.0.0");
    EXPECT_EQ(Cell("8", kColumnVersion), "9.1.0.2");
    EXPECT_EQ(g_productList.front().installedVersion, "2.0.0.1");

    EXPECT_THAT(ReportTargets(), ElementsAre(kReportPath));
    EXPECT_EQ(Text("summary"), "Tarn-Vex Windows - Plug updated to the latest version.\n"
                               "Tarn-Vex - Latest version present.\n"
                               "Vastrel Windows - Plug updated to the latest version.\n"
                               "Plug checked");
    EXPECT_EQ(g_resultColour, kResultGreen);
    EXPECT_FALSE(TaskRunning());
    EXPECT_THAT(boxes_, IsEmpty());
    EXPECT_EQ(g_plugRemoved, 0);
    EXPECT_FALSE(window().TaskState().Parts().download);
    EXPECT_EQ(g_downloadWorker, nullptr);
    EXPECT_THAT(LogText(), HasSubstr(" - file download\r\n"));
}

TEST_F(DownloadHandOverTest, AFailedDownloadEndsTheTaskWithoutAReport)
{
    AddProduct("512", "Tarn-Vex Windows", "1.0.0.0", "2.0.0.1", "/area/tvw");
    AddProduct("2048", "Vastrel Windows", "3.0", "3.1.0.0", "/area/missing");
    ServeBothProducts();
    // The user presses Cancel after the failure, then OK.
    onDialog_ = [](CDownloadManager& dialog) { CloseOnLogText(dialog, "Downloading file list failed", true); };

    TakePlug();
    HandOver();

    EXPECT_THAT(dialogs_, ElementsAre(std::pair("Tarn-Vex Windows", 0), std::pair("Vastrel Windows", int{IDCANCEL})));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Download Failed");
    EXPECT_EQ(boxes_[0].caption, "Kestrovane");
    EXPECT_EQ(boxes_[0].icon, QMessageBox::Critical);
    EXPECT_THAT(ReportTargets(), IsEmpty());
    EXPECT_EQ(Text("summary"), "Update failed. Download Failed. Please contact Valtreck for further information.");
    EXPECT_EQ(g_resultColour, kResultRed);
    EXPECT_EQ(Cell("512", kColumnVersion), "2.0.0.1");
    EXPECT_EQ(Cell("2048", kColumnVersion), "3.0");
    EXPECT_EQ(g_plugRemoved, 0);
    EXPECT_FALSE(window().TaskState().Parts().download);
    EXPECT_FALSE(TaskRunning());
    EXPECT_THAT(LogText(), HasSubstr(" - Download failed\r\n"));
}

// Cancel while a file is on its way: the dialog shows the stop, the user closes it, and the task
// ends as a failed download with the flag clear, so the next plug is taken.
TEST_F(DownloadHandOverTest, CancelEndsTheTaskAsAFailedDownload)
{
    AddProduct("512", "Tarn-Vex Windows", "1.0.0.0", "2.0.0.1", "/area/tvw");
    AddProduct("2048", "Vastrel Windows", "3.0", "3.1.0.0", "/area/vw");
    ServeBothProducts();
    service_.server.Get("/area/tvw/TarnVexWindows.exe",
                        [this](const httplib::Request& request, httplib::Response& response) {
                            BlockingHop(current_, [this] { current_->findChild<QPushButton*>("cancelButton")->click(); });
                            ServeContent(request, response, kWindowsProgram.content);
                        });
    onDialog_ = [](CDownloadManager& dialog) { CloseOnLogText(dialog, "Download cancelled"); };

    TakePlug();
    HandOver();

    // The worker cleared the flag when it stopped, so OK gives IDOK.
    EXPECT_THAT(dialogs_, ElementsAre(std::pair("Tarn-Vex Windows", int{IDOK})));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Download Failed");
    EXPECT_THAT(ReportTargets(), IsEmpty());
    EXPECT_THAT(Text("summary"), HasSubstr("Download Failed"));
    EXPECT_EQ(g_plugRemoved, 0);
    EXPECT_EQ(FolderDigests(plug()), (std::map<std::string, std::string>{
                                         {"TarnVexWindows.exe", Md5OfBytes("tarn-vex windows 1")}}));
}

TEST_F(DownloadHandOverTest, APlugRemovedAfterASuccessfulDownloadEndsTheHandOverQuietly)
{
    AddProduct("512", "Tarn-Vex Windows", "1.0.0.0", "2.0.0.1", "/area/tvw");
    AddProduct("2048", "Vastrel Windows", "3.0", "3.1.0.0", "/area/vw");
    ServeBothProducts();
    onDialog_ = [this](CDownloadManager& dialog) {
        QObject::connect(&dialog, &QDialog::finished, [this] { PullPlug(); });
    };
    TakePlug();

    HandOver();

    EXPECT_THAT(dialogs_, ElementsAre(std::pair("Tarn-Vex Windows", 0)));
    EXPECT_EQ(Cell("512", kColumnVersion), "2.0.0.1");
    EXPECT_THAT(ReportTargets(), IsEmpty());
    EXPECT_EQ(g_plugRemoved, 0);
    EXPECT_THAT(boxes_, IsEmpty());
    EXPECT_TRUE(TaskRunning()); // no final status: the reset after the removal ends the task
    EXPECT_THAT(LogText(), HasSubstr(" - Usb removed flag set\r\n"));
    EXPECT_THAT(LogText(), Not(HasSubstr("Starting remove")));
    EXPECT_TRUE(EndWorker());
}

TEST_F(DownloadHandOverTest, APlugRemovedDuringTheReportLetsTheReportThroughWithoutAFinalStatus)
{
    AddProduct("512", "Tarn-Vex Windows", "1.0.0.0", "2.0.0.1", "/area/tvw");
    AddProduct("2048", "Vastrel Windows", "3.0", "3.1.0.0", "/area/vw");
    ServeBothProducts();
    bool reportAnswered = false;
    service_.Answer(kReportPath, [&](const httplib::Request&, httplib::Response& response) {
        g_plugRemoved = 1;
        reportAnswered = true;
        response.set_content(Envelope("null"), "application/json");
    });

    TakePlug();
    HandOver();

    EXPECT_TRUE(reportAnswered);
    EXPECT_THAT(ReportTargets(), ElementsAre(kReportPath));
    EXPECT_EQ(g_plugRemoved, 0);
    EXPECT_TRUE(TaskRunning());
    EXPECT_THAT(LogText(), HasSubstr(" - Usb removed flag set\r\n"));
}

// Only a close cancels the report: a pull while the report renews its refused token lets the
// report through with the new token.
TEST_F(DownloadHandOverTest, APlugRemovedWhileTheReportRenewsItsTokenLetsTheReportThrough)
{
    AddProduct("512", "Tarn-Vex Windows", "1.0.0.0", "2.0.0.1", "/area/tvw");
    AddProduct("2048", "Vastrel Windows", "3.0", "3.1.0.0", "/area/vw");
    ServeBothProducts();
    g_accessToken.Set("expired");
    service_.OnTokenRequest([] { g_plugRemoved = 1; });

    TakePlug();
    HandOver();

    const std::vector<FakeUpdateService::SeenGet> gets = service_.gets();
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[0].authorization, "Bearer expired");
    EXPECT_EQ(gets[1].authorization, "Bearer token-1");
    EXPECT_THAT(ReportTargets(), ElementsAre(kReportPath, kReportPath));
    EXPECT_EQ(g_plugRemoved, 0);
    EXPECT_TRUE(TaskRunning());
    EXPECT_THAT(LogText(), HasSubstr(" - Usb removed flag set\r\n"));
}

} // namespace

namespace {

// The plug goes, or the window begins to close, after the worker's last test of the flag and
// before its hand-over is handled: no dialog opens for the gone plug, and no failure is shown.
TEST_F(DownloadHandOverTest, APullBeforeTheHandOverOpensNoDialog)
{
    AddProduct("512", "Tarn-Vex Windows", "1.0.0.0", "2.0.0.1", "/area/tvw");
    ServeBothProducts();
    TakePlug();
    PullPlug();

    HandOver();

    EXPECT_THAT(dialogs_, IsEmpty());
    EXPECT_THAT(boxes_, IsEmpty());
    EXPECT_EQ(g_plugRemoved, 0);
    EXPECT_THAT(LogText(), HasSubstr(" - Usb removed flag set\r\n"));
    EXPECT_THAT(LogText(), Not(HasSubstr("Starting remove")));
    // Once the worker has ended, the removal's reset brings the waiting window back.
    EXPECT_TRUE(EndWorker());
    EXPECT_TRUE(HandleEventsUntil([this] { return !TaskRunning(); }));
    EXPECT_EQ(Text("statusText").rfind("Waiting for Valtreck Plug", 0), 0u);
}

TEST_F(DownloadHandOverTest, ACloseBeforeTheHandOverOpensNoDialog)
{
    AddProduct("512", "Tarn-Vex Windows", "1.0.0.0", "2.0.0.1", "/area/tvw");
    ServeBothProducts();
    std::atomic<bool> handOver{false};
    TakePlug([&] {
        while (!handOver) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const UpdateResult workerResult{0, "Plug checked"};
        window().Send(WM_DOWNLOAD_UPDATES, 0, DownloadHandOver{&workerResult, &g_plugRemoved});
    });

    // The worker's hand-over reaches the window while it waits for the worker to end.
    handOver = true;
    window().OnClose();

    EXPECT_THAT(dialogs_, IsEmpty());
    EXPECT_THAT(boxes_, IsEmpty());
    EXPECT_EQ(window().result(), QDialog::Accepted);
    EXPECT_THAT(LogText(), Not(HasSubstr("Download failed")));
}

// A list that names no file: Cancel stays enabled through the worker's last steps, which no
// longer test the flag. A cancel there comes too late to stop anything; it counts as not made,
// and the task ends as the success it is, with its report.
TEST_F(DownloadHandOverTest, ACancelAfterTheLastStepThatCouldStopCountsAsNotMade)
{
    enum class CancelAt { kNothingToDownload, kFlush };
    for (const CancelAt at : {CancelAt::kNothingToDownload, CancelAt::kFlush}) {
        SCOPED_TRACE(static_cast<int>(at));
        if (!PlugMountPoint().empty()) { // the last round's plug goes and its worker ends
            PullPlug();
            ASSERT_TRUE(EndWorker());
        }
        g_productList.clear();
        ProductList()->setRowCount(0);
        dialogs_.clear();
        TakePlug();
        AddProduct("512", "Tarn-Vex Windows", "1.0.0.0", "2.0.0.1", "/area/empty");
        ServeFileList(service_.server, "/area/empty", {});
        const size_t reportsBefore = ReportTargets().size();
        int flagAfterCancel = -1;
        onDialog_ = [&](CDownloadManager& dialog) {
            auto* cancel = dialog.findChild<QPushButton*>("cancelButton");
            const auto press = [&flagAfterCancel, cancel] {
                cancel->click();
                flagAfterCancel = g_plugRemoved;
            };
            if (at == CancelAt::kNothingToDownload) {
                auto* log = dialog.findChild<QPlainTextEdit*>("log");
                QObject::connect(log, &QPlainTextEdit::textChanged, cancel, [log, press] {
                    if (log->toPlainText().endsWith("No need to download")) press();
                });
            } else {
                dialog.Settings().sync = [&dialog, press](const std::string&) {
                    BlockingHop(&dialog, press);
                    return true;
                };
            }
        };

        HandOver();

        EXPECT_EQ(flagAfterCancel, 1); // the press did set the flag
        EXPECT_THAT(dialogs_, ElementsAre(std::pair("Tarn-Vex Windows", 0)));
        EXPECT_EQ(ReportTargets().size(), reportsBefore + 1);
        EXPECT_EQ(Text("summary"), "Tarn-Vex Windows - Plug updated to the latest version.\nPlug checked");
        EXPECT_EQ(Text("heading"), "Please unplug the device.");
        EXPECT_EQ(g_resultColour, kResultGreen);
        EXPECT_EQ(g_busy, 0);
        EXPECT_FALSE(TaskRunning());
        EXPECT_EQ(g_plugRemoved, 0);
        EXPECT_THAT(boxes_, IsEmpty());
    }
}

} // namespace

namespace {

// The report goes to a service that takes the connection and never answers. Meanwhile the
// window's event loop keeps turning; a close cancels the report and the window ends within
// seconds, its credentials wiped and no final status shown.
TEST_F(DownloadHandOverTest, TheWindowKeepsTurningDuringTheReportAndACloseEndsIt)
{
    SilentServer silent;
    g_appSettings.service.host = silent.host(); // the report's service; the files come from the download area
    AddProduct("512", "Tarn-Vex Windows", "1.0.0.0", "2.0.0.1", "/area/tvw");
    ServeBothProducts();
    window().show();

    QElapsedTimer sinceTick;
    qint64 longestWait = 0;
    int ticksDuringReport = 0;
    QElapsedTimer closing;
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (silent.connections() == 0 || closing.isValid()) {
            sinceTick.restart();
            return;
        }
        longestWait = std::max(longestWait, sinceTick.restart());
        if (++ticksDuringReport == 10) {
            closing.start();
            window().close();
        }
    });
    sinceTick.start();
    timer.start();
    TakePlug([&] {
        const UpdateResult workerResult{0, "Plug checked"};
        window().Send(WM_DOWNLOAD_UPDATES, 0, DownloadHandOver{&workerResult, &g_plugRemoved});
    });

    ASSERT_TRUE(HandleEventsUntil([&] { return closing.isValid() && !window().isVisible(); }));
    EXPECT_LT(closing.elapsed(), 5000);
    EXPECT_LE(longestWait, 1000);
    EXPECT_EQ(ticksDuringReport, 10);
    EXPECT_THAT(dialogs_, ElementsAre(std::pair("Tarn-Vex Windows", 0)));
    EXPECT_EQ(window().result(), QDialog::Accepted);
    EXPECT_TRUE(g_serviceUser.Empty());
    EXPECT_TRUE(g_servicePassword.Empty());
    EXPECT_TRUE(g_appSettings.service.password.empty());
    EXPECT_TRUE(g_productList.empty());
    EXPECT_THAT(LogText(), Not(HasSubstr("Starting remove")));
}

} // namespace

namespace {

// A close that reaches the window while a download dialog runs (the session ends, say): the
// download stops, and once its dialog is closed the window goes without a failure box.
TEST_F(DownloadHandOverTest, ACloseDuringADownloadEndsTheWindowWithoutAFailureBox)
{
    AddProduct("512", "Tarn-Vex Windows", "1.0.0.0", "2.0.0.1", "/area/tvw");
    ServeBothProducts();
    service_.server.Get("/area/tvw/TarnVexWindows.exe",
                        [this](const httplib::Request& request, httplib::Response& response) {
                            BlockingHop(&window(), [this] { window().close(); });
                            ServeContent(request, response, kWindowsProgram.content);
                        });
    onDialog_ = [](CDownloadManager& dialog) { CloseOnLogText(dialog, "Download cancelled"); };
    window().show();
    TakePlug([&] {
        const UpdateResult workerResult{0, "Plug checked"};
        window().Send(WM_DOWNLOAD_UPDATES, 0, DownloadHandOver{&workerResult, &g_plugRemoved});
    });

    ASSERT_TRUE(HandleEventsUntil([&] { return !dialogs_.empty() && !window().isVisible(); }));
    EXPECT_THAT(boxes_, IsEmpty());
    EXPECT_THAT(ReportTargets(), IsEmpty());
    EXPECT_TRUE(g_serviceUser.Empty());
    EXPECT_THAT(LogText(), Not(HasSubstr("Starting remove")));
    EXPECT_EQ(FolderDigests(plug()), (std::map<std::string, std::string>{
                                         {"TarnVexWindows.exe", Md5OfBytes("tarn-vex windows 1")}}));
}

} // namespace
