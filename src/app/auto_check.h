#pragma once

#include "app/desktop_open.h"
#include "app/new_version.h"
#include "app/status_ticker.h"
#include "app/update_result.h"
#include "app/window_messages.h"
#include "app/window_task_state.h"
#include "platform/window_thread.h"
#include "plug/plug_recognition.h"

#include <QDialog>
#include <QFont>
#include <QMessageBox>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

class CDownloadManager;
class QLabel;
class QPainter;
class QPushButton;
class QTableWidget;
struct PlugTaskParams;
struct ProductRecord;

// Columns of the product list; rows are found by the hidden "ID" column.
enum ProductColumn : int {
    kColumnProduct = 0,
    kColumnVersion = 1,
    kColumnUpdate = 2,
    kColumnId = 3,
};

// What a message box shows; the window hands it to its message box function.
struct MessageBoxRequest {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};
using MessageBoxFunction = std::function<void(QWidget* owner, const MessageBoxRequest& request)>;

// The main window: it shows the plug task's texts, list and summary, and is the target of the
// private messages of the window's threads. Everything but Send runs on the window's thread.
class CAutoCheck : public QDialog, public MainWindowTarget {
    Q_OBJECT

public:
    explicit CAutoCheck(QWidget* parent = nullptr);
    ~CAutoCheck() override;

    // Initialises the window and runs it modally, unless it ended during its initialisation
    // (another instance runs). Returns the dialog's result.
    int DoModal();
    // Returns false when the window closed itself because another instance runs.
    bool OnInitDialog();

    // The synchronous send for other threads: a blocking hop to the window's thread.
    LResult Send(MainWindowMessage message, WParam wParam = 0, MessagePayload payload = {}) override;
    // The message map: runs the handler of `message` on the window's thread.
    LResult WindowProc(MainWindowMessage message, WParam wParam = 0, const MessagePayload& payload = {});

    LResult OnPlugStatus(WParam code, const MessagePayload& payload);
    LResult OnProductList(WParam action, const MessagePayload& record);
    LResult OnIgnoredMessage(WParam wParam, const MessagePayload& payload);
    LResult OnLogText(WParam wParam, const MessagePayload& text);
    LResult OnSelectProduct(WParam wParam, const MessagePayload& choices);
    LResult OnPlugArrived(WParam wParam, const MessagePayload& mountPoint);
    LResult OnDownloadUpdates(WParam wParam, const MessagePayload& handOver);
    LResult OnStatusTick(WParam everySecond, const MessagePayload& sender);
    LResult OnPlugReset(WParam wParam, const MessagePayload& sender);
    LResult OnNewVersionAvailable(WParam wParam, const MessagePayload& texts);
    LResult OnNewVersionRequired(WParam wParam, const MessagePayload& texts);
    // A volume arrived or went away; `mountPoint` null is a notice without data.
    LResult OnDeviceChange(VolumeEvent event, const std::string* mountPoint);

    // Writes the summary of a finished task, shows it and sets the result colour.
    void ShowUpdateSummary(const std::string& message, int32_t code);

    // The Close button, the Escape key and the close box all end here.
    void OnClose();
    void CloseAndCleanUp();

    // Starts a plug task's worker. The task is not over until the worker has ended: until then
    // no plug is taken and nothing it uses is freed. Closing the window stops it through the
    // plug-removed flag and waits for it.
    void StartPlugWorker(std::function<void()> task);

    // What the window is doing with plugs, for tests to look at.
    const WindowTaskState& TaskState() const { return m_task; }
    // For tests only: applies `event` to the task state, effects and all, where no short run of
    // real events leads (a download dialog open while no task runs, say).
    void ApplyTaskEventForTest(TaskEvent event, const std::string& mountPoint = {})
    {
        ApplyTaskEvent(event, mountPoint);
    }
    // How many ticker threads have not ended yet.
    int RunningTickers() const { return m_tickers.Running(); }

    // The row whose "ID" text equals `productId`, the first from the top; -1 when none.
    int FindProductRow(const std::string& productId) const;
    std::string RowText(int row, ProductColumn column) const;

