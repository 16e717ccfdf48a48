// The download hand-over: one download dialog per product with an update, in list order, then the
// report of the updated products to the service and the task's final status.
#include "app/auto_check.h"

#include "app/app_settings.h"
#include "app/close_only_input.h"
#include "app/window_state.h"
#include "plug/folder_helpers.h"
#include "plug/product_record.h"
#include "plug/trace_log.h"
#include "service/service_call.h"
#include "service/service_methods.h"
#include "service/service_path.h"
#include "download_dialog/download_manager.h"
#include "platform/blocking_hop.h"

#include <QPushButton>

#include <atomic>
#include <string>
#include <utility>

namespace {

// The plug went (or the window was locked) after a successful step: the hand-over ends without a
// final status, and the reset that follows a removal brings the window back.
bool StopsOnRemovedFlag(std::atomic<int>& plugRemoved)
{
    if (plugRemoved == 0) {
        return false;
    }
    LogError("Usb removed flag set");
    plugRemoved = 0;
    return true;
}

// Appends "type,version" of an updated product to the report's list of pairs.
void AppendUpdatedProduct(std::string& updatedList, const ProductRecord& record)
{
    if (!updatedList.empty()) {
        updatedList += ",";
    }
    updatedList += record.productId + "," + record.installedVersion;
}

// Tells the service which products of the plug `serial` were updated, and to which versions.
// Only a close of the window cancels it, never a removal of the plug; the task's outcome does not
// depend on it.
void ReportPlugUpdated(const std::string& serial, const std::string& updatedList, const std::atomic<int>& closing,
                       const ServiceEndpoint& endpoint)
{
    std::string answer;
    CallServiceApi(kLogPlugUpdatedMethod, JoinServiceArguments({serial, updatedList, "--"}), answer, &closing,
                   endpoint);
}

} // namespace

LResult CAutoCheck::OnDownloadUpdates(WParam, const MessagePayload& payload)
{
    m_handOverRunning = true;
    RunHandOver(PayloadAs<DownloadHandOver>(payload));
    m_handOverRunning = false;
    // A close that came meanwhile waited for the hand-over, which the worker waits for.
    if (std::exchange(m_closeAfterHandOver, false)) {
        PostCall(this, [this] { FinishClose(); });
    }
    return 0;
}

void CAutoCheck::RunHandOver(const DownloadHandOver& handOver)
{
    std::atomic<int>& plugRemoved = handOver.plugRemoved != nullptr ? *handOver.plugRemoved : g_plugRemoved;

    LogError("file download");
    std::string updatedList;
    std::string reportSerial;
    for (ProductRecord& record : g_productList) {
        if (record.UpdateAvailable == 0) {
            continue;
        }
        // The plug may have gone, or the window begun to close, after the worker's last test of
        // the flag or the last download: no dialog opens for a plug that is not there.
        if (StopsOnRemovedFlag(plugRemoved) || m_task.Parts().closing) {
            return;
        }
        if (RunDownloadDialog(record, plugRemoved) != 0) {
            LogError("Download failed");
            plugRemoved = 0;
            // A window on its way out shows no box and no end.
            if (m_task.Parts().closing) {
                return;
            }
            ShowMessageBox("Download Failed", "Kestrovane", QMessageBox::Critical);
            const UpdateResult failure{-2, "Download Failed"};
            WindowProc(WM_PLUG_STATUS, kStatusFinal, &failure);
            return;
        }
        record.installedVersion = record.AllowedVersion;
        WindowProc(WM_PRODUCT_LIST, kListUpdateWritten, &record);
        AppendUpdatedProduct(updatedList, record);
        if (reportSerial.empty()) {
            reportSerial = record.serial;
        }
    }
    if (StopsOnRemovedFlag(plugRemoved)) {
        return;
    }

    // Nothing to report when no product had an update.
    if (!updatedList.empty()) {
        RunReport(reportSerial, updatedList);
    }
    if (StopsOnRemovedFlag(plugRemoved) || m_task.Parts().closing) {
        return;
    }
    WindowProc(WM_PLUG_STATUS, kStatusFinal, handOver.result);
}

// The report waits on a thread of its own, for as long as the service lets it. Meanwhile the
// window paints and animates and handles its threads' messages; from the user it takes only what
// closes it, and a close cancels the report.
void CAutoCheck::RunReport(const std::string& serial, const std::string& updatedList)
{
    WindowThread report;
    report.Start([serial, updatedList, endpoint = ChooseServiceEndpoint(g_appSettings.service), this] {
        ReportPlugUpdated(serial, updatedList, m_closeCancel, endpoint);
    });
    const CloseOnlyInput closeOnly(*this, m_closeButton);
    report.Wait();
}

// Runs one product's download dialog; 0 when the product was brought to its target version.
// Plug arrivals are refused while it runs.
int CAutoCheck::RunDownloadDialog(const ProductRecord& record, std::atomic<int>& plugRemoved)
{
    CDownloadManager dialog(record, g_plugFileList, plugRemoved, this);
    dialog.Settings().download.caBundlePath = g_appSettings.service.caBundlePath;
    if (m_downloadDialogHook) {
        m_downloadDialogHook(dialog);
    }
    ApplyTaskEvent(TaskEvent::kDownloadOpened);
    const int result = dialog.DoModal();
    ApplyTaskEvent(result == 0 ? TaskEvent::kDownloadSucceeded : TaskEvent::kDownloadClosed);
    return result;
}
