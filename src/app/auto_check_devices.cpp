// Volume arrivals and removals: one plug at a time, a removal during a task through the
// plug-removed flag, and the resets back to the waiting state.
#include "app/auto_check.h"

#include "app/status_picture.h"
#include "app/waiting_texts.h"
#include "app/window_state.h"
#include "plug/folder_helpers.h"
#include "plug/plug_device.h"
#include "plug/product_record.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <thread>

// Stops watching on the old side before switching, so the old side's callback no longer reaches
// this window. Watching resumes on the new side only if it was on before. A call made before
// OnInitDialog only swaps the pointer, and StartDeviceWatch uses the new side later.
void CAutoCheck::SetDeviceSide(DeviceSide& devices)
{
    const bool watching = m_watchingVolumes;
    StopDeviceWatch();
    m_deviceSide = &devices;
    if (watching) StartDeviceWatch();
}

void CAutoCheck::StartDeviceWatch()
{
    // The mount point is passed by address. OnDeviceChange drops an empty one.
    m_deviceSide->WatchVolumes([this](const VolumeChange& change) { OnDeviceChange(change.event, &change.mountPoint); });
    m_watchingVolumes = true;
}

void CAutoCheck::StopDeviceWatch()
{
    // A second stop, or a stop before any start, ends here. The empty function clears the side's
    // callback.
    if (!m_watchingVolumes) return;
    m_deviceSide->WatchVolumes({});
    m_watchingVolumes = false;
}

LResult CAutoCheck::OnDeviceChange(VolumeEvent event, const std::string* mountPoint)
{
    // A null or empty mount point is a notice without data. Every path returns 1.
    if (mountPoint == nullptr || mountPoint->empty()) return 1;
    switch (event) {
    case VolumeEvent::kArrival:
        OnVolumeArrival(*mountPoint);
        break;
    case VolumeEvent::kRemoval:
        OnVolumeRemoval(*mountPoint);
        break;
    }
    return 1;
}

void CAutoCheck::OnVolumeArrival(const std::string& mountPoint)
{
    ApplyTaskEvent(TaskEvent::kArrival, mountPoint);
}

void CAutoCheck::OnVolumeRemoval(const std::string& mountPoint)
{
    ApplyTaskEvent(TaskEvent::kRemoval, mountPoint);
}

void CAutoCheck::ApplyTaskEvent(TaskEvent event, const std::string& mountPoint)
{
    // The effects run in this fixed order whatever bits are set. The ticker stop and the spinner
    // come first, then the close button, reset and texts. The ticker, a failed task and a started
    // task come last, so a task starts on an already reset window.
    const uint32_t effects = m_task.Apply(event, mountPoint);
    if ((effects & kRefuseArrival) != 0) {
        ShowMessageBox("Please wait for previous task to finish", "Kestrovane", QMessageBox::Critical);
    }
    if ((effects & kStopTicker) != 0) g_stopTicker = 1;
    if ((effects & (kStartSpinner | kStopSpinner)) != 0) {
        // When both spinner bits are set, starting wins.
        g_busy = (effects & kStartSpinner) != 0 ? 1 : 0;
        RepaintStatusPicture();
    }
    if ((effects & kDisableClose) != 0) m_closeButton->setEnabled(false);
    if ((effects & kResetWindow) != 0) ResetToWaitingState();
    if ((effects & kShowLockTexts) != 0) ShowUpdateRequired();
    if ((effects & kEnableClose) != 0) m_closeButton->setEnabled(true);
    if ((effects & (kStartTicker | kStartRemovalTicker)) != 0) StartTicker((effects & kStartRemovalTicker) != 0);
    if ((effects & kFailTask) != 0) FailTask();
    if ((effects & kStartTask) != 0) StartTask(mountPoint);
}

// Taking the mount point by value keeps the string that WM_PLUG_ARRIVED points to alive for the
// whole synchronous handler call.
void CAutoCheck::StartTask(std::string mountPoint)
{
    WindowProc(WM_PLUG_STATUS, kStatusChecking);
    // Gives the desktop time to finish with the new volume; the window does not respond meanwhile.
    std::this_thread::sleep_for(m_arrivalPause);
    WindowProc(WM_PLUG_ARRIVED, 0, &mountPoint);
}

void CAutoCheck::ResetToWaitingState()
{
    // Empties the list and the plug's shared lists, serial, texts and result colour. After this
    // the window shows only the waiting texts.
    m_productList->setRowCount(0);
    g_plugDevices.clear();
    g_productList.clear();
    g_plugFileList.clear();
    m_plugSerial->clear();
    g_shownSerial.clear();
    m_heading->setText(kWaitingHeading);
    m_statusText->setText(kWaitingStatus);
    g_resultColour = kResultNone;
    m_summary->hide();
    RepaintStatusPicture();
}

LResult CAutoCheck::OnPlugReset(WParam, const MessagePayload&)
{
    ApplyTaskEvent(TaskEvent::kResetRequest);
    return 0;
}
