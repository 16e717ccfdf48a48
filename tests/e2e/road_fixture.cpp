/*
 * Builds and drives the end-to-end fixture. The constructor points the XDG folders and the working
 * directory into a temporary tree, prepares the plug, and registers its USB storage, disk and
 * partition in the umockdev testbed. OpenWindow writes the maker's settings, creates the main
 * window with zeroed pauses and recording hooks, and attaches a Walk whose dialog handler is
 * ActLikeAUser. WalkTo and the two road helpers run that walk until a predicate over the window's
 * labels, product table and task state holds. The readers (Text, ProductRows, MessageBoxTexts)
 * feed both those predicates and the tests' expectations.
 */
#include "road_fixture.h"

#include "../app/main_window_fixture.h"

#include "app/app_settings.h"
#include "app/select_product.h"
#include "app/window_state.h"
#include "plug/plug_recognition.h"
#include "download_dialog/download_manager.h"

#include <sys/sysmacros.h>

#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <cstdlib>
#include <iostream>

namespace fs = std::filesystem;

namespace {

// The plug's disk: a number that no machine gives a disk of its own (a local, experimental major);
// a folder plug's partition follows it.
const dev_t kPlugDisk = makedev(240, 16);

// A folder of the user's own, as XDG wants its runtime folder.
fs::path MadeFolder(const fs::path& folder)
{
    // Creates the whole chain without complaint when it already exists, then limits it to its
    // owner, since an XDG runtime folder must be private.
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    return folder;
}

} // namespace

// Members are built in declaration order, so each ScopedEnv points its variable into dir_ before
// cwd_, maker_ and plug_ are made, and the testbed comes after the plug as the header requires.
RoadTest::RoadTest()
    : runtimeDir_("XDG_RUNTIME_DIR", MadeFolder(dir_.path() / "runtime").c_str()),
      configHome_("XDG_CONFIG_HOME", MadeFolder(dir_.path() / "config").c_str()),
      cacheHome_("XDG_CACHE_HOME", MadeFolder(dir_.path() / "cache").c_str()), cwd_(MadeFolder(dir_.path() / "cwd")),
      plug_(dir_.path() / "plug")
{
    // Only a note for the log; the test goes on with a folder plug, and only an unavailable plug
    // makes SetUp skip.
    if (!plug_.onImage()) {
        std::cout << "[   NOTE   ] The plug is no loop-mounted image and the test hands its arrival and removal to "
                     "the window ("
                  << plug_.whyFolder() << ")\n";
    }
    // The accepted ids are kept as bitwise complements; inverting the first entry's gives the
    // vendor and product id that the fake USB storage device carries.
    const uint16_t vid = static_cast<uint16_t>(~g_acceptedPlugIds[0].vendorComplement);
    const uint16_t pid = static_cast<uint16_t>(~g_acceptedPlugIds[0].productComplement);
    // The disk hangs off the storage device at bus path "1-4" with kPlugDisk as its number; the
    // partition takes its number from the plug, so testbed and plug agree on which partition holds
    // the volume.
    const std::string disk = testbed_.AddDisk(testbed_.AddUsbStorage("1-4", vid, pid, kSerial), "sdb", kPlugDisk);
    testbed_.AddPartition(disk, "sdb1", plug_.partitionNumber());
}

void RoadTest::SetUp()
{
    // The constructor has already built everything by now, so the destructor still runs after a
    // skip.
    if (!plug_.unavailable().empty()) GTEST_SKIP() << plug_.unavailable();
}

// The walk holds the window, so it goes first; the shared window state is reset once the window is
// gone, leaving the next test a clean start.
RoadTest::~RoadTest()
{
    // The product's trace log tells where a failed walk went astray.
    if (HasFailure() && fs::exists(dir_.path() / "cwd" / "err.log")) {
        std::cout << "err.log:\n" << ReadFile(dir_.path() / "cwd" / "err.log");
    }
    walk_.reset();
    window_.reset();
    ResetWindowState();
}

