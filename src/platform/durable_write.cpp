#include "platform/durable_write.h"

#include "platform/folder_below.h"
#include "platform/md5.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <random>
#include <span>

namespace {

constexpr std::string_view kTemporaryPrefix = ".kestrovane-";
constexpr size_t kTemporarySuffix = 6;
constexpr size_t kBlockBytes = 1 << 20;

bool IsNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string NewTemporaryName()
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    std::string name(kTemporaryPrefix);
    for (size_t i = 0; i < kTemporarySuffix; ++i) name += kLetters[pick(random)];
    return name;
}

bool IsNoSpace(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// Copies the rest of `source` into `fd`, hashing what is copied, and closes `fd`.
ReplaceResult CopyHashed(RegularFile& source, UniqueFd fd, std::string_view md5, bool flush)
{
    const std::unique_ptr<uint8_t[]> block(new uint8_t[kBlockBytes]);
    Md5Stream hash;
    uint64_t copied = 0;
    for (size_t got; (got = source.Read(std::span(block.get(), kBlockBytes))) > 0; copied += got) {
        const auto bytes = std::as_bytes(std::span(block.get(), got));
        hash.Update(bytes);
        if (!WriteAll(fd.get(), bytes)) return IsNoSpace(errno) ? ReplaceResult::NoSpace : ReplaceResult::CopyFailed;
    }
    if (flush && ::fsync(fd.get()) != 0) return IsNoSpace(errno) ? ReplaceResult::NoSpace : ReplaceResult::CopyFailed;
    if (!fd.Close()) return IsNoSpace(errno) ? ReplaceResult::NoSpace : ReplaceResult::CopyFailed;
    // Read stops early on an error as at the end: only the whole file, with the listed digest, counts.
    if (copied != source.size() || hash.Finish() != md5) return ReplaceResult::CopyFailed;
    return ReplaceResult::Replaced;
}

mode_t CopyMode(const RegularFile& source)
{
    return source.mode() & 0777;
}

} // namespace

bool IsTemporaryName(std::string_view name)
{
    return name.size() == kTemporaryPrefix.size() + kTemporarySuffix && name.starts_with(kTemporaryPrefix) &&
           std::all_of(name.begin() + kTemporaryPrefix.size(), name.end(), IsNameCharacter);
}

ReplaceResult WriteTemporaryCopy(RegularFile& source, int folder, std::string_view md5, std::string& temporary)
{
    if (!source.isOpen()) return ReplaceResult::CopyFailed;
    UniqueFd fd;
    for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
        temporary = NewTemporaryName();
        fd.Reset(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd && errno != EEXIST) break;
    }
    if (!fd) return IsNoSpace(errno) ? ReplaceResult::NoSpace : ReplaceResult::CopyFailed;
    ::fchmod(fd.get(), CopyMode(source)); // a FAT plug keeps no permission bits
    const ReplaceResult result = CopyHashed(source, std::move(fd), md5, false);
    if (result != ReplaceResult::Replaced) ::unlinkat(folder, temporary.c_str(), 0);
    return result;
}

ReplaceResult RenameOver(int folder, const std::string& temporary, const std::string& name)
{
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0) return ReplaceResult::Replaced;
    ::unlinkat(folder, temporary.c_str(), 0);
    struct stat status {};
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? ReplaceResult::CannotReplace
                                                                               : ReplaceResult::CopyFailed;
}

ReplaceResult ReplaceInPlace(RegularFile& source, int folder, const std::string& name, std::string_view md5)
{
    if (!source.isOpen()) return ReplaceResult::CopyFailed;
    if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) return ReplaceResult::CannotReplace;
    UniqueFd fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return IsNoSpace(errno) ? ReplaceResult::NoSpace : ReplaceResult::CopyFailed;
    ::fchmod(fd.get(), CopyMode(source));
    const ReplaceResult result = CopyHashed(source, std::move(fd), md5, true);
    if (result != ReplaceResult::Replaced) ::unlinkat(folder, name.c_str(), 0);
    return result;
}

void RemoveTemporaryCopies(int folder)
{
    ForEachEntry(folder, [folder](const std::string& name, EntryKind kind) {
        if (kind == EntryKind::File && IsTemporaryName(name)) ::unlinkat(folder, name.c_str(), 0);
    });
}

bool SyncFileSystem(int fd)
{
    return ::syncfs(fd) == 0;
}

bool SyncFileSystemOf(const std::string& path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && SyncFileSystem(fd.get());
}
