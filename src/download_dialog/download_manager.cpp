// The download dialog's frame, its start and its end: the controls where the template puts them,
// the worker's start, and OK and Cancel.
#include "download_dialog/download_manager.h"

#include "platform/blocking_hop.h"
#include "platform/widgets/dialog_controls.h"
#include "platform/widgets/dialog_units.h"
#include "plug/trace_log.h"
#include "plug/work_folder.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

std::string g_tempRoot;
WindowThread* g_downloadWorker = nullptr;

namespace {

constexpr int kTemplateWidth = 309;
constexpr int kTemplateHeight = 218;
constexpr int kFileColumnWidth = 150;

} // namespace

CDownloadManager::CDownloadManager(const ProductRecord& product, const std::vector<std::string>& plugFiles,
                                   std::atomic<int>& cancelFlag, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      product(product), plugFiles(&plugFiles), cancelFlag(&cancelFlag),
      m_workerBody([this](const DownloadThreadParams& params, const std::string& workFolder) {
          UpdateThreadProc(params, workFolder, m_settings);
      })
{
    setWindowTitle("Update");
    setFont(DialogTemplateFont());
    BuildControls();
}

CDownloadManager::~CDownloadManager()
{
    WaitForWorker();
}

void CDownloadManager::BuildControls()
{
    const DialogBaseUnits units = BaseUnitsOf(font());
    auto at = [&units](int x, int y, int width, int height) { return DialogRect(units, x, y, width, height); };

    setFixedSize(at(0, 0, kTemplateWidth, kTemplateHeight).size());

    m_okButton = MakeDialogButton(this, "okButton", "OK", at(6, 198, 50, 14));
    m_okButton->setDefault(true);
    m_okButton->setEnabled(false);
    connect(m_okButton, &QPushButton::clicked, this, &CDownloadManager::OnBnClickedOk);

    m_cancelButton = MakeDialogButton(this, "cancelButton", "Cancel", at(252, 198, 50, 14));
    connect(m_cancelButton, &QPushButton::clicked, this, &CDownloadManager::OnBnClickedCancel);

    m_productName = new QLabel(this);
    m_productName->setObjectName("productName");
    // The name comes from the service: shown as it is, never as markup.
    m_productName->setTextFormat(Qt::PlainText);
    m_productName->setGeometry(at(6, 6, 294, 8));

    fileList = new QTableWidget(this);
    fileList->setObjectName("fileList");
    fileList->setGeometry(at(6, 24, 294, 102));
    SetUpReportList(*fileList);

    m_log = new QPlainTextEdit(this);
    m_log->setObjectName("log");
    m_log->setGeometry(at(6, 132, 294, 54));
    m_log->setReadOnly(true);
    m_log->setUndoRedoEnabled(false);
    m_log->setLineWrapMode(QPlainTextEdit::NoWrap);
}

int CDownloadManager::DoModal()
{
    OnInitDialog();
    const int result = exec();
    WaitForWorker();
    return result;
}

void CDownloadManager::OnInitDialog()
{
    InsertFileColumns();
    const DownloadThreadParams params{&product, this, &entries, plugFiles, cancelFlag};
    g_tempRoot = GetTempRoot();
    m_productName->setText(QString::fromStdString(product.displayName));

    m_workerRunning = StartWorker([this, params, workFolder = g_tempRoot] {
        m_workerBody(params, workFolder);
        // The dialog waits for this before it ends, so it is still there.
        PostCall(this, [this] { OnWorkerEnded(); });
    });
    if (!m_workerRunning) {
        // Nothing will end the dialog: OK lets the user close it, as after a failed update.
        LogError("Could not start the download thread");
        AppendDownloadLog("Download could not be started");
        EnableOk();
        return;
    }
    g_downloadWorker = &m_worker;
}

void CDownloadManager::InsertFileColumns()
{
    fileList->setColumnCount(3);
    fileList->setHorizontalHeaderLabels({"File", "Path", "Status"});
    for (int column = kColumnFile; column <= kColumnStatus; ++column) {
        fileList->setColumnWidth(column, kFileColumnWidth);
    }
}

bool CDownloadManager::StartWorker(std::function<void()> body)
{
    return m_worker.Start(std::move(body));
}

// OK may come while the worker still runs (after a pass that was not the last, or while it
// finishes after a failure). Its result stands, but the dialog ends only once the worker has
// ended; until then the dialog goes on handling the worker's calls.
void CDownloadManager::OnBnClickedOk()
{
    if (m_ending) {
        return;
    }
    m_okButton->setEnabled(false);
    EndWhenWorkerHasEnded(*cancelFlag != 0 ? IDCANCEL : IDOK);
}

// The worker sees the flag at its next step, stops and reports the stop, which enables OK.
void CDownloadManager::OnBnClickedCancel()
{
    *cancelFlag = 1;
    m_cancelButton->setEnabled(false);
}

// Once Cancel is disabled (pressed already, the plug being written, the update complete), a
// cancel would only leave the flag set with no step left to clear it.
void CDownloadManager::reject()
{
    if (m_cancelButton->isEnabled()) {
        OnBnClickedCancel();
    }
}

// The worker's last call after a successful update. OK pressed before it has already taken the
// dialog's result.
void CDownloadManager::OnWorkerFinished(int result)
{
    if (m_ending) {
        return;
    }
    EndWhenWorkerHasEnded(result);
}

// Takes the dialog's result; the dialog ends with it now, or once the worker has ended. Waiting
// here, inside an event, could leave the worker's pending calls unhandled, so the end of the
// worker ends the dialog instead.
void CDownloadManager::EndWhenWorkerHasEnded(int result)
{
    m_ending = true;
    m_result = result;
    if (!m_workerRunning) {
        done(m_result);
    }
}

void CDownloadManager::OnWorkerEnded()
{
    WaitForWorker();
    m_workerRunning = false;
    if (m_ending) {
        done(m_result);
    }
}

void CDownloadManager::EnableOk()
{
    m_okButton->setEnabled(!m_ending);
}

void CDownloadManager::WaitForWorker()
{
    m_worker.Wait();
    if (g_downloadWorker == &m_worker) {
        g_downloadWorker = nullptr;
    }
}