void RoadTest::OpenWindow()
{
    // Written below the folder that configHome_ put in XDG_CONFIG_HOME, before the settings are
    // loaded further down.
    WriteFile(dir_.path() / "config" / "Kestrovane" / "settings.ini", maker_.SettingsIni());
    TestApplication();
    // Reset before the load, so state from an earlier test cannot leak into this window.
    ResetWindowState();
    g_appSettings = LoadAppSettings(SettingsFilePath());
    window_ = std::make_unique<CAutoCheck>();
    // Boxes are only recorded, never shown, so no modal loop stops the walk; a test may replace
    // this hook with a real box.
    window_->SetMessageBox([this](QWidget*, const MessageBoxRequest& request) { boxes_.push_back(request); });
    window_->SetUrlOpener([](const QUrl&) { return true; });
    // All product pauses are cut to zero and the ticker to one millisecond, and the download
    // dialog's pause and retry wait return at once, so a walk needs no real waiting.
    window_->SetFinalStatusPause(std::chrono::milliseconds(0));
    window_->SetArrivalPause(std::chrono::milliseconds(0));
    window_->SetTickerPeriod(std::chrono::milliseconds(1));
    window_->SetSerialPause(std::chrono::milliseconds(0));
    window_->SetDownloadDialogHook([](CDownloadManager& dialog) {
        dialog.Settings().pause = [](std::chrono::milliseconds) {};
        dialog.Settings().download.wait = [](std::chrono::seconds) {};
    });
    // Only a folder plug hands out a device side; otherwise the window is left as it is.
    if (DeviceSide* devices = plug_.folderDevices()) window_->SetDeviceSide(*devices);
    plug_.NotifyWindow(window_.get());
    // The walk and its hooks exist before OnInitDialog, so dialogs opened during start-up already
    // reach ActLikeAUser.
    walk_ = std::make_unique<Walk>(window_.get());
    walk_->OnDialog([this](QDialog& dialog) { ActLikeAUser(dialog); });
    walk_->OnDialogClosing([this](QDialog& dialog) {
        if (screenshots_ && qobject_cast<CDownloadManager*>(&dialog) != nullptr) Screenshot(dialog, "download-dialog");
    });
    window_->OnInitDialog();
    window_->show();
}

::testing::AssertionResult RoadTest::WalkTo(const std::string& what, const std::function<bool()>& reached)
{
    // Names the goal to the watchdog, for a window stuck where the walk's own bound cannot end it.
    watchdog_.At(what);
    if (walk_->Until(reached)) return ::testing::AssertionSuccess();
    std::string rows;
    for (const auto& row : ProductRows()) rows += "  " + row[0] + " | " + row[1] + " | " + row[2] + "\n";
    return ::testing::AssertionFailure() << "the walk never reached " << what << "\nheading: " << Text("heading")
                                         << "\nstatus: " << Text("statusText") << "\nsummary: " << Text("summary")
                                         << "\nproducts:\n"
                                         << rows << "requests:\n"
                                         << maker_.ReceivedPaths();
}

void RoadTest::Load(const std::map<std::string, std::string>& files)
{
    for (const auto& [path, content] : files) plug_.Put(path, content);
}

::testing::AssertionResult RoadTest::InsertAndWalkToTheEnd()
{
    OpenWindow();
    // Each stage returns its own failure, so the message names the point at which the road
    // stopped.
    if (auto waiting = WalkTo("the waiting window", [&] { return Waiting(); }); !waiting) return waiting;
    if (screenshots_) Screenshot(window(), "main-window");
    // A failed mount ends the road here instead of waiting out the walk's bound.
    if (!plug_.Insert()) return ::testing::AssertionFailure() << "the plug's volume could not be mounted";
    return WalkTo("the end of the task", [&] { return Finished(); });
}

::testing::AssertionResult RoadTest::PullAndWalkToWaiting()
{
    if (!plug_.Pull()) return ::testing::AssertionFailure() << "the plug's volume could not be unmounted";
    // Waiting alone would not show the reset; the product list must be empty again as well.
    return WalkTo("the waiting window after the removal", [&] { return Waiting() && ProductRows().empty(); });
}

