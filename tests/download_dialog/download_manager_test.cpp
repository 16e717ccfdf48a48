#include "download_dialog/download_manager.h"

#include "platform/blocking_hop.h"

#include "support/temp_dir.h"
#include "support/test_application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// What a fake worker does, on the worker's thread, with what the dialog handed it.
using Script = std::function<void(DownloadWindow& window, const DownloadThreadParams& params,
                                  const std::string& workFolder)>;

// A download dialog for one product whose worker is a script of the test. The script reaches
// the dialog as the real worker does, and reads or clicks it through hops of its own.
class DownloadDialogTest : public ::testing::Test {
protected:
    DownloadDialogTest() : cwd_(dir_.path()), cache_("XDG_CACHE_HOME", dir_.path().c_str())
    {
        TestApplication();
        product_.productId = "512";
        product_.displayName = "Tarn-Vex Windows + Tests";
        plugFiles_ = {"/media/plug/TarnVexWindows.exe"};
        dialog_ = std::make_unique<CDownloadManager>(product_, plugFiles_, cancel_);
    }

    int Run(Script script)
    {
        dialog_->SetWorker([script](const DownloadThreadParams& params, const std::string& workFolder) {
            script(*params.window, params, workFolder);
        });
        return dialog_->DoModal();
    }

    // From the worker's thread: runs `fn` on the dialog's thread and waits for it.
    template <typename Fn>
    auto OnDialog(Fn fn)
    {
        return BlockingHop(dialog_.get(), fn);
    }

    // From the worker's thread: clicks a button the way the user does, without waiting for the
    // click to be handled.
    void PostClick(const char* button)
    {
        QPushButton* target = Button(button);
        QMetaObject::invokeMethod(target, [target] { target->click(); }, Qt::QueuedConnection);
    }

    // From the worker's thread: clicks a button and waits until the click has been handled.
    void Click(const char* button)
    {
        OnDialog([this, button] { Button(button)->click(); });
    }

    // From the worker's thread: whether OK and Cancel are enabled.
    std::pair<bool, bool> ButtonStates()
    {
        return OnDialog(
            [this] { return std::pair(Button("okButton")->isEnabled(), Button("cancelButton")->isEnabled()); });
    }

    // From the worker's thread: a failed pass as the worker reports it; OK, pressed at once, ends
    // the dialog when the worker has returned.
    void FailAndClose(DownloadWindow& window)
    {
        window.PassFailed("File download failed");
        PostClick("okButton");
    }

    QPushButton* Button(const char* name) const { return dialog_->findChild<QPushButton*>(name); }
    QTableWidget* FileList() const { return dialog_->findChild<QTableWidget*>("fileList"); }
    std::string Log() const { return dialog_->findChild<QPlainTextEdit*>("log")->toPlainText().toStdString(); }

    std::string Cell(int row, int column) const
    {
        const QTableWidgetItem* item = FileList()->item(row, column);
        return item != nullptr ? item->text().toStdString() : std::string("<none>");
    }

    TempDir dir_;
    ScopedCurrentDir cwd_;
    ScopedEnv cache_;
    ProductRecord product_;
    std::vector<std::string> plugFiles_;
    std::atomic<int> cancel_{0};
    std::unique_ptr<CDownloadManager> dialog_;
};

