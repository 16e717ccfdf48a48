#pragma once

#include "update/file_list_entry.h"

#include <string>
#include <vector>

// Deletes the files that a file list retires, each given relative to `plugRoot` with "\" or "/"
// between folders. An absolute path, or one that leads off the plug by ".." steps or a symbolic
// link, is skipped with a line in the trace log; a file that is missing or cannot be deleted is
// passed over. A retired path that lands on a file that `listed` names (the same file, as the
// plug's file system knows it, however the two paths are spelled) is kept, with a line in the
// trace log naming both: a maker may change only the letter case of a name between versions.
// Folders are never deleted here.
void DeleteRetiredFiles(const std::vector<std::string>& retiredFiles, const std::string& plugRoot,
                        const FileListEntries& listed);
