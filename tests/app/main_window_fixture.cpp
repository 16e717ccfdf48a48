/*
 * Builds and tears down the main window used by the window tests. The constructor points
 * XDG_RUNTIME_DIR and the current directory at a fresh temporary folder, resets the process-wide
 * state, and opens a window whose message boxes, opened addresses, final-status pause and
 * new-version query are replaced by recording or immediate ones. HoldPlugTasks and EndWorker share
 * the workerReleased_ flag with the worker, and HandleEventsUntil pumps Qt events so that messages
 * from the window's threads arrive. The destructor releases any held worker before the window
 * goes.
 */
#include "main_window_fixture.h"

#include "app/app_settings.h"
#include "app/plug_task.h"
#include "app/window_state.h"
#include "plug/products.h"
#include "plug/plug_device.h"
#include "plug/product_record.h"
#include "service/service_call.h"
#include "service/service_credentials.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableWidget>

#include <chrono>
#include <thread>

// Called both before a window opens and after it is destroyed, so that no test sees globals left
// by another.
void ResetWindowState()
{
    g_busy = 0;
    g_resultColour = kResultNone;
    g_stopTicker = 0;
    g_plugRemoved = 0;
    g_selectedProductId = 0;
    g_plugRoot.clear();
    g_shownSerial.clear();
    g_headingText.clear();
    g_programVersion.clear();
    g_displayScale = 1.0;
    g_newVersionUrl.clear();
    g_productList.clear();
    g_plugDevices.clear();
    g_appSettings = AppSettings{};
    g_serviceUser.Clear();
    g_servicePassword.Clear();
    g_accessToken.Clear();
}

MainWindowTest::MainWindowTest()
    : runtimeDir_("XDG_RUNTIME_DIR", dir_.path().c_str()), cwd_(dir_.path())
{
    TestApplication();
    // The reset comes before the window is made, so that its initialisation starts from defaults.
    ResetWindowState();
    OpenWindow(std::make_unique<CAutoCheck>());
}

void MainWindowTest::OpenWindow(std::unique_ptr<CAutoCheck> window)
{
    window_ = std::move(window);
    window_->SetMessageBox([this](QWidget*, const MessageBoxRequest& request) { boxes_.push_back(request); });
    // A zero pause lets the final status take effect at once in tests.
    window_->SetFinalStatusPause(std::chrono::milliseconds(0));
    window_->SetUrlOpener([this](const QUrl& url) {
        opened_.push_back(url);
        return true;
    });
    window_->SetNewVersionQuery(
        [](const std::string&, std::string&, const std::atomic<int>&) { return int{kServiceNoConnection}; });
    // Initialisation runs last, after every hook is installed, so that it uses them.
    window_->OnInitDialog();
}

MainWindowTest::~MainWindowTest()
{
    *workerReleased_ = true;
    window_.reset();
    ResetWindowState();
}

void MainWindowTest::ArriveVolume(const std::string& mountPoint)
{
    window_->SetArrivalPause(std::chrono::milliseconds(0));
    window_->OnDeviceChange(VolumeEvent::kArrival, &mountPoint);
}

void MainWindowTest::HoldPlugTasks()
{
    // Captures the shared flag by value, so that the worker can still read it while the fixture
    // changes it; the 20-second deadline bounds the wait.
    window_->SetPlugTask([released = workerReleased_](PlugTaskParams) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!*released && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

bool MainWindowTest::EndWorker()
{
    *workerReleased_ = true;
    const bool ended = HandleEventsUntil([this] { return !window_->TaskState().Parts().worker; });
    *workerReleased_ = false;
    return ended;
}

QLabel* MainWindowTest::Label(const char* name) const
{
    return window_->findChild<QLabel*>(name);
}

QTableWidget* MainWindowTest::ProductList() const
{
    return window_->findChild<QTableWidget*>("productList");
}

std::string MainWindowTest::Text(const char* labelName) const
{
    return Label(labelName)->text().toStdString();
}

std::string MainWindowTest::LogText() const
{
    const auto log = dir_.path() / "err.log";
    // An empty string until the window has written a log.
    return std::filesystem::exists(log) ? ReadFile(log) : std::string();
}

bool MainWindowTest::HandleEventsUntil(const std::function<bool()>& done)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}
