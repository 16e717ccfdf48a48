#pragma once

#include "update/download_connection.h"
#include "update/download_window.h"
#include "update/file_list_entry.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

enum DownloadFileResult : int {
    kDownloadDone = 0,
    kDownloadNoHandle = 1,       // no transfer handle could be made
    kDownloadFailed = 2,         // every attempt failed, or the cancel flag stopped the download
    kDownloadCannotDelete = 3,   // what lies at the destination could not be deleted
};

enum DownloadNewFilesResult : int {
    kNewFilesDone = 0,
    kNewFilesNoFolder = 2,       // a download folder could not be created
    kNewFilesFailed = 3,         // a file could not be downloaded, or did not match its digest
    // kCancelledResult (11): the cancel flag was found set before an entry
};

struct DownloadSettings {
    // A CA bundle for test servers only; empty: the system's trust store.
    std::string caBundlePath;
    // The pause after a failed attempt (1, 2 and 3 s).
    std::function<void(std::chrono::seconds)> wait = [](std::chrono::seconds pause) {
        std::this_thread::sleep_for(pause);
    };
    // Shared by every copy of these settings: the downloads of one worker (its file lists and
    // files) go over one connection, which is closed when the last copy goes.
    std::shared_ptr<DownloadConnection> connection = std::make_shared<DownloadConnection>();
};

// Downloads "<baseUrl>/<name>" (blanks sent as "%20") over verified HTTPS into `destination`, whose
// folder must exist; whatever lies there is deleted first. Up to three attempts, each resuming after
// the bytes already received. Progress goes to `row` of `window` (null: no progress, no retry texts
// shown). A set `cancelFlag` stops the download before an attempt and aborts a running transfer.
// Only the body of a 200 or 206 answer is kept, and an attempt succeeds only when the file then has
// the size that the answer announced (its Content-Length, or the total of a range that runs to
// the file's end).
int DownloadFile(const std::string& baseUrl, const std::string& name, const std::string& destination,
                 DownloadWindow* window, int row, const std::atomic<int>& cancelFlag,
                 const DownloadSettings& settings = {});

// Downloads, in list order, every entry that is not up to date on the plug and has no copy to take
// (status not 0, neither cachedCopy nor foundElsewhere) from the list's location `baseUrl` into
// `cacheFolder`, keeping the entry's subfolder ("\" in a subfolder or name names a folder, in the
// URL as in the path). A downloaded file counts only when its MD5, computed as its bytes arrive,
// equals the listed digest (letter case aside). Stops at the first failure; an entry whose path
// leaves `cacheFolder` is skipped with a line in the trace log.
int DownloadNewFiles(FileListEntries& entries, const std::string& baseUrl, const std::string& cacheFolder,
                     DownloadWindow& window, const std::atomic<int>& cancelFlag,
                     const DownloadSettings& settings = {});

// Creates every missing folder of `path`: 1 when all of them exist afterwards, else 0.
int CreateFolderPath(const std::string& path);