bool RoadTest::ReportSent() const
{
    // A substring of all request paths received, so a report for any serial or product list
    // counts.
    return maker_.ReceivedPaths().find("/api/LogPlugUpdated/") != std::string::npos;
}

std::string RoadTest::Text(const char* labelName) const
{
    const QLabel* label = window_->findChild<QLabel*>(labelName);
    // A missing label reads as empty, so predicates simply fail instead of dereferencing null.
    return label != nullptr ? label->text().toStdString() : std::string();
}

bool RoadTest::Waiting() const
{
    // The status is matched by prefix only, since the waiting text grows animated dots after it.
    return Text("heading") == "Insert Valtreck USB device to update" &&
           Text("statusText").starts_with("Waiting for Valtreck Plug") && !window_->TaskState().Parts().task;
}

bool RoadTest::Finished() const
{
    // The task must be over too, so the heading alone is not taken while the worker still runs.
    return !window_->TaskState().Parts().task && Text("heading") == kFinishedHeading;
}

void RoadTest::ActLikeAUser(QDialog& dialog)
{
    // Every button whose text equals productToChoose_ is checked; with nothing to choose the
    // dialog is refused, otherwise OK is pressed even if no button matched.
    if (auto* select = qobject_cast<CSelectProduct*>(&dialog)) {
        for (QRadioButton* button : select->productButtons()) {
            if (!productToChoose_.empty() && button->text().toStdString() == productToChoose_) button->setChecked(true);
        }
        if (productToChoose_.empty()) {
            select->reject();
        } else {
            select->OnBnClickedOk();
        }
    } else if (auto* download = qobject_cast<CDownloadManager*>(&dialog)) {
        // busyShots_ counts download dialogs, so only the first one photographs the busy main
        // window.
        if (screenshots_ && busyShots_++ == 0) Screenshot(*window_, "main-window-busy");
        // After a failed pass the dialog shows its log, with OK on and Cancel as it was, until the
        // user closes it; a complete pass turns Cancel off while the dialog ends itself.
        auto* ok = download->findChild<QPushButton*>("okButton");
        auto* cancel = download->findChild<QPushButton*>("cancelButton");
        // Both buttons on marks the failure log; a dialog with Cancel off is ending itself and is
        // left alone.
        if (ok != nullptr && cancel != nullptr && ok->isEnabled() && cancel->isEnabled()) ok->click();
    }
}

std::vector<std::string> RoadTest::DownloadDialogProducts() const
{
    std::vector<std::string> products;
    // One entry per shown download dialog: its first label, or an empty string when it had none.
    for (const std::vector<std::string>& labels : walk_->ShownLabels("CDownloadManager")) {
        products.push_back(labels.empty() ? std::string() : labels.front());
    }
    return products;
}

std::vector<std::vector<std::string>> RoadTest::ProductRows() const
{
    std::vector<std::vector<std::string>> rows;
    const QTableWidget* list = window_->findChild<QTableWidget*>("productList");
    // A missing table yields no rows; empty cells read as empty strings, keeping each row three
    // texts long.
    for (int row = 0; list != nullptr && row < list->rowCount(); ++row) {
        std::vector<std::string> texts;
        for (const int column : {kColumnProduct, kColumnVersion, kColumnUpdate}) {
            const QTableWidgetItem* item = list->item(row, column);
            texts.push_back(item != nullptr ? item->text().toStdString() : std::string());
        }
        rows.push_back(texts);
    }
    return rows;
}

std::vector<std::string> RoadTest::MessageBoxTexts() const
{
    std::vector<std::string> texts;
    for (const MessageBoxRequest& box : boxes_) texts.push_back(box.text.toStdString());
    return texts;
}

void RoadTest::Screenshot(QWidget& widget, const std::string& name)
{
    const char* folder = std::getenv("KESTROVANE_SCREENSHOTS");
    // Unset or empty turns screenshots off, so tests may set screenshots_ freely.
    if (folder == nullptr || *folder == '\0') return;
    // mkpath also makes missing parents; grab renders the widget into a pixmap, saved as PNG by
    // the file's extension.
    QDir().mkpath(folder);
    widget.grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}
