// The end of the main window: whichever way it is closed, a running plug worker is stopped
// first, then the credentials are wiped and the plug's lists freed.
#include "app/auto_check.h"

#include "app/app_settings.h"
#include "app/window_state.h"
#include "platform/blocking_hop.h"
#include "plug/plug_device.h"
#include "plug/product_record.h"

#include <curl/curl.h>

void CAutoCheck::reject()
{
    OnClose();
}

void CAutoCheck::OnClose()
{
    CloseAndCleanUp();
}

void CAutoCheck::CloseAndCleanUp()
{
    // Waiting for the threads handles events, among them a second close request.
    if (m_task.Parts().closing) {
        return;
    }
    // A worker that still runs stops at its next test of the plug-removed flag; a service call on
    // its way ends within a second or so.
    ApplyTaskEvent(TaskEvent::kClose);
    m_closeCancel = 1;
    // The worker waits in its hand-over for a handler below this one: the rest of the close comes
    // once the hand-over has returned.
    if (m_handOverRunning) {
        m_closeAfterHandOver = true;
        return;
    }
    FinishClose();
}

void CAutoCheck::FinishClose()
{
    StopPlugWorker();
    StopWindowThreads();

    WipeServiceCredentials(g_appSettings);
    curl_global_cleanup();
    g_plugDevices.clear();
    g_productList.clear();

    QDialog::done(QDialog::Accepted);
}

// Every thread that reaches the window or uses the HTTP library ends here, before the close
// releases what they use.
void CAutoCheck::StopWindowThreads()
{
    StopDeviceWatch();
    m_tickers.StopAll();
    StopNewVersionThread();
}

void CAutoCheck::StartPlugWorker(std::function<void()> task)
{
    const bool started = StartPlugThread([this, task = std::move(task)] {
        task();
        // The window learns of the end through its events; it waits for nothing meanwhile.
        PostCall(this, [this] { OnPlugWorkerEnded(); });
    });
    ApplyTaskEvent(started ? TaskEvent::kWorkerStarted : TaskEvent::kWorkerNotStarted);
}

bool CAutoCheck::StartPlugThread(std::function<void()> body)
{
    return m_plugWorker.Start(std::move(body));
}

void CAutoCheck::OnPlugWorkerEnded()
{
    // The thread marks its end just after its body has returned: until then, look again later.
    if (m_plugWorker.Running()) {
        PostCall(this, [this] { OnPlugWorkerEnded(); });
        return;
    }
    m_plugWorker.Wait(); // joins a thread that has ended
    ApplyTaskEvent(TaskEvent::kWorkerEnded);
}

// The worker uses the plug's lists until its last message; it tests the plug-removed flag
// between its steps and stops there. Waiting handles its pending messages, so it never hangs
// in a send to this window.
void CAutoCheck::StopPlugWorker()
{
    if (m_plugWorker.Running()) {
        g_plugRemoved = 1;
    }
    m_plugWorker.Wait();
}
