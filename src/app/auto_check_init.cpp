// The main window's start: the single-instance guard, then the window's own set-up.
#include "app/auto_check.h"

#include "app/app_settings.h"
#include "app/pictures.h"
#include "app/startup_values.h"
#include "app/window_state.h"
#include "platform/single_instance.h"
#include "plug/trace_log.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTableWidget>

namespace {

constexpr const char* kInstanceName = "Kestrovane";

// Whether another instance holds the lock. This process keeps the lock once it has it.
bool AnotherInstanceRuns()
{
    // As a function-local static, the lock stays held until the process exits rather than being
    // released when this function returns.
    static SingleInstanceLock lock;
    switch (lock.Acquire(kInstanceName)) {
    case SingleInstanceLock::Result::kAcquired:
        return false;
    case SingleInstanceLock::Result::kHeldElsewhere:
        return true;
    case SingleInstanceLock::Result::kUnavailable:
        // The lock cannot be used at all. This is logged and taken as no other instance, so the
        // window still opens.
        break;
    }
    LogError("Cannot use the single-instance lock " + SingleInstanceLock::LockPath(kInstanceName));
    return false;
}

double PrimaryScreenDpi()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen, 96 dots per inch is used.
    return screen != nullptr ? screen->logicalDotsPerInchX() : 96.0;
}

} // namespace

int CAutoCheck::DoModal()
{
    // A close during initialisation (another instance) sets the closing part. The result already
    // set by done() is then returned without entering the event loop.
    OnInitDialog();
    return m_task.Parts().closing ? result() : exec();
}

bool CAutoCheck::OnInitDialog()
{
    if (AnotherInstanceRuns()) {
        ShowMessageBox("Another instance of Kestrovane is already running. Please close that instance first.",
                       "Kestrovane", QMessageBox::Critical);
        OnClose();
        return false;
    }

    setWindowIcon(MakeAppIcon());
    m_statusText->setFont(m_headingFont);
    m_summary->setFont(m_summaryFont);
    m_heading->setFont(m_headingFont);

    // The scale is computed once here and then drives where the status picture is drawn.
    g_displayScale = DisplayScaleFromDpi(PrimaryScreenDpi());
    g_programVersion = OwnProgramVersion();
    setWindowTitle(QString::fromStdString(WindowTitle(g_programVersion)));
    InsertProductColumns();
    CopyServiceCredentials(g_appSettings.service);

    g_resultColour = kResultNone;
    StartDeviceWatch();
    ApplyTaskEvent(TaskEvent::kOpened); // the ticker
    StartNewVersionThread();
    return true;
}

void CAutoCheck::InsertProductColumns()
{
    // Widths are in pixels. The ID column has width 0 and is hidden, so FindProductRow can match
    // on it unseen.
    m_productList->setColumnCount(4);
    m_productList->setHorizontalHeaderLabels({"Product", "Version", "Update", "ID"});
    m_productList->setColumnWidth(kColumnProduct, 195);
    m_productList->setColumnWidth(kColumnVersion, 100);
    m_productList->setColumnWidth(kColumnUpdate, 284);
    // The product type that finds a row; never shown.
    m_productList->setColumnWidth(kColumnId, 0);
    m_productList->setColumnHidden(kColumnId, true);
}
