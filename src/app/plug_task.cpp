// The road of one plug task on its worker thread.
#include "app/plug_task_worker.h"

#include "app/update_answer.h"
#include "plug/trace_log.h"

#include <thread>
#include <utility>

// Runs the whole task on the calling thread; the return is 0 whatever the outcome.
int PlugUpdateThread(PlugTaskParams params)
{
    PlugTask task(std::move(params));
    task.Run();
    return 0;
}

// plugRoot_ takes a copy of g_plugRoot at construction, so the task keeps the volume it started
// for.
PlugTask::PlugTask(PlugTaskParams params) : p_(std::move(params)), plugRoot_(g_plugRoot) {}

LResult PlugTask::Send(MainWindowMessage message, WParam wParam, MessagePayload payload)
{
    return p_.window->Send(message, wParam, std::move(payload));
}

void PlugTask::StopOnFlag()
{
    LogError("USB removed flag set");
    *p_.plugRemoved = 0;
}

void PlugTask::EndWithResult()
{
    // The window resets itself after a removal; a final status would show a summary of a plug
    // that is gone.
    if (Removed()) {
        StopOnFlag();
        return;
    }
    Send(WM_PLUG_STATUS, kStatusFinal, &result_);
}

void PlugTask::EndWithResult(int32_t code, const std::string& message)
{
    result_.code = code;
    result_.message = message;
    EndWithResult();
}

void PlugTask::Run()
{
    p_.devices->EnumeratePlugs(p_.plugDevices);
    if (Removed()) {
        StopOnFlag();
        return;
    }
    if (p_.plugDevices->empty()) {
        Send(WM_PLUG_STATUS, kStatusNoPlug);
        LogError("Device node empty");
        return;
    }
    if (!FindPlugRecord()) {
        return;
    }
    Send(WM_PLUG_STATUS, kStatusAnalysing, &plug_->serial);
    // The pause, 1000 ms by default, leaves the serial on screen; the plug may go during it, hence
    // the check after it.
    std::this_thread::sleep_for(p_.serialPause);
    if (Removed()) {
        StopOnFlag();
        return;
    }
    ListFilesRecursive(plugRoot_, *p_.plugFileList);
    ScanPlugProducts(*p_.plugFileList, *p_.productList, *plug_);
    if (Removed()) {
        StopOnFlag();
        return;
    }
    // A step that yields no query has already ended the task, so Run only returns.
    const std::optional<std::string> query = SettleProducts();
    if (!query) {
        return;
    }
    Send(WM_PRODUCT_LIST, kListAddChosenProducts);
    Send(WM_PLUG_STATUS, kStatusCheckingUpdates);
    RequestUpdates(*query);
}

bool PlugTask::FindPlugRecord()
{
    PlugDeviceList& devices = *p_.plugDevices;
    // Drops records from the head until one sits on the task's root: with [A on "/media/a", B on
    // "/media/b"] and root "/media/b", A is popped and plug_ points at B, the list's front, which
    // must stay in the list while plug_ is used.
    for (;;) {
        if (devices.empty()) {
            Send(WM_PLUG_STATUS, kStatusNoPlug);
            LogError("Exiting thread");
            return false;
        }
        if (Removed()) {
            StopOnFlag();
            return false;
        }
        // A plug without a mounted volume is never the new one.
        if (!plugRoot_.empty() && devices.front().volumeRoot == plugRoot_) {
            plug_ = &devices.front();
            return true;
        }
        devices.pop_front();
    }
}

void PlugTask::RequestUpdates(const std::string& query)
{
    std::vector<ProductUpdateInfo> updates;
    const int status = GetUpdatesWithLicensesBySerial("-", plug_->serial, query, updates, result_.message,
                                                      p_.plugRemoved, *p_.settings);
    if (Removed()) {
        StopOnFlag();
        return;
    }
    // Negative codes are replaced: any status below -1 ends as -1 with the generic error text,
    // e.g. -2 gives code -1.
    result_.code = status;
    if (status < 0) {
        if (status == -1) {
            LogError("Could not connect to server");
            EndWithResult(-1, "Could not connect to server");
        } else {
            LogError("Getting updates failed");
            EndWithResult(-1, "Error occcoured while getting updates");
        }
    } else if (!IsSuccessStatus(status)) {
        LogError("Calling remove");
        EndWithResult();
    } else if (ApplyAnswer(updates)) {
        LogError("Download");
        Send(WM_PLUG_STATUS, kStatusDownloading);
        // The window runs the downloads and sends the final status before this returns.
        Send(WM_DOWNLOAD_UPDATES, 0, DownloadHandOver{&result_, p_.plugRemoved});
    } else {
        EndWithResult();
    }
    LogError("Exiting thread");
}

bool PlugTask::ApplyAnswer(const std::vector<ProductUpdateInfo>& updates)
{
    bool updateAvailable = false;
    for (const ProductUpdateInfo& entry : updates) {
        const AppliedUpdate applied = ApplyUpdateEntry(entry, *p_.productList, *plug_);
        // added decides whether the window adds the record or updates an existing row.
        Send(WM_PRODUCT_LIST, applied.added ? kListAddOffered : kListUpdateAnswer, applied.record);
        updateAvailable = updateAvailable || entry.UpdateAvailable;
    }
    return updateAvailable;
}
