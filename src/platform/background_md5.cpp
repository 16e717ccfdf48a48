#include "platform/background_md5.h"

#include <algorithm>
#include <exception>
#include <utility>

BackgroundMd5::BackgroundMd5() : thread_([this] { Run(); }) {}

BackgroundMd5::~BackgroundMd5()
{
    {
        std::unique_lock lock(mutex_);
        WaitUntilIdle(lock);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BackgroundMd5::WaitUntilIdle(std::unique_lock<std::mutex>& lock)
{
    changed_.wait(lock, [this] { return !hasPiece_; });
}

void BackgroundMd5::Feed(std::span<const std::byte> bytes)
{
    {
        std::unique_lock lock(mutex_);
        WaitUntilIdle(lock);
        piece_ = bytes;
        hasPiece_ = true;
    }
    changed_.notify_all();
}

std::optional<std::string> BackgroundMd5::Finish()
{
    std::unique_lock lock(mutex_);
    WaitUntilIdle(lock);
    std::optional<std::string> digest = stream_.Finish();
    stream_ = Md5Stream();
    return digest;
}

void BackgroundMd5::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return hasPiece_ || stopping_; });
        if (!hasPiece_) return;
        const std::span<const std::byte> piece = piece_;
        lock.unlock();
        stream_.Update(piece); // the stream is touched only here until the piece is handed back
        lock.lock();
        hasPiece_ = false;
        changed_.notify_all();
    }
}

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
    handedOver_ = true;
    filling_ = 1 - filling_;
    blocks_[filling_].clear();
    return true;
}

void ArrivingMd5::Restart()
{
    blocks_[filling_].clear(); // not handed over: nothing of it is wanted
    (void)Finish();
}

std::optional<std::string> ArrivingMd5::Finish()
{
    if (!background_) return std::exchange(here_, Md5Stream()).Finish();
    if (!std::exchange(handedOver_, false) && !failed_) {
        // All of it lies in the block being filled (a small file): hashing it here costs less
        // than waking the digest's thread and waiting for it.
        const bool hashed = here_.Update(blocks_[filling_]);
        blocks_[filling_].clear();
        std::optional<std::string> digest = std::exchange(here_, Md5Stream()).Finish();
        return hashed ? digest : std::nullopt;
    }
    if (!failed_ && !blocks_[filling_].empty()) failed_ = !HandOverBlock();
    std::optional<std::string> digest = background_->Finish();
    // A failure spoils this digest only; the next one starts clean.
    if (std::exchange(failed_, false)) return std::nullopt;
    return digest;
}
