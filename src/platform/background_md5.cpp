#include "platform/background_md5.h"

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