TEST_F(DownloadDialogTest, TheWorkerGetsTheDialogsProductListsAndFlag)
{
    const DownloadThreadParams* handed = nullptr;
    std::string workFolder;
    bool workerKnown = false;
    std::pair<bool, bool> buttonsAtStart;
    std::string nameShown;

    const int result = Run([&](DownloadWindow& window, const DownloadThreadParams& params, const std::string& folder) {
        handed = &params;
        workFolder = folder;
        EXPECT_EQ(params.window, dialog_.get());
        EXPECT_EQ(params.entries, &dialog_->Entries());
        EXPECT_EQ(params.plugFiles, &plugFiles_);
        EXPECT_EQ(params.cancelFlag, &cancel_);
        EXPECT_EQ(params.product->displayName, "Tarn-Vex Windows + Tests");
        EXPECT_NE(params.product, &product_); // the dialog's own copy
        buttonsAtStart = ButtonStates();
        OnDialog([&] {
            workerKnown = g_downloadWorker != nullptr;
            nameShown = dialog_->findChild<QLabel*>("productName")->text().toStdString();
        });
        window.Finished(0);
    });

    EXPECT_EQ(result, 0);
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(workFolder, (dir_.path() / "Valtreck").string());
    EXPECT_EQ(g_tempRoot, workFolder);
    EXPECT_EQ(buttonsAtStart, std::pair(false, true));
    EXPECT_TRUE(workerKnown);
    EXPECT_EQ(g_downloadWorker, nullptr);
    EXPECT_EQ(nameShown, "Tarn-Vex Windows + Tests");
    EXPECT_EQ(dialog_->windowTitle().toStdString(), "Update");
    EXPECT_EQ(FileList()->horizontalHeaderItem(kColumnStatus)->text().toStdString(), "Status");
}

TEST_F(DownloadDialogTest, FilesLinesGiveRowsAndEntries)
{
    const int result = Run([&](DownloadWindow& window, const DownloadThreadParams&, const std::string&) {
        window.AddFilesText("a.txt, ,0123456789abcdef0123456789abcdef");
        window.AddFilesText("b.bin,,fedcba9876543210fedcba9876543210");
        window.AddFilesText("c.efi,EFI\\Boot,11112222333344445555666677778888,extra,more\r\n"
                            ",,d.cfg,Config,99990000999900009999000099990000");
        FailAndClose(window);
    });

    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(FileList()->rowCount(), 4);
    const std::vector<std::pair<std::string, std::string>> shown = {
        {Cell(0, kColumnFile), Cell(0, kColumnPath)},
        {Cell(1, kColumnFile), Cell(1, kColumnPath)},
        {Cell(2, kColumnFile), Cell(2, kColumnPath)},
        {Cell(3, kColumnFile), Cell(3, kColumnPath)},
    };
    EXPECT_THAT(shown, ElementsAre(std::pair("a.txt", " "), std::pair("b.bin", "fedcba9876543210fedcba9876543210"),
                                   std::pair("c.efi", "EFI\\Boot"), std::pair("d.cfg", "Config")));

    const FileListEntries& entries = dialog_->Entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].subfolder, ""); // the single blank is the root
    EXPECT_EQ(entries[0].md5, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(entries[1].subfolder, "fedcba9876543210fedcba9876543210"); // the empty field is skipped
    EXPECT_EQ(entries[1].md5, "");
    EXPECT_EQ(entries[2].subfolder, "EFI\\Boot");
    EXPECT_EQ(entries[2].md5, "11112222333344445555666677778888");
    EXPECT_EQ(entries[3].name, "d.cfg");
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(entries[row].row, row);
        EXPECT_EQ(entries[row].status, 0);
    }
}

TEST_F(DownloadDialogTest, StatusTexts)
{
    struct Case {
        FileStatusUpdate update;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{0, kFileLatest, 0, false}, "Latest file"},
        {{0, kFileMissing, 0, true}, "Need to update"},
        {{0, kFileMissing, 0, false}, "Need to download"},
        {{0, kFileCannotHash, 0, true}, "Need to update"},
        {{0, kFileDiffers, 0, false}, "Need to download"},
        {{0, kFileDownloading, 0, false}, "Downloading file"},
        {{0, kFileProgress, 37, false}, "37 %"},
        {{0, kFileUpdated, 0, false}, "Updated"},
        {{0, kFileDownloaded, 0, false}, "Downloaded"},
        {{0, kFileUpdating, 0, false}, "Updating"},
        {{0, kFileDownloadFailed, 0, false}, "Failed"},
        {{0, 3, 0, true}, "Need to update"},     // a code the table does not list
        {{0, 42, 0, false}, "Need to download"}, // likewise
    };
    std::vector<std::string> shown;
    std::string afterMissingRow;

    Run([&](DownloadWindow& window, const DownloadThreadParams&, const std::string&) {
        // The first list's download reports on a row that does not exist yet.
        window.SetFileStatus({0, kFileProgress, 50, false});
        window.AddFilesText("a.txt, ,0123456789abcdef0123456789abcdef");
        for (const Case& c : cases) {
            window.SetFileStatus(c.update);
            shown.push_back(OnDialog([this] { return Cell(0, kColumnStatus); }));
        }
        window.SetFileStatus({1, kFileUpdated, 0, false});
        afterMissingRow = OnDialog([this] { return Cell(0, kColumnStatus); });
        FailAndClose(window);
    });

    ASSERT_EQ(shown.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(shown[i], cases[i].text) << "status " << cases[i].update.status;
    }
    EXPECT_EQ(afterMissingRow, "Need to download");
    EXPECT_EQ(FileList()->rowCount(), 1);
}

