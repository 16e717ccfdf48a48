/*
 * Identifies files by device and inode where the driver gives a nonzero inode. Otherwise a file is
 * identified by its folder's identity together with the entry's stored spelling, found by scanning
 * the folder. FileBelow opens the containing folder below a root, identifies it, and then looks up
 * the last part of the path there.
 */
#include "platform/file_identity.h"

#include "platform/ascii_text.h"
#include "platform/folder_below.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The name under which `folder` stores the entry that `name` finds: `name` itself when an entry
// bears it, else the one entry equal to it but for letter case (where the file system ignores case).
std::string StoredName(int folder, const std::string& name)
{
    std::string exact;
    std::string other;
    ForEachEntry(folder, [&](const std::string& entry, EntryKind) {
        if (entry == name) {
            exact = entry;
        } else if (other.empty() && EqualsIgnoringCase(entry, name)) {
            other = entry;
        }
    });
    if (!exact.empty()) return exact;
    // When no entry matches at all, `name` is used as given.
    return other.empty() ? name : other;
}

} // namespace

std::optional<NodeId> IdOf(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return NodeId{status.st_dev, status.st_ino};
}

std::optional<FileMark> FileAt(int folder, const NodeId& folderId, const std::string& name)
{
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return FileAt(folder, folderId, name, status);
}

std::optional<FileMark> FileAt(int folder, const NodeId& folderId, const std::string& name, const struct stat& status)
{
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    // An inode of 0 falls back to the folder and the stored name, so two empty files there stay
    // apart.
    if (status.st_ino != 0) return FileMark{FileKey{NodeId{status.st_dev, status.st_ino}, {}}, status.st_size};
    return FileMark{FileKey{folderId, StoredName(folder, name)}, status.st_size};
}

std::optional<FileMark> FileBelow(int root, std::string_view relative)
{
    const auto [folderPart, name] = SplitLastPart(relative);
    // An empty name, "." or ".." names no regular file of the folder.
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const UniqueFd folder = OpenFolderBelow(root, folderPart);
    // A folder that cannot be opened or identified gives nothing.
    const std::optional<NodeId> folderId = folder ? IdOf(folder.get()) : std::nullopt;
    if (!folderId) return std::nullopt;
    return FileAt(folder.get(), *folderId, std::string(name));
}
