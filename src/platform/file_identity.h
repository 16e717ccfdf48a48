#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <compare>
#include <optional>
#include <string>
#include <string_view>

// Files and folders known by what they are rather than by the spelling of their paths: on a plug
// whose file system ignores case, or through "..", two spellings name one file.

// A file or folder as its file system numbers it.
struct NodeId {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const NodeId&) const = default;
};

// What the open `fd` is; nothing when it cannot be told.
std::optional<NodeId> IdOf(int fd);

// One regular file. Where the driver gives the file a number of its own, the number alone; where
// it gives none (a user-space FAT driver numbers files by their first cluster, so every empty file
// is number 0), its folder and its name as the folder stores it.
struct FileKey {
    NodeId node;            // the file's own number, or its folder's
    std::string storedName; // empty when the file has a number of its own
    auto operator<=>(const FileKey&) const = default;
};

// A regular file as last seen: which it is, and its size.
struct FileMark {
    FileKey key;
    off_t size = 0;
};

// The regular file `name` of the open folder `folder` (known as `folderId`), taken as it is: a
// link, a folder or anything else there is no file here.
std::optional<FileMark> FileAt(int folder, const NodeId& folderId, const std::string& name);

// The same for a caller that has looked at `name` already (fstatat without following a link) and
// got `status`.
std::optional<FileMark> FileAt(int folder, const NodeId& folderId, const std::string& name, const struct stat& status);

// The regular file `relative` below the open folder `root` ("a/b/c.txt"), reached without
// following any link and never above `root`.
std::optional<FileMark> FileBelow(int root, std::string_view relative);
