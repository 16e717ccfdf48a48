/*
 * Writes each copy under a random temporary name in the destination's folder, hashing the bytes as
 * they are copied, and removes that file again on any failure. RenameOver later puts the copy in
 * place, and ReplaceInPlace deletes the old file first for a file that fits only that way. Around
 * these sit a sweep for left-over temporary names, checks of free room and of FAT's size bound,
 * and a sync of a whole file system. The errno of a failed call is mapped to a WriteResult.
 */
#include "platform/durable_write.h"

#include "platform/background_md5.h"
#include "platform/folder_below.h"
#include "platform/md5.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string_view>
#include <vector>

namespace {

// A shape that no file list and no user is likely to give a file of their own: whatever bears it
// is taken for a left-over of a stopped write.
constexpr std::string_view kTemporaryPrefix = ".kestrovane-";
constexpr size_t kTemporaryDigits = 16;
constexpr std::string_view kTemporaryExtension = ".tmp";
constexpr size_t kBlockBytes = 128 * 1024;

constexpr char kHexDigits[] = "0123456789abcdef";

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

std::string NewTemporaryName()
{
    // Each thread has one generator, seeded once, so picking names needs no lock.
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, 15);
    std::string name(kTemporaryPrefix);
    for (size_t i = 0; i < kTemporaryDigits; ++i) name += kHexDigits[pick(random)];
    return name.append(kTemporaryExtension);
}

bool IsNoSpace(int error)
{
    // EDQUOT, a used-up quota, counts as no room as well.
    return error == ENOSPC || error == EDQUOT;
}

WriteResult WriteFailure()
{
    // Reads the errno left by the call that just failed, so it must run before anything else can
    // set errno.
    if (errno == EFBIG) return WriteResult::TooLarge;
    return IsNoSpace(errno) ? WriteResult::NoSpace : WriteResult::CopyFailed;
}

// Copies the rest of `source` into `fd`, hashing what is copied (on a thread of its own while the
// next block is read and written), and closes `fd`.
WriteResult CopyHashed(RegularFile& source, UniqueFd fd, std::string_view md5, bool flush)
{
    const std::unique_ptr<uint8_t[]> block(new uint8_t[kBlockBytes]);
    ArrivingMd5 digestOfCopy;
    uint64_t copied = 0;
    bool written = true;
    for (size_t got; (got = source.Read(std::span(block.get(), kBlockBytes))) > 0; copied += got) {
        const std::string_view bytes(reinterpret_cast<const char*>(block.get()), got);
        digestOfCopy.Update(bytes);
        if (!WriteAll(fd.get(), bytes)) {
            written = false;
            break;
        }
    }
    // The failed write's errno is read now, before Finish and its thread can change it.
    const WriteResult failure = written ? WriteResult::CopyFailed : WriteFailure();
    const std::optional<std::string> digest = digestOfCopy.Finish();
    if (!written) return failure;
    // Only ReplaceInPlace flushes here; temporary copies wait for one sync of the whole file
    // system.
    if (flush && ::fsync(fd.get()) != 0) return WriteFailure();
    // Closing can report a delayed write error, so its failure counts as a failed write.
    if (!fd.Close()) return WriteFailure();
    // Read stops early on an error as at the end: only the whole file, with the listed digest, counts.
    if (copied != source.size() || !digest || !SameDigest(*digest, md5)) return WriteResult::CopyFailed;
    return WriteResult::Done;
}

mode_t CopyMode(const RegularFile& source)
{
    return source.mode() & 0777;
}

} // namespace

bool IsTemporaryName(std::string_view name)
{
    // The length is checked first, so the run tested below is exactly kTemporaryDigits characters
    // long.
    if (name.size() != kTemporaryPrefix.size() + kTemporaryDigits + kTemporaryExtension.size() ||
        !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporaryExtension)) {
        return false;
    }
    return std::all_of(name.begin() + kTemporaryPrefix.size(), name.end() - kTemporaryExtension.size(), IsHexDigit);
}

namespace {

// A new file under a fresh temporary name in `folder`, with the permission bits of `source`.
UniqueFd NewTemporaryFile(const RegularFile& source, int folder, std::string& temporary)
{
    UniqueFd fd;
    // Up to 100 names are tried; only a clash with an existing name (EEXIST) leads to another try,
    // and any other error stops at once.
    for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
        temporary = NewTemporaryName();
        // O_EXCL with O_NOFOLLOW never opens anything already at the name, whether a link or a
        // file; mode 0600 holds until fchmod.
        fd.Reset(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd && errno != EEXIST) break;
    }
    if (fd) ::fchmod(fd.get(), CopyMode(source)); // a FAT plug keeps no permission bits
    return fd;
}

} // namespace

