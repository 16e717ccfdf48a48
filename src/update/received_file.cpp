#include "update/received_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <exception>
#include <span>
#include <string_view>

namespace {

constexpr size_t kBlockSize = 1 << 20;

} // namespace

ArrivingMd5::ArrivingMd5()
{
    try {
        for (std::string& block : blocks_) block.reserve(kBlockSize);
        background_.emplace();
    } catch (const std::exception&) {
        background_.reset();
    }
}

void ArrivingMd5::Update(std::string_view bytes) noexcept
{
    if (!background_) {
        here_.Update(bytes);
        return;
    }
    while (!bytes.empty() && !failed_) {
        std::string& block = blocks_[filling_];
        const size_t piece = std::min(bytes.size(), kBlockSize - block.size());
        block.append(bytes.data(), piece); // within the reserved size: never allocates
        bytes.remove_prefix(piece);
        if (block.size() == kBlockSize) failed_ = !HandOverBlock();
    }
}

// The block being filled goes to the digest's thread; the other one, whose hashing the hand-over
// waits for, is filled next.
bool ArrivingMd5::HandOverBlock() noexcept
{
    try {
        background_->Feed(std::as_bytes(std::span(blocks_[filling_].data(), blocks_[filling_].size())));
    } catch (const std::exception&) {
        return false;
    }
    filling_ = 1 - filling_;
    blocks_[filling_].clear();
    return true;
}

std::optional<std::string> ArrivingMd5::Finish()
{
    if (!background_) return here_.Finish();
    if (!failed_ && !blocks_[filling_].empty()) failed_ = !HandOverBlock();
    std::optional<std::string> digest = background_->Finish();
    if (failed_) return std::nullopt;
    return digest;
}

ReceivedFile::ReceivedFile(const std::string& path, bool withDigest)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666))
{
    if (withDigest) md5_.emplace();
}

void ReceivedFile::PrepareAttempt()
{
    const uint64_t size = Size();
    if (!md5_ || hashed_ == size) return;
    md5_.emplace();
    hashed_ = 0;
    std::array<char, 1 << 16> block; // not cleared: every byte used is read first
    while (hashed_ < size) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(block.size(), size - hashed_));
        const ssize_t got = ::pread(fd_.get(), block.data(), length, static_cast<off_t>(hashed_));
        if (got <= 0) {
            // What cannot be read back cannot be vouched for: start the file anew instead.
            Clear();
            md5_.emplace();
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
