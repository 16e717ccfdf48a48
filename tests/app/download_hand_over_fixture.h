#pragma once

#include "main_window_fixture.h"

#include "app/app_settings.h"
#include "app/plug_task.h"
#include "app/window_state.h"
#include "plug/product_record.h"
#include "service/service_credentials.h"
#include "download_dialog/download_manager.h"

#include "support/download_area.h"
#include "support/fake_update_service.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

inline const ListedFile kWindowsProgram{"TarnVexWindows.exe", " ", "tarn-vex windows 2"};
inline const ListedFile kWindowsDriver{"drv.sys", "Drivers\\x64", "driver 2"};
inline const ListedFile kVastrelProgram{"VastrelWindows.exe", " ", "vastrel 3.1"};

// A plug with products whose updates the download area of a fake update service holds, and a
// main window whose plug task hands the downloads over. Each download dialog runs without
// pauses and is recorded with its result.
class DownloadHandOverTest : public MainWindowTest {
protected:
    DownloadHandOverTest() : cache_("XDG_CACHE_HOME", (dir_.path() / "cache").c_str())
    {
        std::filesystem::create_directories(dir_.path() / "cache");
        std::filesystem::create_directories(plug());
        WriteFile(plug() / "TarnVexWindows.exe", "tarn-vex windows 1");

        ServiceSettings settings = service_.Settings();
        settings.user = "tester";
        settings.password = "secret";
        g_appSettings.service = settings;
        CopyServiceCredentials(settings);
        service_.Answer(kReportPath, Envelope("null"));

        window().SetDownloadDialogHook([this](CDownloadManager& dialog) {
            dialog.Settings().pause = [](std::chrono::milliseconds) {};
            dialog.Settings().download.wait = [](std::chrono::seconds) {};
            QObject::connect(&dialog, &QDialog::finished, [this, &dialog](int result) {
                dialogs_.emplace_back(dialog.findChild<QLabel*>("productName")->text().toStdString(), result);
            });
            current_ = &dialog;
            if (onDialog_) onDialog_(dialog);
        });
    }

    std::filesystem::path plug() const { return dir_.path() / "plug"; }

    // A product of the plug with an update to `allowed`, whose file list lies at `location`.
    void AddProduct(const std::string& id, const std::string& name, const std::string& installed,
                    const std::string& allowed, const std::string& location, bool updateAvailable = true)
    {
        ProductRecord record;
        record.exeFound = true;
        record.productId = id;
        record.displayName = name;
        record.installedVersion = installed;
        record.AllowedVersion = allowed;
        record.UpdateAvailable = updateAvailable ? 1 : 0;
        record.serial = "SER-1";
        record.plugRoot = plug().string() + "/";
        record.FilePath = service_.server.url() + location;
        record.FileName = "FileList.txt";
        g_productList.push_back(record);
        Send(WM_PRODUCT_LIST, kListAddOffered, &g_productList.back());
    }

    void ServeBothProducts()
    {
        ServeFileList(service_.server, "/area/tvw", {kWindowsProgram, kWindowsDriver});
        ServeFileList(service_.server, "/area/vw", {kVastrelProgram});
    }

    // The plug arrives and the window starts its task, whose worker runs `worker`; without one,
    // the worker waits as the real one does in its hand-over while the window runs the downloads,
    // until EndWorker.
    void TakePlug(std::function<void()> worker = {})
    {
        if (worker) {
            window().SetPlugTask([worker = std::move(worker)](PlugTaskParams) { worker(); });
        } else {
            HoldPlugTasks();
        }
        ArriveVolume(plug().string());
    }

    void PullPlug()
    {
        const std::string mountPoint = plug().string();
        window().OnDeviceChange(VolumeEvent::kRemoval, &mountPoint);
    }

    void HandOver()
    {
        const UpdateResult workerResult{0, "Plug checked"};
        Send(WM_DOWNLOAD_UPDATES, 0, DownloadHandOver{&workerResult, &g_plugRemoved});
    }

    // Once the log shows `text`, presses OK as the user does, after Cancel when `cancelFirst`.
    static void CloseOnLogText(CDownloadManager& dialog, const QString& text, bool cancelFirst = false)
    {
        auto* log = dialog.findChild<QPlainTextEdit*>("log");
        auto* ok = dialog.findChild<QPushButton*>("okButton");
        auto* cancel = dialog.findChild<QPushButton*>("cancelButton");
        QObject::connect(log, &QPlainTextEdit::textChanged, ok, [=] {
            if (log->toPlainText().endsWith(text)) {
                // Queued: OK is enabled right after the text is shown.
                QMetaObject::invokeMethod(ok, [=] {
                    if (cancelFirst) cancel->click();
                    ok->click();
                }, Qt::QueuedConnection);
            }
        });
    }

    std::vector<std::string> ReportTargets() const
    {
        std::vector<std::string> targets;
        for (const HttpsServer::ReceivedRequest& request : service_.server.requests()) {
            if (request.path.rfind("/api/LogPlugUpdated/", 0) == 0) targets.push_back(request.target);
        }
        return targets;
    }

    std::string Cell(const std::string& productId, ProductColumn column) const
    {
        return window_->RowText(window_->FindProductRow(productId), column);
    }

    static constexpr const char* kReportPath = "/api/LogPlugUpdated/SER-1/512,2.0.0.1,2048,3.1.0.0/--/";

    ScopedEnv cache_;
    FakeUpdateService service_;
    std::vector<std::pair<std::string, int>> dialogs_; // product name shown, dialog result
    CDownloadManager* current_ = nullptr;              // the dialog that runs now
    std::function<void(CDownloadManager&)> onDialog_;
};