    void ShowMessageBox(const QString& text, const QString& caption, QMessageBox::Icon icon);
    void SetMessageBox(MessageBoxFunction messageBox) { m_messageBox = std::move(messageBox); }
    void SetFinalStatusPause(std::chrono::milliseconds pause) { m_finalStatusPause = pause; }
    // How the links and the report are opened; tests record instead of launching anything.
    void SetUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }
    void SetArrivalPause(std::chrono::milliseconds pause) { m_arrivalPause = pause; }
    // The plug worker's pause after it has shown the plug serial.
    void SetSerialPause(std::chrono::milliseconds pause) { m_serialPause = pause; }
    // What a plug task's worker runs (PlugUpdateThread); tests that send a task's messages by
    // hand give one that does nothing.
    void SetPlugTask(std::function<void(PlugTaskParams)> task) { m_plugTask = std::move(task); }
    void SetTickerPeriod(std::chrono::milliseconds period) { m_tickerPeriod = period; }
    // The devices whose volumes the window watches: the machine's own unless a test gives others.
    void SetDeviceSide(DeviceSide& devices);
    // How the check for a newer version asks the service; tests answer in its place.
    void SetNewVersionQuery(NewVersionQuery query) { m_newVersionQuery = std::move(query); }
    // Called with each download dialog before it runs; tests set its pauses and watch it.
    void SetDownloadDialogHook(std::function<void(CDownloadManager&)> hook) { m_downloadDialogHook = std::move(hook); }

    // Starts the check for a newer version of the program, once, at initialisation. Closing the
    // window cancels a query still on its way and waits for the thread.
    void StartNewVersionThread();

protected:
    void reject() override;
    void paintEvent(QPaintEvent* event) override;
    // Starts `body` on the plug worker's thread; false when no thread could be started.
    virtual bool StartPlugThread(std::function<void()> body);

private:
    void BuildControls();
    void InsertProductColumns();
    std::string ApplyStatus(int code, const MessagePayload& payload);
    std::string ShowFinalStatus(const UpdateResult& result);
    void AppendProductRow(const ProductRecord& record, const std::string& version, const std::string& update);
    void AddChosenProductRows();
    void ShowUpdateAnswer(const ProductRecord& record);
    void ShowUpdateWritten(const ProductRecord& record);
    void SetRowText(int row, ProductColumn column, const std::string& text);
    void StopPlugWorker();
    void OnPlugWorkerEnded();
    // Applies a change of the task state and carries out its effects.
    void ApplyTaskEvent(TaskEvent event, const std::string& mountPoint = {});
    void StartTask(std::string mountPoint);
    void FailTask();
    int RunDownloadDialog(const ProductRecord& record, std::atomic<int>& plugRemoved);
    void RunHandOver(const DownloadHandOver& handOver);
    void RunReport(const std::string& serial, const std::string& updatedList);
    // The part of the close that waits for the window's threads and frees what they use.
    void FinishClose();

    // Hooks of the window's other parts: the ticker, the new-version check, the report and
    // the links.
    void StartTicker(bool removalPending);
    void StopWindowThreads();
    void StopNewVersionThread();
    void OnCreateLog();
    void OnShopLinkClick();
    void OnNewVersionLinkClick();

    // Volume notices, the resets to the waiting state, and the window's colours and painting.
    void StartDeviceWatch();
    void StopDeviceWatch();
    void OnVolumeArrival(const std::string& mountPoint);
    void OnVolumeRemoval(const std::string& mountPoint);
    void ResetToWaitingState();
    void ShowUpdateRequired();
    void RepaintStatusPicture();
    bool OnEraseBkgnd(QPainter& painter);
    void OnCtlColor();
    void PlaceBottomPicture();

    QFont m_headingFont;
    QFont m_summaryFont;
    QPushButton* m_closeButton = nullptr;
    QPushButton* m_createLogButton = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_statusText = nullptr;
    QTableWidget* m_productList = nullptr;
    QLabel* m_picture = nullptr;
    QLabel* m_productsLabel = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_shopLink = nullptr;
    QLabel* m_bottomPicture = nullptr;
    QLabel* m_newVersionLink = nullptr;
    QLabel* m_plugSerial = nullptr;

    WindowThread m_plugWorker;
    WindowThread m_newVersionThread;
    // Set once the window closes: it ends the service calls that a removal of the plug does not
    // stop (the new-version check, the offers request, the report).
    std::atomic<int> m_closeCancel{0};
    NewVersionQuery m_newVersionQuery = AskServiceForNewVersion;
    UrlOpener m_openUrl = DesktopUrlOpener();
    MessageBoxFunction m_messageBox;
    std::function<void(CDownloadManager&)> m_downloadDialogHook;
    std::chrono::milliseconds m_finalStatusPause{100};
    bool m_handOverRunning = false;   // the worker waits in its hand-over
    bool m_closeAfterHandOver = false; // a close waits for the hand-over to return

    SystemDeviceSide m_systemDevices;
    DeviceSide* m_deviceSide = &m_systemDevices;
    bool m_watchingVolumes = false;
    WindowTaskState m_task;
    std::chrono::milliseconds m_arrivalPause{1000};
    std::chrono::milliseconds m_serialPause{1000};
    std::function<void(PlugTaskParams)> m_plugTask; // empty: PlugUpdateThread
    std::chrono::milliseconds m_tickerPeriod{100};
    int m_newVersionColoursShown = -1; // the state OnCtlColor applied last; -1: none yet
    // Last, so that it ends first: waiting for the tickers handles their last messages, which
    // reach the rest of the window.
    TickerThreads m_tickers;
};
