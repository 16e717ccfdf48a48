// The main window over interleavings of volume notices, a task's worker, its download dialogs,
// message boxes and selection dialog (each a real nested event loop), the lock and the close.
// Whatever the order, the window comes back: waiting, Close enabled, no task, one ticker, the
// next plug taken, and a close that wipes the credentials.
#include "main_window_fixture.h"
#include "stuck_watchdog.h"

#include "app/app_settings.h"
#include "app/plug_task.h"
#include "app/select_product.h"
#include "app/status_picture.h"
#include "app/window_state.h"
#include "download_dialog/download_manager.h"
#include "plug/product_record.h"
#include "service/service_credentials.h"

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <ostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kPlug = "/media/user/PLUG";
const std::string kDisk = "/media/user/DISK"; // a disk that is not a plug
constexpr auto kBound = std::chrono::seconds(20); // only guards against a hang

// What the task's worker does next. The worker keeps the real one's protocol: where it tests the
// plug-removed flag it stops on it (clears it and ends without a final status).
enum class WorkerStep {
    kSerial,           // the plug's serial, and a product with an update in the list
    kMultipleProducts, // status 12: the window shows a box
    kNoPlug,           // status 10, then the end
    kFinal,            // the flag tested, then the final status; the end
    kLateFinal,        // the final status without a test: the plug went after the last one; the end
    kStop,             // a test of the flag; the end when it is set
    kHandOver,         // status 4, the downloads handed over; the end once they return
    kSelect,           // the selection dialog, then the flag tested and the final status; the end
};

// A plug task's worker that takes its steps from the test's script and waits between them, as a
// real worker does in a long step. Shared by the tasks of a test, one after another.
class ScriptedWorker {
public:
    void Do(WorkerStep step)
    {
        const std::lock_guard lock(mutex_);
        steps_.push_back(step);
        ++issued_;
        wake_.notify_all();
    }
    // The steps given so far are done.
    bool Idle() const
    {
        const std::lock_guard lock(mutex_);
        return done_ == issued_;
    }
    // From now on a set flag ends the worker while it waits, as at its next test.
    void StopOnFlagWhileWaiting() { stopWhileWaiting_ = true; }

    void Run(const PlugTaskParams& params)
    {
        for (;;) {
            const std::optional<WorkerStep> step = Next(params);
            if (!step) return;
            const bool ends = Take(*step, params);
            {
                const std::lock_guard lock(mutex_);
                ++done_;
            }
            if (ends) return;
        }
    }

private:
    std::optional<WorkerStep> Next(const PlugTaskParams& params)
    {
        std::unique_lock lock(mutex_);
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (steps_.empty()) {
            if (stopWhileWaiting_ && *params.plugRemoved != 0) {
                *params.plugRemoved = 0;
                return std::nullopt;
            }
            if (wake_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                              std::chrono::milliseconds(5))) ==
                    std::cv_status::timeout &&
                std::chrono::steady_clock::now() >= deadline) {
                return std::nullopt;
            }
        }
        const WorkerStep step = steps_.front();
        steps_.pop_front();
        return step;
    }

    // Whether the worker ends after `step`.
    bool Take(WorkerStep step, const PlugTaskParams& params)
    {
        MainWindowTarget& window = *params.window;
        std::atomic<int>& removed = *params.plugRemoved;
        auto stopsOnFlag = [&removed] { return removed.exchange(0) != 0; };
        switch (step) {
        case WorkerStep::kSerial: {
            ProductRecord record;
            record.productId = "512";
            record.displayName = "Tarn-Vex Windows";
            record.installedVersion = "1.0.0.0";
            record.AllowedVersion = "2.0.0.0";
            record.UpdateAvailable = 1;
            record.serial = serial_;
            params.productList->push_back(record);
            window.Send(WM_PLUG_STATUS, kStatusAnalysing, &serial_);
            window.Send(WM_PRODUCT_LIST, kListAddOffered, &params.productList->back());
            return false;
        }
        case WorkerStep::kMultipleProducts:
            window.Send(WM_PLUG_STATUS, kStatusMultipleProducts, &product_);
            return false;
        case WorkerStep::kNoPlug:
            window.Send(WM_PLUG_STATUS, kStatusNoPlug);
            return true;
        case WorkerStep::kFinal:
            if (!stopsOnFlag()) window.Send(WM_PLUG_STATUS, kStatusFinal, &result_);
            return true;
        case WorkerStep::kLateFinal:
            window.Send(WM_PLUG_STATUS, kStatusFinal, &result_);
            return true;
        case WorkerStep::kStop:
            return stopsOnFlag();
        case WorkerStep::kHandOver:
            window.Send(WM_PLUG_STATUS, kStatusDownloading);
            window.Send(WM_DOWNLOAD_UPDATES, 0, DownloadHandOver{&result_, params.plugRemoved});
            return true;
        case WorkerStep::kSelect: {
            const std::optional<ProductChoice> chosen =
                params.selectProduct({{512, 0, 0, "1.0.0.0"}, {2048, 0, 0, "3.0"}}, 1);
            if (stopsOnFlag()) return true;
            const UpdateResult refused{-3, "Product not selected. Update failed."};
            window.Send(WM_PLUG_STATUS, kStatusFinal, chosen ? &result_ : &refused);
            return true;
        }
        }
        return true;
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<WorkerStep> steps_;
    int issued_ = 0;
    int done_ = 0;
    std::atomic<bool> stopWhileWaiting_{false};
    const std::string serial_ = "SER-1";
    const std::string product_ = "Tarn-Vex";
    const UpdateResult result_{0, "Plug checked"};
};

