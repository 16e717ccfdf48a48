#pragma once

#include "update/download_window.h"

#include <cstddef>
#include <string>
#include <vector>

enum FileListResult : int {
    kFileListRead = 0,    // also when a read failed part-way: the lines handled until then stand
    kFileListRefused = 1, // the file cannot be opened, or holds a line longer than kLongestFileListLine
};

// The longest line, in UTF-16 code units with its line break, that the reader takes. The
// format's lines are far shorter; a longer one means a broken or hostile list, which is refused
// rather than read in part or held in memory without bound.
constexpr size_t kLongestFileListLine = 32767;

// Reads the file list "FileList.txt" at `path`: UTF-16LE without a byte-order mark (a mark is
// kept as part of the first line), lines ended by CR, LF or both, sections "[Version]",
// "[Files]" and "[Deleted Files]" matched exactly, any other "[" line opening an ignored
// section. Each "[Files]" line goes to `window` (AddFilesText), each "[Deleted Files]" line is
// appended to `deletedFiles`. The file is read in reads of 450 bytes that end at their last line
// break; a line longer than one read is collected whole. Text in memory is UTF-8: a NUL or an
// unpaired surrogate becomes U+FFFD, so that no name can end early.
int ParseFileList(const std::string& path, DownloadWindow& window, std::vector<std::string>& deletedFiles);
