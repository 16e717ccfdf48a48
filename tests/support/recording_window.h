#pragma once

#include "update/download_window.h"
#include "update/file_list_entry.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// One call that a DownloadWindow received.
struct WindowCall {
    DownloadAction action{};
    std::string text;        // AppendLog, AddFilesText, PassComplete, PassFailed, WritingPlug
    FileStatusUpdate update; // SetFileStatus
    int result = 0;          // Finished
};

// A DownloadWindow for tests. It records every call in order and, as the download dialog does,
// turns each "[Files]" text into rows and entries: rows are numbered across the whole run, the
// entry list is the one the worker reads, changes and empties.
class RecordingWindow : public DownloadWindow {
public:
    struct Row {
        std::string file; // the "File" column
        std::string path; // the "Path" column: the folder field as written
    };

    void AppendLog(const std::string& text) override;
    void AddFilesText(const std::string& text) override;
    void SetFileStatus(const FileStatusUpdate& update) override;
    void PassComplete(const std::string& text) override;
    void Finished(int result) override;
    void PassFailed(const std::string& text) override;
    void WritingPlug(const std::string& text) override;

    // Runs after each call has been recorded, on the caller's thread: lets a test act at a given
    // point of a run (set the cancel flag at the second row report, say).
    void SetOnCall(std::function<void(const WindowCall&)> onCall);

    // Copies, safe to take while a worker still reports.
    std::vector<WindowCall> Calls() const;
    std::vector<std::string> Texts(DownloadAction action) const; // the texts of one action, in order
    std::vector<FileStatusUpdate> StatusUpdates() const;
    std::vector<Row> Rows() const;

    // The entry list that the dialog owns; touch it only while no worker runs or reports.
    FileListEntries& Entries() { return entries_; }

private:
    void Record(WindowCall call);

    mutable std::mutex mutex_;
    std::vector<WindowCall> calls_;
    std::vector<Row> rows_;
    FileListEntries entries_;
    std::function<void(const WindowCall&)> onCall_;
};
