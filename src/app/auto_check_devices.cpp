// Volume arrivals and removals: one plug at a time, a removal during a task through the
// plug-removed flag, and the resets back to the waiting state.
#include "app/auto_check.h"

#include "app/waiting_texts.h"
#include "app/window_state.h"
#include "plug/folder_helpers.h"
#include "plug/plug_device.h"
#include "plug/product_record.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <thread>

void CAutoCheck::SetDeviceSide(DeviceSide& devices)
{
    const bool watching = m_watchingVolumes;
    StopDeviceWatch();
    m_deviceSide = &devices;
    if (watching) StartDeviceWatch();
}

void CAutoCheck::StartDeviceWatch()
{
    m_deviceSide->WatchVolumes([this](const VolumeChange& change) { OnDeviceChange(change.event, &change.mountPoint); });
    m_watchingVolumes = true;
}

void CAutoCheck::StopDeviceWatch()
{
    if (!m_watchingVolumes) return;
    m_deviceSide->WatchVolumes({});
    m_watchingVolumes = false;
}

LResult CAutoCheck::OnDeviceChange(VolumeEvent event, const std::string* mountPoint)
{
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
    if (!g_plugMountPoint.empty()) return; // one plug at a time
    // Until the reset after a removal has run, a new task's lists would be freed by it.
    if (g_plugRemoved != 0 || g_downloadOpen || m_resetPending || m_updateRequired) {
        ShowMessageBox("Please wait for previous task to finish", "Kestrovane", QMessageBox::Critical);
        return;
    }
    g_plugMountPoint = mountPoint;
    g_taskRunning = true;
    WindowProc(WM_PLUG_STATUS, kStatusChecking);
    // Gives the desktop time to finish with the new volume; the window does not respond meanwhile.
    std::this_thread::sleep_for(m_arrivalPause);
    const std::string arrived = mountPoint;
    WindowProc(WM_PLUG_ARRIVED, 0, &arrived);
}

void CAutoCheck::OnVolumeRemoval(const std::string& mountPoint)
{
    if (g_plugRemoved != 0 || mountPoint != g_plugMountPoint) return;
    g_plugMountPoint.clear();
    if (g_taskRunning) {
        // The task's steps see the flag, clear it and stop; the ticker started below then resets.
        g_plugRemoved = 1;
        m_resetPending = true;
    } else {
        ResetToWaitingState();
    }
    StartTicker();
}

void CAutoCheck::ResetToWaitingState()
{
    m_productList->setRowCount(0);
    g_plugDevices.clear();
    g_productList.clear();
    g_plugFileList.clear();
    m_plugSerial->clear();
    g_shownSerial.clear();
    m_heading->setText(kWaitingHeading);
    m_statusText->setText(kWaitingStatus);
    g_busy = 0;
    g_resultColour = kResultNone;
    m_summary->hide();
    if (m_updateRequired) ShowUpdateRequired();
}

LResult CAutoCheck::OnPlugReset(WParam, const MessagePayload&)
{
    // Only the removal that is waiting for it is reset: by now a task's end may have done it.
    if (!m_resetPending) return 0;
    m_resetPending = false;
    ResetToWaitingState();
    g_taskRunning = false;
    m_closeButton->setEnabled(true);
    return 0;
}

// A final status without a current plug: the plug went after the task's last test of the flag,
// so no step is left to clear it and the ticker that would reset is about to be stopped.
void CAutoCheck::FinishRemovalAtTaskEnd()
{
    if (!m_resetPending) return;
    m_resetPending = false;
    g_plugRemoved = 0;
    ResetToWaitingState();
}
