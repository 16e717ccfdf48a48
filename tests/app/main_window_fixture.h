#pragma once

#include "app/auto_check.h"
#include "stuck_watchdog.h"
#include "support/temp_dir.h"
#include "support/test_application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QUrl>

#include <atomic>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QTableWidget;

// The device side as a test drives it: the volume notices are fired by hand.
class FakeDeviceSide : public DeviceSide {
public:
    int EnumeratePlugs(PlugDeviceList*) override { return 1; }
    void WatchVolumes(VolumeHandler handler) override { handler_ = std::move(handler); }

    void Fire(VolumeEvent event, const std::string& mountPoint) { handler_({event, mountPoint}); }
    bool watched() const { return static_cast<bool>(handler_); }

private:
    VolumeHandler handler_;
};

// A main window in a fresh state: its own lock folder and trace log folder, the shared flags,
// lists and settings reset, message boxes and opened addresses recorded instead of shown, no
// pauses, a new-version check that finds no service, initialised.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest();
    ~MainWindowTest() override;

    CAutoCheck& window() { return *window_; }
    // Puts `window` in the place of the test's window, set up and initialised as that one was.
    void OpenWindow(std::unique_ptr<CAutoCheck> window);
    QLabel* Label(const char* name) const;
    QTableWidget* ProductList() const;
    std::string Text(const char* labelName) const;
    // The trace log written so far ("err.log" of the test's folder).
    std::string LogText() const;
    // Handles the window's events (its threads' messages) until `done` holds; false when it
    // never does within a bound that only guards against a hang.
    static bool HandleEventsUntil(const std::function<bool()>& done);
    LResult Send(MainWindowMessage message, WParam wParam = 0, const MessagePayload& payload = {})
    {
        return window_->WindowProc(message, wParam, payload);
    }

    // What the window's task state says.
    bool TaskRunning() const { return window_->TaskState().Parts().task; }
    const std::string& PlugMountPoint() const { return window_->TaskState().PlugMountPoint(); }
    // A volume arrives at `mountPoint` as the device side reports one, without the arrival's
    // pause: the window takes it and starts a task whose worker runs the window's plug task.
    void ArriveVolume(const std::string& mountPoint);

    // Plug tasks whose worker only waits until EndWorker lets it end: the test sends the task's
    // messages itself meanwhile, as the worker would.
    void HoldPlugTasks();
    // Lets a held worker end, and handles the window's events until the window knows; false when
    // it never does within a bound that only guards against a hang.
    bool EndWorker();

    // Every wait of a test is bounded; this ends a test whose window waits for itself.
    StuckWatchdog stuck_{std::chrono::seconds(120)};
    TempDir dir_;
    ScopedEnv runtimeDir_;
    ScopedCurrentDir cwd_;
    std::vector<MessageBoxRequest> boxes_;
    std::vector<QUrl> opened_; // what the window handed to the desktop to open
    std::shared_ptr<std::atomic<bool>> workerReleased_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<CAutoCheck> window_;
};

// Resets every process-wide flag, text, list and setting that the main window uses.
void ResetWindowState();
