// The status texts: what each status code of a plug task shows, and the task's final status.
#include "app/auto_check.h"

#include "app/bounded_text.h"
#include "app/waiting_texts.h"
#include "app/window_state.h"
#include "plug/trace_log.h"

#include <QLabel>
#include <QPushButton>

#include <string>
#include <thread>

namespace {

const char* const kDeviceError = "Error occoured while looking for device.";

std::string TextParam(const MessagePayload& payload)
{
    const std::string* text = PayloadAs<const std::string*>(payload);
    return text != nullptr ? *text : std::string();
}

} // namespace

LResult CAutoCheck::OnPlugStatus(WParam code, const MessagePayload& payload)
{
    // A removal's ticker shows the removal only while it drives the window and the removal still
    // waits for its reset, which may be done before the new thread first runs.
    const FromTicker* ticker = std::get_if<FromTicker>(&payload);
    if (code == kStatusUnplugged && ticker != nullptr &&
        (!m_task.Parts().reset || ticker->ticker != m_tickers.Current())) {
        return 1;
    }
    const std::string status = LimitChars(ApplyStatus(static_cast<int>(code), payload), kShortTextChars);
    m_statusText->setText(QString::fromStdString(status));
    m_heading->setText(QString::fromStdString(g_headingText));
    ApplyTaskEvent(TaskEvent::kStatusShown);
    return 1;
}

// Sets the heading and the other effects of `code`; returns its status text.
std::string CAutoCheck::ApplyStatus(int code, const MessagePayload& payload)
{
    switch (code) {
    case kStatusChecking:
        g_headingText = "Do not unplug the device";
        return "Checking new device";
    case kStatusAnalysing:
        g_shownSerial = LimitChars(TextParam(payload), kShortTextChars);
        m_plugSerial->setText(QString::fromStdString(g_shownSerial));
        m_summary->setText("Please wait for the process to complete");
        m_summary->show();
        ApplyTaskEvent(TaskEvent::kAnalysing);
        return "Analysing new device";
    case kStatusCheckingUpdates:
        return "Checking for updates";
    case kStatusDownloading:
        return "Downloading updates";
    case kStatusFinal: {
        const UpdateResult* result = PayloadAs<const UpdateResult*>(payload);
        return ShowFinalStatus(result != nullptr ? *result : UpdateResult{});
    }
    case kStatusNoProduct:
        return "No product found. Checking available products for the plug.";
    case kStatusDeviceError:
        return kDeviceError;
    case kStatusNoPlug:
        ApplyTaskEvent(TaskEvent::kNoPlug);
        return kDeviceError;
    case kStatusUnplugged:
        return "USB unplugged. Update failed. Please wait till the process completes.";
    case kStatusMultipleProducts: {
        const std::string status =
            LimitChars("Multiple products found. Updating " + TextParam(payload) + ".", kShortTextChars);
        ShowMessageBox(QString::fromStdString(status), "Kestrovane", QMessageBox::Critical);
        return status;
    }
    case kStatusGettingDownloadInfo:
        return "Getting product download information.";
    default:
        return std::string();
    }
}

// The end of a task: the summary while the plug is still in, else the waiting texts; then the
// task's flags. Returns the status text.
std::string CAutoCheck::ShowFinalStatus(const UpdateResult& result)
{
    LogError("Starting remove");
    std::string status;
    if (m_task.Parts().plug) {
        m_summary->hide();
        ShowUpdateSummary(result.message, result.code);
        g_headingText = "Please unplug the device.";
    } else {
        // The plug went while the task ended; its reset follows once the worker has ended.
        g_headingText = kWaitingHeading;
        status = kWaitingStatus;
    }
    // The result circle in place of the spinner, whether or not a tick comes before the ticker stops.
    ApplyTaskEvent(TaskEvent::kResultShown);
    std::this_thread::sleep_for(m_finalStatusPause);
    ApplyTaskEvent(TaskEvent::kFinalStatus);
    LogError("remove done");
    return status;
}

// The plug task's worker could not be started: the task ends as a failure of its own.
void CAutoCheck::FailTask()
{
    LogError("Could not start the plug task thread");
    const UpdateResult failure{-1, "Update could not be started"};
    WindowProc(WM_PLUG_STATUS, kStatusFinal, &failure);
}
