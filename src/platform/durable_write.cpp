#include "platform/durable_write.h"

#include "platform/regular_file.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>

namespace fs = std::filesystem;

namespace {

// Copies all of `source` into `fd` and flushes it to the device.
bool CopyInto(RegularFile& source, int fd)
{
    std::array<uint8_t, 1 << 16> block{};
    uint64_t copied = 0;
    for (size_t got; (got = source.Read(block)) > 0; copied += got) {
        if (!WriteAll(fd, std::as_bytes(std::span(block).first(got)))) return false;
    }
    // Read stops early on an error as at the end: only the whole file counts.
    return copied == source.size() && ::fsync(fd) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

} // namespace

ReplaceResult ReplaceWithCopy(const std::string& source, const std::string& destination)
{
    if (IsFolder(destination)) return ReplaceResult::CannotReplace;
    RegularFile input(source);
    if (!input.isOpen()) return ReplaceResult::CopyFailed;

    // A short name of our own: the destination's name may already be as long as the file system allows.
    std::string temporary = (fs::path(destination).parent_path() / ".kestrovane-XXXXXX").string();
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) return ReplaceResult::CopyFailed;
    std::error_code ec;
    const fs::perms permissions = fs::status(source, ec).permissions();
    if (!ec) ::fchmod(fd.get(), static_cast<mode_t>(permissions & fs::perms::mask));
    const bool copied = CopyInto(input, fd.get());
    if (!fd.Close() || !copied) {
        ::unlink(temporary.c_str());
        return ReplaceResult::CopyFailed;
    }
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return Exists(destination) ? ReplaceResult::CannotReplace : ReplaceResult::CopyFailed;
    }
    return ReplaceResult::Replaced;
}

bool SyncFileSystemOf(const std::string& path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && ::syncfs(fd.get()) == 0;
}