WriteResult WriteTemporaryCopy(RegularFile& source, int folder, std::string_view md5, std::string& temporary)
{
    if (!source.isOpen()) return WriteResult::CopyFailed;
    UniqueFd fd = NewTemporaryFile(source, folder, temporary);
    if (!fd) return WriteFailure();
    const WriteResult result = CopyHashed(source, std::move(fd), md5, false);
    // On failure the name stays in `temporary`, but the file is gone.
    if (result != WriteResult::Done) ::unlinkat(folder, temporary.c_str(), 0);
    return result;
}

WriteResult WriteTemporaryCopyHashedLater(RegularFile& source, int folder, std::string& temporary, HashPool& pool,
                                            std::shared_ptr<HashPool::Digest>& digest)
{
    if (!source.isOpen()) return WriteResult::CopyFailed;
    UniqueFd fd = NewTemporaryFile(source, folder, temporary);
    if (!fd) return WriteFailure();
    const size_t length = static_cast<size_t>(source.size());
    std::vector<std::byte> buffer = pool.TakeBuffer(length);
    // `bytes` covers only the first `length` bytes of the buffer taken from the pool.
    const std::span<std::byte> bytes(buffer.data(), length);
    WriteResult result = WriteResult::Done;
    // Read stops early on an error as at the end: only the whole file counts.
    if (source.Read(std::span(reinterpret_cast<uint8_t*>(bytes.data()), length)) != length) {
        result = WriteResult::CopyFailed;
    } else if (!WriteAll(fd.get(), bytes) || !fd.Close()) {
        result = WriteFailure();
    }
    if (result != WriteResult::Done) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return result;
    }
    // The buffer goes to the pool only on success; the caller then waits on `digest`.
    digest = pool.Submit(std::move(buffer), length);
    return result;
}

WriteResult RenameOver(int folder, const std::string& temporary, const std::string& name)
{
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0) return WriteResult::Done;
    ::unlinkat(folder, temporary.c_str(), 0);
    struct stat status {};
    // For example, a folder at `name` makes renameat fail and fstatat succeed, so the result is
    // CannotReplace.
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? WriteResult::CannotReplace
                                                                               : WriteResult::CopyFailed;
}

WriteResult ReplaceInPlace(RegularFile& source, int folder, const std::string& name, std::string_view md5)
{
    if (!source.isOpen()) return WriteResult::CopyFailed;
    // A missing old file is no obstacle; any other failure to delete it gives CannotReplace.
    if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) return WriteResult::CannotReplace;
    UniqueFd fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return WriteFailure();
    ::fchmod(fd.get(), CopyMode(source));
    const WriteResult result = CopyHashed(source, std::move(fd), md5, true);
    if (result != WriteResult::Done) ::unlinkat(folder, name.c_str(), 0);
    return result;
}

void RemoveTemporaryCopies(int folder, const std::function<bool(const std::string& name)>& keep)
{
    ForEachEntry(folder, [&](const std::string& name, EntryKind kind) {
        // Only regular files are deleted; an empty `keep` spares none.
        if (kind == EntryKind::File && IsTemporaryName(name) && !(keep && keep(name))) {
            ::unlinkat(folder, name.c_str(), 0);
        }
    });
}

bool HasRoomInPlaceOf(int folder, const std::string& name, uint64_t size)
{
    struct statvfs sizes {};
    if (::fstatvfs(folder, &sizes) != 0 || sizes.f_blocks == 0 || sizes.f_frsize == 0) return false;
    struct stat old {};
    uint64_t taken = 0;
    // Only a regular file at `name` frees room; st_blocks counts 512-byte units whatever the block
    // size is.
    if (::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
        taken = static_cast<uint64_t>(old.st_blocks) * 512;
    }
    const uint64_t block = sizes.f_frsize;
    // With 4096-byte blocks, a 5000-byte file needs (5000 + 4095) / 4096 = 2 blocks, that is 8192
    // bytes.
    const uint64_t needed = (size + block - 1) / block * block;
    return static_cast<uint64_t>(sizes.f_bavail) * block + taken >= needed;
}

std::optional<uint64_t> LargestFile(int folder)
{
    constexpr auto kFatMagic = 0x4d44; // MSDOS_SUPER_MAGIC
    struct statfs system {};
    // Only FAT is known to bound file sizes; any other file system, or a failed query, gives
    // nothing.
    if (::fstatfs(folder, &system) != 0 || system.f_type != kFatMagic) return std::nullopt;
    // 2^32 − 1 = 4294967295 bytes.
    return (uint64_t{1} << 32) - 1;
}

bool SyncFileSystemOf(const std::string& path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && ::syncfs(fd.get()) == 0;
}