TEST_F(DownloadDialogTest, TheFirstLogTextStandsAloneAndLaterOnesStartOnANewLine)
{
    Run([&](DownloadWindow& window, const DownloadThreadParams&, const std::string&) {
        window.AppendLog("Downloading file list");
        EXPECT_EQ(OnDialog([this] { return Log(); }), "Downloading file list");
        window.AppendLog("Parsing file list");
        window.PassFailed("Could not parse file list");
        PostClick("okButton");
    });

    EXPECT_EQ(Log(), "Downloading file list\nParsing file list\nCould not parse file list");
}

TEST_F(DownloadDialogTest, ASuccessfulUpdateEndsByItselfWithZero)
{
    std::pair<bool, bool> whileWriting;
    std::pair<bool, bool> afterPass;

    const int result = Run([&](DownloadWindow& window, const DownloadThreadParams&, const std::string&) {
        window.WritingPlug("Updating USB plug");
        whileWriting = ButtonStates();
        window.AppendLog("Updating USB plug");
        window.PassComplete("Update complete");
        afterPass = ButtonStates();
        window.AppendLog("Update complete");
        window.Finished(0);
    });

    EXPECT_EQ(result, 0);
    EXPECT_EQ(whileWriting, std::pair(false, false));
    EXPECT_EQ(afterPass, std::pair(true, false));
    EXPECT_EQ(Log(), "Updating USB plug\nUpdate complete");
}

class CancelDuringDownloads : public DownloadDialogTest, public ::testing::WithParamInterface<bool> {};

// The worker stops on the flag and reports it; OK then ends the dialog with IDOK when the worker
// cleared the flag, with IDCANCEL when it is still set.
TEST_P(CancelDuringDownloads, OkEndsByTheFlag)
{
    const bool workerClearsFlag = GetParam();
    std::pair<bool, bool> afterCancel;
    std::pair<bool, bool> afterStop;

    const int result = Run([&](DownloadWindow& window, const DownloadThreadParams& params, const std::string&) {
        window.AddFilesText("a.txt, ,0123456789abcdef0123456789abcdef");
        window.SetFileStatus({0, kFileDownloading, 0, false});
        Click("cancelButton");
        afterCancel = ButtonStates();
        EXPECT_EQ(*params.cancelFlag, 1);
        if (workerClearsFlag) *params.cancelFlag = 0;
        window.PassFailed("Download cancelled");
        afterStop = ButtonStates();
        PostClick("okButton");
    });

    EXPECT_EQ(afterCancel, std::pair(false, false));
    EXPECT_EQ(afterStop, std::pair(true, false));
    EXPECT_EQ(result, workerClearsFlag ? IDOK : IDCANCEL);
    EXPECT_EQ(Log(), "Download cancelled");
}

INSTANTIATE_TEST_SUITE_P(Flag, CancelDuringDownloads, ::testing::Values(true, false));

TEST_F(DownloadDialogTest, CancelAfterAFailureEndsWithCancel)
{
    const int result = Run([&](DownloadWindow& window, const DownloadThreadParams&, const std::string&) {
        window.PassFailed("File download failed");
        PostClick("cancelButton");
        PostClick("okButton");
    });

    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(cancel_, 1);
}

