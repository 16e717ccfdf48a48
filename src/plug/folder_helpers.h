#pragma once

#include <string>
#include <vector>

// Full paths of every file on the current plug, breadth-first. Emptied by the main window,
// filled once per plug task by the plug worker, read by the product scan and the download worker.
extern std::vector<std::string> g_plugFileList;

// Appends the full path of every regular file under `folder`, breadth-first in file-system
// order, to `files` (which it does not empty). A "FileList.txt" directly in `folder` is left
// out. Symbolic links are neither listed nor entered, anywhere below `folder`: the plug is
// outside input.
void ListFilesRecursive(const std::string& folder, std::vector<std::string>& files);

// Deletes `folder` with everything in it. Failures are silent: what cannot be deleted stays,
// with the folders above it. `folder` is opened as named; below it links are removed themselves,
// never followed.
void DeleteFolderTree(const std::string& folder);

enum CleanFolderResult : int {
    kCleanFolderDone = 0,
    kCleanFolderCannotList = 1,
    kCleanFolderOutOfMemory = 14,
};

// With `keepFiles` clear, empties the tree under `folder`; with it set, removes only its empty
// folders, bottom-up. "System Volume Information" is neither entered nor removed at any level.
// `folder` itself always stays. Below `folder` no link is followed.
int CleanFolder(const std::string& folder, bool keepFiles);

// Removes the folders that an updated product no longer uses from the plug whose root (ending
// with "/") is `plugRoot`. They are reached part by part from the root: a link at any part of the
// way (a linked "XQJ" when "XQJ/UEFI" goes) is neither followed nor removed.
void RemoveLegacyFolders(const std::string& plugRoot, int productType, int featureValue);
