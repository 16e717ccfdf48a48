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
    if (code == kStatusUnplugged && ticker != nullptr && (!m_resetPending || ticker->ticker != m_tickers.Current())) {
        return 1;
    }
    const std::string status = LimitChars(ApplyStatus(static_cast<int>(code), payload), kShortTextChars);
    m_statusText->setText(QString::fromStdString(status));
    m_heading->setText(QString::fromStdString(g_headingText));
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
        g_busy = 1;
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
        m_closeButton->setEnabled(true);
        g_taskRunning = false;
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
    if (!g_plugMountPoint.empty()) {
        m_summary->hide();
        ShowUpdateSummary(result.message, result.code);
        g_headingText = "Please unplug the device.";
    } else {
        FinishRemovalAtTaskEnd();
        g_headingText = kWaitingHeading;
        status = kWaitingStatus;
    }
    m_closeButton->setEnabled(true);
    g_busy = 0;
    // Lets a tick that is already on its way show the result circle before the ticker stops.
    std::this_thread::sleep_for(m_finalStatusPause);
    g_stopTicker = 1;
    g_taskRunning = false;
    LogError("remove done");
    return status;
}
