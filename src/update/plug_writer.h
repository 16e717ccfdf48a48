#pragma once

#include "platform/durable_write.h"
#include "update/download_window.h"
#include "update/file_list_entry.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum UpdatePlugFilesResult : int {
    kPlugWritten = 0,
    kPlugNoFolder = 1,      // a destination folder could not be made
    kPlugCannotReplace = 2, // what lies at a destination could not be replaced
    kPlugCopyFailed = 3,
};

// When the copies written so far are put in place: after this many bytes or this much time of
// copying, whichever comes first, so that rows turn "Updated" as the pass goes. Short batches also
// keep few pending copies in a folder, which slow every name lookup of a slow FAT driver.
struct PlugBatch {
    uint64_t bytes = 64 << 20;
    std::chrono::milliseconds time{500};
    // The clock that the time is read from; tests drive their own.
    std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
};

// Flushes the file system of the plug whose root is given; false when that fails.
using PlugSync = std::function<bool(const std::string& plugRoot)>;

// Writes every entry that is not up to date (status not 0) onto the plug under `plugRoot`: from
// its `sourcePath` when a copy was found, else from its own place in `cacheFolder`; copies found
// on the plug first, then list order. A file reaches the plug only with its listed digest, hashed
// while it is copied, and replaces the old one only once `sync` has put it whole on the device, so
// a failure leaves the old file in place. Copies are put in place in batches (`batch`), each row
// turning "Updated" as its batch goes in. A file that fits only in place of the old one is written
// there when the room the old one frees holds it; otherwise, or when it is larger than the file
// system takes, the entry fails and the old file stays. Folders and files are known by what they
// are, not by the spelling of their paths: an entry that lands on a file an earlier entry wrote
// fails unless both list the same digest. Left-over temporary files of an earlier, stopped write go
// from each folder written to. No link below the root is followed. An entry whose destination
// leaves the plug, or whose source leaves both the cache and the plug, is skipped with a line in
// the trace log; one whose path cannot be checked fails. Reports "Updating file <name>" and the
// row's status 9, then 7, to `window`. Stops at the first failure, whose trace line names the file;
// every entry not written then shows the status it had before.
int UpdatePlugFiles(FileListEntries& entries, const std::string& cacheFolder, const std::string& plugRoot,
                    DownloadWindow& window, const PlugSync& sync = SyncFileSystemOf, const PlugBatch& batch = {});
