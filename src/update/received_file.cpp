#include "update/received_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

ReceivedFile::ReceivedFile(const std::string& path, ArrivingMd5* md5)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666)), md5_(md5)
{
    // An earlier file may have left a digest unfinished (a failed download).
    if (md5_) md5_->Restart();
}

void ReceivedFile::PrepareAttempt()
{
    const uint64_t size = Size();
    if (!md5_ || hashed_ == size) return;
    md5_->Restart();
    hashed_ = 0;
    std::array<char, 1 << 16> block; // not cleared: every byte used is read first
    while (hashed_ < size) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(block.size(), size - hashed_));
        const ssize_t got = ::pread(fd_.get(), block.data(), length, static_cast<off_t>(hashed_));
        if (got <= 0) {
            // What cannot be read back cannot be vouched for: start the file anew instead.
            Clear();
            md5_->Restart();
            hashed_ = 0;
            return;
        }
        md5_->Update(std::string_view(block.data(), static_cast<size_t>(got)));
        hashed_ += static_cast<uint64_t>(got);
    }
}

bool ReceivedFile::Write(const char* data, size_t size) noexcept
{
    if (!fd_ || !WriteAll(fd_.get(), std::string_view(data, size))) return false;
    if (md5_) {
        md5_->Update(std::string_view(data, size));
        hashed_ += size;
    }
    return true;
}

uint64_t ReceivedFile::Size() const
{
    struct stat status {};
    return fd_ && ::fstat(fd_.get(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

void ReceivedFile::Clear()
{
    // A file that cannot be cut back fails the next attempt's writes instead.
    if (fd_ && ::ftruncate(fd_.get(), 0) != 0) fd_.Reset();
}

std::optional<std::string> ReceivedFile::Digest()
{
    if (!md5_ || hashed_ != Size()) return std::nullopt;
    return md5_->Finish();
}
