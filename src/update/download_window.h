#pragma once

#include "update/file_list_entry.h"

#include <cstdint>
#include <string>

// What the download code (file list reader, local file check, downloader, update worker) reports
// to the download dialog. Every call except Finished returns only after the receiver has handled
// it, so pointers and texts passed in need only live for the call. Finished is posted: it is the
// worker's very last act.

// The private message and its actions, kept by name so that the protocol stays readable.
constexpr int WM_USER_BASE = 0x0400;
constexpr int WM_DOWNLOAD_PROGRESS = WM_USER_BASE + 5;

enum DownloadAction : int {
    kDownloadActionLog = 1,          // append a text to the log
    kDownloadActionFilesText = 2,    // one or more "[Files]" lines: a row and an entry per line
    kDownloadActionFileStatus = 3,   // a row's status (FileStatusUpdate)
    kDownloadActionPassComplete = 4, // enable OK, disable Cancel
    kDownloadActionFinished = 6,     // posted: wait for the worker, end the dialog with the result
    kDownloadActionPassFailed = 7,   // append a text to the log, enable OK
    kDownloadActionWritingPlug = 8,  // disable OK and Cancel
};

// Per-file status codes, kept in FileListEntry::status and sent in FileStatusUpdate::status.
enum FileStatus : int {
    kFileLatest = 0,
    kFileMissing = 1,
    kFileCannotHash = 2,
    kFileDownloading = 4,
    kFileDiffers = 5,
    kFileProgress = 6, // sent only, never stored
    kFileUpdated = 7,
    kFileDownloaded = 8,
    kFileUpdating = 9,
    kFileDownloadFailed = 10,
};

// The result with which the local file check and DownloadNewFiles report a set cancel flag.
constexpr int kCancelledResult = 11;

struct FileStatusUpdate {
    int32_t row = 0;
    int32_t status = 0;
    int32_t percent = 0; // 0..100, read with kFileProgress only
    bool cached = false; // the cache holds the listed version; read with the "need" codes only
};

class DownloadWindow {
public:
    virtual ~DownloadWindow() = default;

    virtual void AppendLog(const std::string& text) = 0;            // action 1
    virtual void AddFilesText(const std::string& text) = 0;         // action 2
    virtual void SetFileStatus(const FileStatusUpdate& update) = 0; // action 3
    virtual void PassComplete(const std::string& text) = 0;         // action 4
    virtual void Finished(int result) = 0;                          // action 6, posted
    virtual void PassFailed(const std::string& text) = 0;           // action 7
    virtual void WritingPlug(const std::string& text) = 0;          // action 8
};

// Gives `entry` its new status and shows it in the entry's row.
inline void ReportStatus(FileListEntry& entry, int status, DownloadWindow& window)
{
    entry.status = status;
    window.SetFileStatus(FileStatusUpdate{entry.row, status, 0, entry.cachedCopy});
}
