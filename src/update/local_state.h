#pragma once

#include "update/download_window.h"
#include "update/file_list_entry.h"

#include <atomic>
#include <string>
#include <vector>

// The path of file `name` in `subfolder` of `folder`. The subfolder is written as in a file list,
// with "\" between nested folders, and empty for the folder itself.
std::string FilePathInFolder(const std::string& folder, const std::string& subfolder, const std::string& name);

// The place of the entry's file below `plugRoot` ("a/b.txt", "." and ".." resolved as text), as it
// is reached from the root's descriptor; it begins with ".." when the entry leads off the plug.
std::string PathOnPlug(const FileListEntry& entry, const std::string& plugRoot);

// Hashes file `name` in `subfolder` of `folder` (see GetFileMd5 for `digest` and the result
// codes). `foundPath` gets the file's path when something exists there, and is empty otherwise.
int GetFileMd5InFolder(const std::string& name, const std::string& subfolder, const std::string& folder,
                       std::string& digest, std::string& foundPath);

// Compares each entry's listed digest with the plug copy under `plugRoot` and sets its status
// (latest, missing, cannot be hashed, differs). For a file that is not up to date it looks for a
// copy with the listed digest, stopping at the first found: a path of `plugFiles` that contains
// the name (without regard to ASCII letter case), then the file's own place in `cacheFolder`,
// then any file under `cacheFolder` whose path contains the name. A copy in the cache at a place
// that a download of this pass will overwrite is moved to the entry's own place once every entry
// has been checked (its row is then reported again, as a cache copy). Plug copies are opened from
// the plug root without following any link. Digests match without regard to letter case. Each
// entry's status goes to `window` as a row report. Every file is hashed at most once per call.
// Returns the count of files to fetch (missing or changed on the plug, less those whose cache
// copy matches), or kCancelledResult as soon as `cancelFlag` is found set before an entry; the
// flag is left set for the caller.
int CheckLocalFiles(FileListEntries& entries, const std::string& plugRoot, const std::string& cacheFolder,
                    DownloadWindow& window, const std::vector<std::string>& plugFiles,
                    const std::atomic<int>& cancelFlag);