// How the worker of a download dialog ends.
enum class DownloadEnd {
    kSucceeds,   // the plug written, the dialog ends itself
    kFails,      // a failed pass; the user closes the dialog with OK
    kStopsOnFlag // it waits for the flag (Cancel, a removal, the lock), clears it and reports the stop
};

// One step of a script: it runs once `ready` holds, in whichever event loop is current.
struct Step {
    std::string what;
    std::function<bool()> ready;
    std::function<void()> act;
};

class WindowInterleavingsTest;

// One interleaving: how its download dialogs end, whether it locks the window, and its script.
struct Interleaving {
    const char* name;
    DownloadEnd downloadEnd;
    bool locked;
    std::vector<Step> (*script)(WindowInterleavingsTest& t);
};

void PrintTo(const Interleaving& interleaving, std::ostream* out)
{
    *out << interleaving.name;
}

class WindowInterleavingsTest : public MainWindowTest, public ::testing::WithParamInterface<Interleaving> {
public:
    WindowInterleavingsTest()
    {
        g_appSettings.service.user = "account-name";
        g_appSettings.service.password = "a password of some length";
        CopyServiceCredentials(g_appSettings.service);
        window().SetDeviceSide(devices_);
        window().SetArrivalPause(std::chrono::milliseconds(0));
        window().SetTickerPeriod(std::chrono::milliseconds(1));
        window().SetPlugTask([this](PlugTaskParams params) { worker_.Run(params); });
        // Boxes are modal, with event loops of their own, until the script has run.
        window().SetMessageBox([this](QWidget* owner, const MessageBoxRequest& request) {
            boxes_.push_back(request);
            if (!nestedBoxes_) return;
            QMessageBox box(request.icon, request.caption, request.text, QMessageBox::Ok, owner);
            box.exec();
        });
        window().SetDownloadDialogHook([this](CDownloadManager& dialog) {
            dialog.SetWorker([this](const DownloadThreadParams& params, const std::string&) { RunDownload(params); });
        });
        window().show();
    }
    ~WindowInterleavingsTest() override
    {
        worker_.StopOnFlagWhileWaiting();
        window_.reset();
    }

