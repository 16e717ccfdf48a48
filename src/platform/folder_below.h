#pragma once

#include "platform/unique_fd.h"

#include <functional>
#include <string>
#include <string_view>

// Folders and files below a root folder, reached component by component from the root's
// descriptor without following any symbolic link: what lies on a plug is outside input, and a
// link anywhere on the way could lead to any folder of the machine. The root itself is opened as
// its caller names it (a mount point may well lie behind a link such as /media).

// The folder `path`, for reading its entries and reaching what lies below it.
UniqueFd OpenFolder(const std::string& path);

// The folder `relative` below `root` ("a/b"; empty or "." for the root itself). Nothing when a
// part is missing, is no folder, is a link, or is "..".
UniqueFd OpenFolderBelow(int root, std::string_view relative);

// The same, making the missing folders on the way.
UniqueFd MakeFolderBelow(int root, std::string_view relative);

// The entry `name` of `folder` when it is a folder itself and no link.
UniqueFd OpenSubfolder(int folder, const std::string& name);

// Deletes the regular file `relative` below `root`; a link, folder or anything else there stays.
// False when nothing was deleted.
bool RemoveFileBelow(int root, std::string_view relative);

enum class EntryKind { Folder, File, Other };

// Calls `visit` with the name and kind of each entry of `folder` other than "." and "..", in the
// order the file system gives them; false when the folder cannot be listed. Kinds are taken without
// following links: a link is Other. Entries may be deleted by `visit` as they are visited.
bool ForEachEntry(int folder, const std::function<void(const std::string& name, EntryKind kind)>& visit);

// The kind of the entry `name` of `folder`, a link taken as Other; Other when there is none.
EntryKind KindOfEntry(int folder, const std::string& name);

// Splits "a/b/c" into the folder part "a/b" and the last part "c".
std::pair<std::string_view, std::string_view> SplitLastPart(std::string_view relative);
