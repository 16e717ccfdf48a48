// What the worker's reports do in the download dialog: each call hops to the dialog's thread and
// waits there until it has been handled, except the worker's last, which is queued.
#include "download_dialog/download_manager.h"

#include "platform/blocking_hop.h"
#include "update/files_text.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextCursor>

namespace {

std::string FileStatusText(const FileStatusUpdate& update)
{
    switch (update.status) {
    case kFileLatest:
        return "Latest file";
    case kFileDownloading:
        return "Downloading file";
    case kFileProgress:
        return std::to_string(update.percent) + " %";
    case kFileUpdated:
        return "Updated";
    case kFileDownloaded:
        return "Downloaded";
    case kFileUpdating:
        return "Updating";
    case kFileDownloadFailed:
        return "Failed";
    default: // missing, cannot be hashed, differs, and any code not listed
        return update.cached ? "Need to update" : "Need to download";
    }
}

void SetCellText(QTableWidget& table, int row, int column, const std::string& text)
{
    const QString cellText = QString::fromStdString(text);
    if (QTableWidgetItem* item = table.item(row, column)) {
        item->setText(cellText);
    } else {
        table.setItem(row, column, new QTableWidgetItem(cellText));
    }
}

} // namespace

void CDownloadManager::AppendLog(const std::string& text)
{
    BlockingHop(this, [&] { AppendDownloadLog(text); });
}

void CDownloadManager::AddFilesText(const std::string& text)
{
    BlockingHop(this, [&] { AddFileRows(text); });
}

void CDownloadManager::SetFileStatus(const FileStatusUpdate& update)
{
    BlockingHop(this, [&] { ShowFileStatus(update); });
}

void CDownloadManager::PassComplete(const std::string&)
{
    BlockingHop(this, [this] {
        EnableOk();
        m_cancelButton->setEnabled(false);
    });
}

void CDownloadManager::Finished(int result)
{
    PostCall(this, [this, result] { OnWorkerFinished(result); });
}

void CDownloadManager::PassFailed(const std::string& text)
{
    BlockingHop(this, [&] {
        AppendDownloadLog(text);
        EnableOk();
    });
}

void CDownloadManager::WritingPlug(const std::string&)
{
    BlockingHop(this, [this] {
        m_okButton->setEnabled(false);
        m_cancelButton->setEnabled(false);
    });
}

void CDownloadManager::AppendDownloadLog(const std::string& text)
{
    m_log->moveCursor(QTextCursor::End);
    const QString line = QString::fromStdString(text);
    m_log->insertPlainText(m_log->document()->isEmpty() ? line : "\n" + line);
    // The newest text stays in view.
    m_log->ensureCursorVisible();
}

// A row and an entry for each "[Files]" line, in order.
void CDownloadManager::AddFileRows(const std::string& text)
{
    for (const FilesLine& line : ParseFilesText(text)) {
        const int row = fileList->rowCount();
        fileList->insertRow(row);
        SetCellText(*fileList, row, kColumnFile, line.name);
        SetCellText(*fileList, row, kColumnPath, line.folder);
        entries.push_back(MakeFileListEntry(line, row));
    }
}

// A report for a row that does not exist (the first list's download, before any row) changes
// nothing.
void CDownloadManager::ShowFileStatus(const FileStatusUpdate& update)
{
    if (update.row < 0 || update.row >= fileList->rowCount()) {
        return;
    }
    SetCellText(*fileList, update.row, kColumnStatus, FileStatusText(update));
    fileList->scrollToItem(fileList->item(update.row, kColumnStatus), QAbstractItemView::EnsureVisible);
}
