/*
 * Records every DownloadWindow call as a WindowCall under one mutex, then runs the test's hook on
 * the caller's thread once that lock is released. AddFilesText also parses the text into rows and
 * file-list entries before the call is recorded. The query methods take a copy of the record under
 * the lock and filter that copy, so they can run while a worker still reports.
 */
#include "support/recording_window.h"

#include "update/files_text.h"

void RecordingWindow::AppendLog(const std::string& text)
{
    Record({kDownloadActionLog, text, {}, 0});
}

void RecordingWindow::AddFilesText(const std::string& text)
{
    {
        const std::lock_guard lock(mutex_);
        for (const FilesLine& line : ParseFilesText(text)) {
            // Each entry gets the row count from before its own row is pushed, so entries and rows
            // share one index sequence across calls: texts of 2 and then 3 lines give indexes 0
            // and 1, then 2 to 4.
            entries_.push_back(MakeFileListEntry(line, static_cast<int32_t>(rows_.size())));
            rows_.push_back({line.name, line.folder});
        }
    }
    // This is recorded only after the block above has released mutex_, because Record takes the
    // same non-recursive mutex.
    Record({kDownloadActionFilesText, text, {}, 0});
}

void RecordingWindow::SetFileStatus(const FileStatusUpdate& update)
{
    Record({kDownloadActionFileStatus, {}, update, 0});
}

void RecordingWindow::PassComplete(const std::string& text)
{
    Record({kDownloadActionPassComplete, text, {}, 0});
}

void RecordingWindow::Finished(int result)
{
    Record({kDownloadActionFinished, {}, {}, result});
}

void RecordingWindow::PassFailed(const std::string& text)
{
    Record({kDownloadActionPassFailed, text, {}, 0});
}

void RecordingWindow::WritingPlug(const std::string& text)
{
    Record({kDownloadActionWritingPlug, text, {}, 0});
}

void RecordingWindow::SetOnCall(std::function<void(const WindowCall&)> onCall)
{
    const std::lock_guard lock(mutex_);
    onCall_ = std::move(onCall);
}

std::vector<WindowCall> RecordingWindow::Calls() const
{
    const std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> RecordingWindow::Texts(DownloadAction action) const
{
    std::vector<std::string> texts;
    for (const WindowCall& call : Calls()) {
        if (call.action == action) texts.push_back(call.text);
    }
    return texts;
}

std::vector<FileStatusUpdate> RecordingWindow::StatusUpdates() const
{
    std::vector<FileStatusUpdate> updates;
    for (const WindowCall& call : Calls()) {
        if (call.action == kDownloadActionFileStatus) updates.push_back(call.update);
    }
    return updates;
}

std::vector<RecordingWindow::Row> RecordingWindow::Rows() const
{
    const std::lock_guard lock(mutex_);
    return rows_;
}

void RecordingWindow::Record(WindowCall call)
{
    // The hook is copied under the lock and called after it, so a hook that calls Calls() or
    // SetOnCall does not block on mutex_.
    std::function<void(const WindowCall&)> onCall;
    {
        const std::lock_guard lock(mutex_);
        calls_.push_back(call);
        onCall = onCall_;
    }
    if (onCall) onCall(call);
}
