#pragma once

#include "platform/window_thread.h"
#include "plug/product_record.h"
#include "update/download_window.h"
#include "update/file_list_entry.h"
#include "update/update_worker.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// What the download dialog returns when the user closes it with OK; the worker's own end gives 0.
enum DownloadDialogResult : int {
    IDOK = 1,     // closed with OK
    IDCANCEL = 2, // closed with OK while the cancel flag was set
};

// The columns of the dialog's file list.
enum DownloadColumn : int {
    kColumnFile = 0,
    kColumnPath = 1,
    kColumnStatus = 2,
};

// The work folder of the download that runs now; set each time a download dialog opens.
extern std::string g_tempRoot;
// The worker of the open download dialog; null while none runs. Used on the window's thread only.
extern WindowThread* g_downloadWorker;

// The modal dialog in which one product is brought to its target version. It starts the update
// worker and shows what the worker reports: a row per listed file with its status, a log of
// progress and failure texts, and OK and Cancel, whose states follow the worker. A successful
// worker ends the dialog with 0; after a failure or a cancel the user closes it with OK.
//
// The worker reaches the dialog through the DownloadWindow calls, which hop to the dialog's thread
// and wait there (Finished alone is queued). The dialog ends only once its worker has ended: the
// worker uses the dialog's product, entries and window until its last call.
class CDownloadManager : public QDialog, public DownloadWindow {
    Q_OBJECT

public:
    // The worker body, run on the worker's thread with what the dialog hands it and the work folder.
    using Worker = std::function<void(const DownloadThreadParams& params, const std::string& workFolder)>;

    // `product` is copied; `plugFiles` and `cancelFlag` (the plug-removed flag) must outlive the dialog.
    CDownloadManager(const ProductRecord& product, const std::vector<std::string>& plugFiles,
                     std::atomic<int>& cancelFlag, QWidget* owner = nullptr);
    ~CDownloadManager() override;

    // Runs the dialog modally: 0 when the worker ended it after a successful update, IDOK or
    // IDCANCEL when the user closed it. Returns only after the worker has ended.
    int DoModal();
    void OnInitDialog();
    void OnBnClickedOk();
    void OnBnClickedCancel();
    // Appends `text` to the log, on a new line unless the log is empty.
    void AppendDownloadLog(const std::string& text);

    // How the update worker downloads and pauses; read by the worker while it runs.
    UpdateSettings& Settings() { return m_settings; }
    // Replaces the update worker; set before DoModal.
    void SetWorker(Worker worker) { m_workerBody = std::move(worker); }
    const FileListEntries& Entries() const { return entries; }

    // DownloadWindow, called by the worker's thread.
    void AppendLog(const std::string& text) override;
    void AddFilesText(const std::string& text) override;
    void SetFileStatus(const FileStatusUpdate& update) override;
    void PassComplete(const std::string& text) override;
    void Finished(int result) override;
    void PassFailed(const std::string& text) override;
    void WritingPlug(const std::string& text) override;

protected:
    // The Escape key and the close box do what Cancel does while Cancel is enabled, else nothing.
    void reject() override;
    // Starts `body` on the worker's thread; false when no thread could be started.
    virtual bool StartWorker(std::function<void()> body);

private:
    void BuildControls();
    void InsertFileColumns();
    void AddFileRows(const std::string& text);
    void ShowFileStatus(const FileStatusUpdate& update);
    void OnWorkerFinished(int result);
    void EndWhenWorkerHasEnded(int result);
    void OnWorkerEnded();
    void EnableOk();
    void WaitForWorker();

    QLabel* m_productName = nullptr;
    QTableWidget* fileList = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;

    ProductRecord product;
    const std::vector<std::string>* plugFiles;
    FileListEntries entries;
    std::atomic<int>* cancelFlag;

    UpdateSettings m_settings;
    Worker m_workerBody;
    WindowThread m_worker;
    bool m_workerRunning = false;
    // The dialog has taken its result (OK, or the worker's success) and ends once the worker has.
    bool m_ending = false;
    int m_result = 0;
};