    // The steps of the scripts.
    Step Arrive(const std::string& mountPoint)
    {
        return {"the arrival of " + mountPoint, [] { return true; },
                [this, mountPoint] { devices_.Fire(VolumeEvent::kArrival, mountPoint); }};
    }
    Step Remove(const std::string& mountPoint)
    {
        return {"the removal of " + mountPoint, [] { return true; },
                [this, mountPoint] { devices_.Fire(VolumeEvent::kRemoval, mountPoint); }};
    }
    Step Worker(WorkerStep step)
    {
        return {"the worker's step " + std::to_string(static_cast<int>(step)),
                [this] { return window_->TaskState().Parts().worker && worker_.Idle(); },
                [this, step] { worker_.Do(step); }};
    }
    // The worker has done its steps and ended.
    Step WorkerEnded()
    {
        return {"the worker's end", [this] { return worker_.Idle() && !window_->TaskState().Parts().worker; }, [] {}};
    }
    Step Lock()
    {
        return {"the lock", [] { return true; }, [this] {
                    const std::string version = "2.0.0.1";
                    const std::string address = "https://example.com/k.tar.gz";
                    Send(WM_NEW_VERSION, 0, NewVersionTexts{&version, &address});
                    Send(WM_NEW_VERSION_REQUIRED, 0, NewVersionTexts{&version, &address});
                }};
    }
    static Step WhileBoxOpen(const QString& text, Step inner)
    {
        return {inner.what + " while the box \"" + text.toStdString() + "\" is open",
                [text, ready = inner.ready] { return OpenBox(text) != nullptr && ready(); }, inner.act};
    }
    static Step CloseBox(const QString& text)
    {
        return {"the box \"" + text.toStdString() + "\" closed", [text] { return OpenBox(text) != nullptr; },
                [text] { OpenBox(text)->accept(); }};
    }
    static Step WhileDownloadOpen(Step inner)
    {
        return {inner.what + " while a download dialog is open",
                [ready = inner.ready] { return OpenDialog<CDownloadManager>() != nullptr && ready(); }, inner.act};
    }
    // Presses a button of the download dialog once it is enabled.
    static Step PressInDownload(const char* button)
    {
        auto find = [button]() -> QPushButton* {
            CDownloadManager* dialog = OpenDialog<CDownloadManager>();
            QPushButton* found = dialog != nullptr ? dialog->findChild<QPushButton*>(button) : nullptr;
            return found != nullptr && found->isEnabled() ? found : nullptr;
        };
        return {std::string(button) + " pressed in the download dialog", [find] { return find() != nullptr; },
                [find] { find()->click(); }};
    }
    static Step WhileSelectionOpen(Step inner)
    {
        return {inner.what + " while the selection dialog is open",
                [ready = inner.ready] { return OpenDialog<CSelectProduct>() != nullptr && ready(); }, inner.act};
    }
    static Step CancelSelection()
    {
        return {"the selection dialog cancelled", [] { return OpenDialog<CSelectProduct>() != nullptr; },
                [] { OpenDialog<CSelectProduct>()->reject(); }};
    }

protected:
    void RunDownload(const DownloadThreadParams& params)
    {
        DownloadWindow& dialog = *params.window;
        switch (GetParam().downloadEnd) {
        case DownloadEnd::kSucceeds:
            dialog.WritingPlug("Updating USB plug");
            dialog.PassComplete("Update complete");
            dialog.Finished(0);
            return;
        case DownloadEnd::kFails:
            dialog.PassFailed("File download failed");
            return;
        case DownloadEnd::kStopsOnFlag: {
            const auto deadline = std::chrono::steady_clock::now() + kBound;
            while (*params.cancelFlag == 0 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            *params.cancelFlag = 0;
            dialog.PassFailed("Download cancelled");
            return;
        }
        }
    }

    template <typename Dialog>
    static Dialog* OpenDialog()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<Dialog*>(widget); dialog != nullptr && dialog->isVisible()) return dialog;
        }
        return nullptr;
    }
    static QMessageBox* OpenBox(const QString& text)
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box != nullptr && box->isVisible() && box->text() == text) return box;
        }
        return nullptr;
    }

    // Runs the script's steps in order, each once it is ready, in whichever event loop is current.
    // A step acts from an event of its own: it may open a nested loop, in which a timer's own
    // slot would not be called again.
    ::testing::AssertionResult RunScript(const std::vector<Step>& script)
    {
        size_t next = 0;
        bool acting = false;
        QTimer turns;
        QObject::connect(&turns, &QTimer::timeout, [&] {
            if (acting || next == script.size() || !script[next].ready()) return;
            acting = true;
            watchdog_.At(script[next].what);
            QMetaObject::invokeMethod(
                &turns,
                [&, act = script[next++].act] {
                    acting = false;
                    act();
                },
                Qt::QueuedConnection);
        });
        turns.start(1);
        const bool ran = Within("the script", [&] { return next == script.size() && !acting; });
        turns.stop();
        if (!ran) return ::testing::AssertionFailure() << "the script stopped before " << script[next].what;
        return ::testing::AssertionSuccess();
    }

    // Handles the window's events until `done` holds, within the bound.
    bool Within(const std::string& what, const std::function<bool()>& done)
    {
        watchdog_.At(what);
        return HandleEventsUntil(done);
    }

    // The window has settled: no worker, no reset waiting, no dialog or box open.
    bool Settled()
    {
        return Within("the window settling", [this] {
            const TaskParts<bool> parts = window_->TaskState().Parts();
            return !parts.worker && !parts.reset && QApplication::activeModalWidget() == nullptr;
        });
    }

    // The left edge of the result circle, as the window last painted it on the screen.
    QColor StatusPictureLeftEdge()
    {
        QCoreApplication::processEvents();
        const QRect picture = StatusPictureRect(g_displayScale);
        const QImage screen = window_->screen()->grabWindow(window_->winId()).toImage();
        return screen.pixelColor(picture.x() + 3, picture.y() + 17);
    }

    StuckWatchdog watchdog_{kBound + std::chrono::seconds(25)};
    FakeDeviceSide devices_;
    ScriptedWorker worker_;
    bool nestedBoxes_ = true;
};

