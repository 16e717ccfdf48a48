// The check for a newer version of the program, and the lock when that version is mandatory.
#include "app/auto_check.h"

#include "app/link_text.h"
#include "app/window_state.h"

#include <QLabel>
#include <QTableWidget>

void CAutoCheck::StartNewVersionThread()
{
    m_newVersionThread.Start([this, query = m_newVersionQuery, version = g_programVersion] {
        NewVersionThread(*this, query, version, m_closeCancel);
    });
}

// A query still on its way is cancelled rather than waited out: the service may keep it for
// minutes. The thread's messages are handled while the window waits.
void CAutoCheck::StopNewVersionThread()
{
    m_closeCancel = 1;
    m_newVersionThread.Wait();
}

LResult CAutoCheck::OnNewVersionAvailable(WParam, const MessagePayload& texts)
{
    const auto [versionText, address] = PayloadAs<NewVersionTexts>(texts);
    if (versionText == nullptr || address == nullptr) {
        return 1;
    }
    SetLinkText(*m_newVersionLink, QString::fromStdString(NewVersionLinkText(*versionText)));
    g_newVersionUrl = *address;
    m_newVersionLink->show();
    // The top band and the link take the colours of a known new version.
    OnCtlColor();
    update();
    return 1;
}

// The lock's texts; shown again whenever a task that the lock stopped reports or ends.
void CAutoCheck::ShowUpdateRequired()
{
    m_heading->setText("Download new version of Kestrovane.");
    m_statusText->setText(QString());
}

LResult CAutoCheck::OnNewVersionRequired(WParam, const MessagePayload&)
{
    // A window on its way out holds no lock and shows no box.
    if (m_task.Parts().closing) {
        return 0;
    }
    m_productList->setEnabled(false);
    // For good: the ticker ends, every plug arrival is refused, the spinner stops, and a running
    // task stops on the plug-removed flag.
    ApplyTaskEvent(TaskEvent::kLock);
    ShowMessageBox("Kestrovane Needs to be updated. Please download the latest version.", "Update",
                   QMessageBox::NoIcon);
    return 0;
}
