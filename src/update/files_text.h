#pragma once

#include "update/file_list_entry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The lines of a file list text: split at every CR and every LF, empty lines dropped.
std::vector<std::string_view> SplitFileListLines(std::string_view text);

// One line of a file list's "[Files]" section, split into its fields. A run of commas separates
// like one and commas at either end are ignored, so no field is empty; blanks are kept. Fields
// after the third are ignored, missing ones stay empty.
struct FilesLine {
    std::string name;   // field 1: the "File" column and the entry's name
    std::string folder; // field 2 as written: the "Path" column (" " for the root)
    std::string md5;    // field 3
};

// The lines of a "[Files]" text, as SplitFileListLines gives them, each split into its fields.
std::vector<FilesLine> ParseFilesText(std::string_view text);

// A fresh entry for `line` shown in row `row`: a folder field of exactly one blank stands for
// the root and gives an empty subfolder.
FileListEntry MakeFileListEntry(const FilesLine& line, int32_t row);