const QString kRefusal = "Please wait for previous task to finish";
const QString kDownloadFailed = "Download Failed";
const QString kLockBox = "Kestrovane Needs to be updated. Please download the latest version.";
const QString kMultiple = "Multiple products found. Updating Tarn-Vex.";

using W = WorkerStep;

const Interleaving kInterleavings[] = {
    {"TaskEndsThenThePlugIsPulled", DownloadEnd::kSucceeds, false,
     [](WindowInterleavingsTest& t) -> std::vector<Step> {
         return {t.Arrive(kPlug), t.Worker(W::kSerial), t.Worker(W::kFinal), t.WorkerEnded(), t.Remove(kPlug)};
     }},
    {"DisksThatAreNoPlugComeAndGo", DownloadEnd::kSucceeds, false,
     [](WindowInterleavingsTest& t) -> std::vector<Step> {
         std::vector<Step> script;
         for (int round = 0; round < 3; ++round) {
             script.insert(script.end(), {t.Arrive(kDisk), t.Worker(W::kNoPlug), t.WorkerEnded(), t.Remove(kDisk)});
         }
         return script;
     }},
    {"PulledDuringTheTask", DownloadEnd::kSucceeds, false,
     [](WindowInterleavingsTest& t) -> std::vector<Step> {
         return {t.Arrive(kPlug), t.Worker(W::kSerial), t.Remove(kPlug), t.Worker(W::kStop), t.WorkerEnded()};
     }},
    {"PulledAndInsertedAgainBeforeTheWorkerStops", DownloadEnd::kSucceeds, false,
     [](WindowInterleavingsTest& t) -> std::vector<Step> {
         return {t.Arrive(kPlug),
                 t.Worker(W::kSerial),
                 t.Remove(kPlug),
                 t.Arrive(kPlug),
                 t.WhileBoxOpen(kRefusal, t.Worker(W::kStop)),
                 t.WhileBoxOpen(kRefusal, t.WorkerEnded()),
                 t.CloseBox(kRefusal)};
     }},
    {"PulledAfterTheWorkersLastTest", DownloadEnd::kSucceeds, false,
     [](WindowInterleavingsTest& t) -> std::vector<Step> {
         return {t.Arrive(kPlug), t.Worker(W::kSerial), t.Remove(kPlug), t.Worker(W::kLateFinal), t.WorkerEnded()};
     }},
    {"DownloadSucceedsThenThePlugIsPulled", DownloadEnd::kSucceeds, false,
     [](WindowInterleavingsTest& t) -> std::vector<Step> {
         return {t.Arrive(kPlug), t.Worker(W::kSerial), t.Worker(W::kHandOver), t.WorkerEnded(), t.Remove(kPlug)};
     }},
    {"DownloadFails", DownloadEnd::kFails, false,
     [](WindowInterleavingsTest& t) -> std::vector<Step> {
         return {t.Arrive(kPlug),          t.Worker(W::kSerial),
                 t.Worker(W::kHandOver),   t.PressInDownload("okButton"),
                 t.CloseBox(kDownloadFailed), t.WorkerEnded(),
                 t.Remove(kPlug)};
     }},
    {"DownloadCancelledAndThePlugPulledWhileTheFailureBoxIsOpen", DownloadEnd::kStopsOnFlag, false,
     [](WindowInterleavingsTest& t) -> std::vector<Step> {
         return {t.Arrive(kPlug),
                 t.Worker(W::kSerial),
                 t.Worker(W::kHandOver),
                 t.PressInDownload("cancelButton"),
                 t.PressInDownload("okButton"),
                 t.WhileBoxOpen(kDownloadFailed, t.Remove(kPlug)),
                 t.CloseBox(kDownloadFailed),
                 t.WorkerEnded()};
     }},
    {"PulledDuringADownloadAndInsertedWhileTheFailureBoxIsOpen", DownloadEnd::kStopsOnFlag, false,
     [](WindowInterleavingsTest& t) -> std::vector<Step> {
         return {t.Arrive(kPlug),
                 t.Worker(W::kSerial),
                 t.Worker(W::kHandOver),
                 t.WhileDownloadOpen(t.Remove(kPlug)),
                 t.PressInDownload("okButton"),
                 t.WhileBoxOpen(kDownloadFailed, t.Arrive(kPlug)),
                 t.CloseBox(kRefusal),
                 t.CloseBox(kDownloadFailed),
                 t.WorkerEnded()};
     }},
    {"VolumesComeAndGoWhileABoxIsOpen", DownloadEnd::kSucceeds, false,
     [](WindowInterleavingsTest& t) -> std::vector<Step> {
         return {t.Arrive(kPlug),
                 t.Worker(W::kSerial),
                 t.Worker(W::kMultipleProducts),
                 t.WhileBoxOpen(kMultiple, t.Arrive(kDisk)),
                 t.WhileBoxOpen(kMultiple, t.Remove(kPlug)),
                 t.WhileBoxOpen(kMultiple, t.Arrive(kPlug)),
                 t.CloseBox(kRefusal),
                 t.CloseBox(kMultiple),
                 t.Worker(W::kStop),
                 t.WorkerEnded()};
     }},
    {"PulledAndInsertedWhileTheSelectionDialogIsOpen", DownloadEnd::kSucceeds, false,
     [](WindowInterleavingsTest& t) -> std::vector<Step> {
         return {t.Arrive(kPlug),
                 t.Worker(W::kSerial),
                 t.Worker(W::kSelect),
                 t.WhileSelectionOpen(t.Remove(kPlug)),
                 t.WhileSelectionOpen(t.Arrive(kPlug)),
                 t.CloseBox(kRefusal),
                 t.CancelSelection(),
                 t.WorkerEnded()};
     }},
    {"LockedDuringATask", DownloadEnd::kSucceeds, true,
     [](WindowInterleavingsTest& t) -> std::vector<Step> {
         return {t.Arrive(kPlug),
                 t.Worker(W::kSerial),
                 t.Lock(),
                 t.WhileBoxOpen(kLockBox, t.Worker(W::kStop)),
                 t.CloseBox(kLockBox),
                 t.WorkerEnded(),
                 t.Remove(kPlug)};
     }},
    {"LockedDuringATaskWhileThePlugStaysIn", DownloadEnd::kSucceeds, true,
     [](WindowInterleavingsTest& t) -> std::vector<Step> {
         return {t.Arrive(kPlug), t.Worker(W::kSerial), t.Lock(), t.CloseBox(kLockBox), t.Worker(W::kStop),
                 t.WorkerEnded()};
     }},
    {"LockedDuringADownload", DownloadEnd::kStopsOnFlag, true,
     [](WindowInterleavingsTest& t) -> std::vector<Step> {
         return {t.Arrive(kPlug),
                 t.Worker(W::kSerial),
                 t.Worker(W::kHandOver),
                 t.WhileDownloadOpen(t.Lock()),
                 t.CloseBox(kLockBox),
                 t.PressInDownload("okButton"),
                 t.CloseBox(kDownloadFailed),
                 t.WorkerEnded(),
                 t.Remove(kPlug)};
     }},
    {"LockedThenPulledDuringTheTask", DownloadEnd::kSucceeds, true,
     [](WindowInterleavingsTest& t) -> std::vector<Step> {
         return {t.Arrive(kPlug), t.Worker(W::kSerial), t.Lock(),         t.CloseBox(kLockBox),
                 t.Remove(kPlug), t.Worker(W::kStop),   t.WorkerEnded()};
     }},
};

