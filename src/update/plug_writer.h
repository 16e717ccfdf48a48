#pragma once

#include "update/download_window.h"
#include "update/file_list_entry.h"

#include <string>
#include <vector>

enum UpdatePlugFilesResult : int {
    kPlugWritten = 0,
    kPlugNoFolder = 1,      // a destination folder could not be made
    kPlugCannotReplace = 2, // what lies at a destination could not be replaced
    kPlugCopyFailed = 3,
};

// Writes every entry that is not up to date (status not 0) onto the plug under `plugRoot`, in list
// order: from its `sourcePath` when a copy was found, else from its own place in `cacheFolder`.
// Each file replaces the old one only once it is whole on the device, so a failure leaves the old
// file in place. An entry whose destination leaves the plug, or whose source leaves both the cache
// and the plug, is skipped with a line in the trace log. Reports "Updating file <name>" and the
// row's status 9, then 7, to `window`. Stops at the first failure.
int UpdatePlugFiles(FileListEntries& entries, const std::string& cacheFolder, const std::string& plugRoot,
                    DownloadWindow& window);

// Deletes the files that a file list retires, each given relative to `plugRoot` with "\" or "/"
// between folders. An absolute path, or one that leads off the plug by ".." steps or a symbolic
// link, is skipped with a line in the trace log; a file that is missing or cannot be deleted is
// passed over. Folders are never deleted here.
void DeleteRetiredFiles(const std::vector<std::string>& retiredFiles, const std::string& plugRoot);
