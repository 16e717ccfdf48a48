#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One file of a file list's "[Files]" section, in memory.
struct FileListEntry {
    int32_t row = 0;         // the file's row in the download dialog
    std::string name;        // field 1: the last component of every path built for the file
    std::string subfolder;   // field 2, relative, with "\" between folders; empty for the root
    std::string md5;         // field 3: 32 lowercase hexadecimal digits
    int32_t status = 0;      // a FileStatus code
    bool cachedCopy = false; // the cache holds the listed version at the file's own place
    bool foundElsewhere = false; // a copy with the listed digest lies elsewhere on the plug or in the cache
    std::string sourcePath;  // what is copied onto the plug when one of the two flags is set
};

using FileListEntries = std::vector<FileListEntry>;
