/*
 * Opens a file read-only and keeps it only when fstat shows a regular file, with its size and
 * permission bits at that moment. Each constructor passes its descriptor to Take, so a rejected
 * one is closed on the way out and the object stays closed. ReadAt reads at fixed offsets without
 * moving the shared position that Read and Rewind use.
 */
#include "platform/regular_file.h"

#include "platform/folder_below.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

RegularFile::RegularFile(const std::string& path)
{
    Take(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)));
}

RegularFile::RegularFile(int folder, const std::string& name)
{
    Take(UniqueFd(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW)));
}

RegularFile::RegularFile(Below, int root, std::string_view relative)
{
    const auto [folderPart, name] = SplitLastPart(relative);
    // An empty, "." or ".." last part cannot name a file, so nothing is opened.
    if (name.empty() || name == "." || name == "..") return;
    const UniqueFd folder = OpenFolderBelow(root, folderPart);
    if (folder) Take(UniqueFd(::openat(folder.get(), std::string(name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW)));
}

void RegularFile::Take(UniqueFd fd)
{
    struct stat status {};
    // On any failure the descriptor is closed when `fd` goes, and fd_ stays invalid with size 0.
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    fd_ = std::move(fd);
    size_ = static_cast<uint64_t>(status.st_size);
    mode_ = status.st_mode & 07777;
}

bool RegularFile::Rewind()
{
    return fd_ && ::lseek(fd_.get(), 0, SEEK_SET) == 0;
}

bool RegularFile::ReadAt(uint64_t offset, std::span<uint8_t> out) const
{
    // Checking offset first keeps size_ - offset from wrapping: with size 100, offset 90 and 20
    // bytes asked, 20 > 10 refuses the read.
    if (!fd_ || offset > size_ || out.size() > size_ - offset) return false;
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::pread(fd_.get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false; // an error, or the file shrank since it was opened
        done += static_cast<size_t>(got);
    }
    return true;
}

size_t RegularFile::Read(std::span<uint8_t> out)
{
    size_t done = 0;
    while (fd_ && done < out.size()) {
        const ssize_t got = ::read(fd_.get(), out.data() + done, out.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}