TEST_P(WindowInterleavingsTest, TheWindowComesBack)
{
    ASSERT_TRUE(RunScript(GetParam().script(*this)));
    ASSERT_TRUE(Settled());
    nestedBoxes_ = false;
    const bool locked = GetParam().locked;

    EXPECT_FALSE(TaskRunning());
    EXPECT_TRUE(window().findChild<QPushButton*>("closeButton")->isEnabled());
    if (locked) {
        EXPECT_EQ(Text("heading"), "Download new version of Kestrovane.");
        EXPECT_EQ(Text("statusText"), "");
        EXPECT_TRUE(Within("no ticker", [this] { return window().RunningTickers() == 0; }));
    } else {
        EXPECT_TRUE(PlugMountPoint().empty());
        EXPECT_EQ(Text("heading"), "Insert Valtreck USB device to update");
        EXPECT_TRUE(Text("statusText").starts_with("Waiting for Valtreck Plug")) << Text("statusText");
        EXPECT_EQ(g_plugRemoved, 0);
        EXPECT_EQ(ProductList()->rowCount(), 0);
        EXPECT_TRUE(g_productList.empty());
        // One ticker, and it animates the waiting text.
        EXPECT_TRUE(Within("one ticker", [this] { return window().RunningTickers() == 1; }))
            << window().RunningTickers() << " tickers";
        EXPECT_TRUE(Within("a dot", [this] { return Text("statusText").ends_with("."); }));
    }

    // The next plug is taken, its task turns the spinner and ends with the result circle. Under
    // the lock it is refused, or passed over while the last one is still in.
    watchdog_.At("the next plug");
    boxes_.clear();
    const std::string stillIn = PlugMountPoint();
    devices_.Fire(VolumeEvent::kArrival, kDisk);
    if (locked) {
        EXPECT_FALSE(TaskRunning());
        EXPECT_EQ(PlugMountPoint(), stillIn);
        ASSERT_EQ(boxes_.size(), stillIn.empty() ? 1u : 0u);
        if (!boxes_.empty()) {
            EXPECT_EQ(boxes_[0].text, kRefusal);
        }
    } else {
        EXPECT_TRUE(boxes_.empty());
        ASSERT_EQ(PlugMountPoint(), kDisk);
        const int sweep = g_spinnerSweep;
        ASSERT_TRUE(RunScript({Worker(W::kSerial)}));
        EXPECT_TRUE(Within("the spinner turning", [sweep] { return g_spinnerSweep != sweep; }));
        ASSERT_TRUE(RunScript({Worker(W::kFinal), WorkerEnded()}));
        EXPECT_EQ(Text("heading"), "Please unplug the device.");
        EXPECT_EQ(StatusPictureLeftEdge().name(), QColor(Qt::green).name());
    }

    // A close ends the window and wipes the credentials.
    watchdog_.At("the close");
    window().close();
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(g_serviceUser.Empty());
    EXPECT_TRUE(g_servicePassword.Empty());
}

INSTANTIATE_TEST_SUITE_P(Interleavings, WindowInterleavingsTest, ::testing::ValuesIn(kInterleavings),
                         [](const ::testing::TestParamInfo<Interleaving>& info) { return std::string(info.param.name); });

} // namespace