// Escape and the close box do what Cancel does while Cancel can be pressed, and nothing once it
// is disabled (Cancel pressed, the plug being written, the update complete). Neither closes the
// dialog.
TEST_F(DownloadDialogTest, EscapeAndTheCloseBoxCancelOnlyWhileCancelIsEnabled)
{
    struct State {
        const char* name;
        std::function<void(DownloadWindow& window)> reach;
        bool cancels;
    };
    const State states[] = {
        {"downloading", [](DownloadWindow&) {}, true},
        {"after a failure", [](DownloadWindow& w) { w.PassFailed("File download failed"); }, true},
        {"after Cancel", [this](DownloadWindow&) { Click("cancelButton"); }, true},
        {"writing the plug", [](DownloadWindow& w) { w.WritingPlug("Updating USB plug"); }, false},
        {"update complete", [](DownloadWindow& w) { w.PassComplete("Update complete"); }, false},
    };
    const std::pair<const char*, std::function<void(QDialog&)>> ways[] = {
        {"Escape key",
         [](QDialog& dialog) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&dialog, &escape);
         }},
        {"close box", [](QDialog& dialog) { dialog.close(); }},
    };
    for (const auto& [way, press] : ways) {
        for (const State& state : states) {
            SCOPED_TRACE(std::string(way) + " " + state.name);
            cancel_ = 0;
            dialog_ = std::make_unique<CDownloadManager>(product_, plugFiles_, cancel_);
            std::pair<bool, bool> before;
            std::pair<bool, bool> after;
            bool open = false;
            int flag = -1;

            const int result = Run([&](DownloadWindow& window, const DownloadThreadParams& params, const std::string&) {
                state.reach(window);
                before = ButtonStates();
                open = OnDialog([&] {
                    press(*dialog_);
                    return dialog_->isVisible();
                });
                after = ButtonStates();
                flag = *params.cancelFlag;
                window.Finished(0);
            });

            EXPECT_TRUE(open);
            EXPECT_EQ(flag, state.cancels ? 1 : 0);
            // Cancel is disabled by a cancel, and no other button changes.
            EXPECT_EQ(after, std::pair(before.first, false));
            EXPECT_EQ(result, 0);
        }
    }
}

// OK after a pass that is not the last: the dialog takes OK's result but stays until the worker
// has ended, and the worker's reports still get through meanwhile.
TEST_F(DownloadDialogTest, OkWhileTheWorkerRunsWaitsForIt)
{
    bool openWhileWorkerRuns = false;

    const int result = Run([&](DownloadWindow& window, const DownloadThreadParams&, const std::string&) {
        window.PassComplete("Update complete");
        window.AppendLog("Update complete");
        // The click and a call that the worker waits for are both queued before the dialog takes
        // either: the call must still be handled after OK.
        std::promise<bool> handledAfterOk;
        OnDialog([&] {
            PostClick("okButton");
            QMetaObject::invokeMethod(
                dialog_.get(), [&] { handledAfterOk.set_value(dialog_->isVisible()); }, Qt::QueuedConnection);
        });
        openWhileWorkerRuns = handledAfterOk.get_future().get();
        window.AppendLog("Downloading file list");
        window.PassComplete("Update complete");
        window.Finished(0);
    });

    EXPECT_TRUE(openWhileWorkerRuns);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Log(), "Update complete\nDownloading file list");
    EXPECT_EQ(g_downloadWorker, nullptr);
}

class UnstartableDialog : public CDownloadManager {
public:
    using CDownloadManager::CDownloadManager;

protected:
    bool StartWorker(std::function<void()>) override { return false; }
};

TEST_F(DownloadDialogTest, AWorkerThatCannotStartLeavesAClosableDialog)
{
    UnstartableDialog dialog(product_, plugFiles_, cancel_);
    bool okEnabled = false;
    QMetaObject::invokeMethod(
        &dialog,
        [&] {
            auto* ok = dialog.findChild<QPushButton*>("okButton");
            okEnabled = ok->isEnabled();
            ok->click();
        },
        Qt::QueuedConnection);

    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(okEnabled);
    EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("log")->toPlainText().toStdString(), "Download could not be started");
    EXPECT_EQ(g_downloadWorker, nullptr);
    EXPECT_THAT(ReadFile(dir_.path() / "err.log"), HasSubstr("Could not start the download thread"));
}

} // namespace
