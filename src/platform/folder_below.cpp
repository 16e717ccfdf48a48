#include "platform/folder_below.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool HasParentPart(std::string_view relative)
{
    for (size_t start = 0; start <= relative.size();) {
        const size_t slash = std::min(relative.find('/', start), relative.size());
        if (relative.substr(start, slash - start) == "..") return true;
        start = slash + 1;
    }
    return false;
}

// The folder `relative` below `root` in one call, the kernel refusing a link at any part of the
// way (openat2 with RESOLVE_NO_SYMLINKS). Nothing where the kernel or a sandbox lacks the call:
// the caller walks part by part instead.
std::optional<UniqueFd> OpenInOneCall(int root, std::string_view relative)
{
    const std::string path = relative.empty() ? std::string(".") : std::string(relative);
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    const long fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    if (errno == ENOSYS || errno == EPERM || errno == EAGAIN) return std::nullopt;
    return UniqueFd();
}

// Walks the parts of `relative` from `root`; `make` creates the missing ones.
UniqueFd WalkBelow(int root, std::string_view relative, bool make)
{
    if (HasParentPart(relative)) return {};
    // Most folders exist already: one call finds them.
    if (std::optional<UniqueFd> found = OpenInOneCall(root, relative); found && (*found || !make)) {
        return std::move(*found);
    }
    UniqueFd current(::openat(root, ".", kFolderFlags));
    while (current && !relative.empty()) {
        const size_t slash = relative.find('/');
        const std::string part(relative.substr(0, slash));
        relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        UniqueFd next(::openat(current.get(), part.c_str(), kFolderFlags));
        if (!next && errno == ENOENT && make) {
            // Another writer may make it at the same moment: only the open that follows decides.
            ::mkdirat(current.get(), part.c_str(), 0777);
            next.Reset(::openat(current.get(), part.c_str(), kFolderFlags));
        }
        current = std::move(next);
    }
    return current;
}

EntryKind KindAt(int folder, const char* name, unsigned char type)
{
    if (type == DT_UNKNOWN) {
        struct stat status {};
        if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Other;
        if (S_ISDIR(status.st_mode)) return EntryKind::Folder;
        return S_ISREG(status.st_mode) ? EntryKind::File : EntryKind::Other;
    }
    if (type == DT_DIR) return EntryKind::Folder;
    return type == DT_REG ? EntryKind::File : EntryKind::Other;
}

} // namespace

UniqueFd OpenFolder(const std::string& path)
{
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

UniqueFd OpenFolderBelow(int root, std::string_view relative)
{
    return WalkBelow(root, relative, false);
}

UniqueFd MakeFolderBelow(int root, std::string_view relative)
{
    return WalkBelow(root, relative, true);
}

UniqueFd OpenSubfolder(int folder, const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return {};
    return UniqueFd(::openat(folder, name.c_str(), kFolderFlags));
}

bool RemoveFileBelow(int root, std::string_view relative)
{
    const auto [folderPart, name] = SplitLastPart(relative);
    if (name.empty() || name == "." || name == "..") return false;
    const UniqueFd folder = OpenFolderBelow(root, folderPart);
    const std::string leaf(name);
    struct stat status {};
    return folder && ::fstatat(folder.get(), leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode) && ::unlinkat(folder.get(), leaf.c_str(), 0) == 0;
}

bool ForEachEntry(int folder, const std::function<void(const std::string& name, EntryKind kind)>& visit)
{
    // Read from the start, whoever read this descriptor before.
    if (::lseek(folder, 0, SEEK_SET) != 0) return false;
    // One buffer per call: a visit may list a folder of its own (a deletion going down a tree).
    constexpr size_t kBufferBytes = 32 * 1024;
    const std::unique_ptr<dirent64[]> entries(new dirent64[kBufferBytes / sizeof(dirent64) + 1]);
    char* const buffer = reinterpret_cast<char*>(entries.get());
    std::string name;
    for (;;) {
        const ssize_t got = ::getdents64(folder, buffer, kBufferBytes);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* raw = entry->d_name;
            if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0'))) continue;
            name.assign(raw);
            visit(name, KindAt(folder, raw, entry->d_type));
        }
    }
}

EntryKind KindOfEntry(int folder, const std::string& name)
{
    return KindAt(folder, name.c_str(), DT_UNKNOWN);
}

std::pair<std::string_view, std::string_view> SplitLastPart(std::string_view relative)
{
    const size_t slash = relative.rfind('/');
    if (slash == std::string_view::npos) return {std::string_view(), relative};
    return {relative.substr(0, slash), relative.substr(slash + 1)};
}
