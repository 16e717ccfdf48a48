#pragma once

#include "maker_service.h"
#include "test_plug.h"
#include "walk.h"

#include "../app/stuck_watchdog.h"
#include "app/auto_check.h"
#include "support/pe_writer.h"
#include "support/temp_dir.h"
#include "support/umockdev/usb_testbed.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One plug's road from its arrival to its removal, through the real main window (offscreen) and
// everything below it: the plug on a real volume (see TestPlug) whose USB disk udev knows from a
// umockdev testbed, and the maker's update service and download area on an HTTPS server.
class RoadTest : public ::testing::Test {
protected:
    static constexpr const char* kSerial = "VT0001E2E7";
    static constexpr const char* kFinishedHeading = "Please unplug the device.";

    RoadTest();
    ~RoadTest() override;
    // Skips, saying why, where the plug that was asked for cannot be made.
    void SetUp() override;

    // Starts the main window as the application does, with a settings file that names the
    // maker's service; the product's pauses are cut to nothing.
    void OpenWindow();
    CAutoCheck& window() { return *window_; }

    // Puts `files` (content by path below the root) on the plug.
    void Load(const std::map<std::string, std::string>& files);

    // Runs the walk until `reached` holds; on failure says what was awaited and where the window
    // and the service stood.
    ::testing::AssertionResult WalkTo(const std::string& what, const std::function<bool()>& reached);
    // Opens the window, inserts the plug and walks to the task's end.
    ::testing::AssertionResult InsertAndWalkToTheEnd();
    // Pulls the plug and walks back to the waiting window, whose list is empty again.
    ::testing::AssertionResult PullAndWalkToWaiting();

    std::string Text(const char* labelName) const;
    bool Waiting() const;
    // The task has shown its summary.
    bool Finished() const;
    // The product list: per row, its product, version and update texts.
    std::vector<std::vector<std::string>> ProductRows() const;
    std::vector<std::string> MessageBoxTexts() const;
    // Whether the service heard of updated products.
    bool ReportSent() const;
    // The product each download dialog was shown for, in order.
    std::vector<std::string> DownloadDialogProducts() const;

    // The user of the walk: picks the product whose button reads `product` in the selection
    // dialog (refuses when empty) and closes a download dialog that shows a failure. With
    // `screenshots_`, pictures of the busy window and of the download dialog are taken on the way.
    void ActLikeAUser(QDialog& dialog);

    // Saves a picture of `widget` as "<name>.png" in the folder that KESTROVANE_SCREENSHOTS
    // names; does nothing when it is not set.
    static void Screenshot(QWidget& widget, const std::string& name);

    // A walk is bounded, but cannot unwind a window that waits for itself deeper down.
    StuckWatchdog watchdog_{std::chrono::seconds(90)};
    TempDir dir_;
    ScopedEnv runtimeDir_;
    ScopedEnv configHome_;
    ScopedEnv cacheHome_;
    ScopedCurrentDir cwd_;
    MakerService maker_;
    TestPlug plug_;
    // After the plug: its loop device is set up before the testbed stands in for /dev and /sys.
    UsbTestbed testbed_;
    std::vector<MessageBoxRequest> boxes_;
    std::string productToChoose_;
    bool screenshots_ = false;
    int busyShots_ = 0;
    std::unique_ptr<CAutoCheck> window_;
    std::unique_ptr<Walk> walk_;
};
