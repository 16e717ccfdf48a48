#pragma once

#include "platform/durable_write.h"
#include "update/download_window.h"
#include "update/file_list_entry.h"

#include <functional>
#include <string>
#include <vector>

enum UpdatePlugFilesResult : int {
    kPlugWritten = 0,
    kPlugNoFolder = 1,      // a destination folder could not be made
    kPlugCannotReplace = 2, // what lies at a destination could not be replaced
    kPlugCopyFailed = 3,
};

// Flushes the file system of the plug whose root is given; false when that fails.
using PlugSync = std::function<bool(const std::string& plugRoot)>;

// Writes every entry that is not up to date (status not 0) onto the plug under `plugRoot`: from
// its `sourcePath` when a copy was found, else from its own place in `cacheFolder`; copies found
// on the plug first, then list order. A file reaches the plug only with its listed digest, hashed
// while it is copied, and replaces the old one only once `sync` has put it whole on the device, so
// a failure leaves the old file in place; a file that fits only in place of the old one is written
// there. Left-over temporary files of an earlier, stopped write go from each folder written to.
// No link below the root is followed. An entry whose destination leaves the plug, or whose source
// leaves both the cache and the plug, is skipped with a line in the trace log. Reports
// "Updating file <name>" and the row's status 9, then 7, to `window`. Stops at the first failure.
int UpdatePlugFiles(FileListEntries& entries, const std::string& cacheFolder, const std::string& plugRoot,
                    DownloadWindow& window, const PlugSync& sync = SyncFileSystemOf);

// Deletes the files that a file list retires, each given relative to `plugRoot` with "\" or "/"
// between folders. An absolute path, or one that leads off the plug by ".." steps or a symbolic
// link, is skipped with a line in the trace log; a file that is missing or cannot be deleted is
// passed over. Folders are never deleted here.
void DeleteRetiredFiles(const std::vector<std::string>& retiredFiles, const std::string& plugRoot);
