#pragma once

#include "platform/md5.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

// An MD5 digest computed on a thread of its own while the caller goes on with the same bytes
// (writes them out, say), so that hashing a copy costs no time beside the copying.
class BackgroundMd5 {
public:
    BackgroundMd5();
    ~BackgroundMd5();
    BackgroundMd5(const BackgroundMd5&) = delete;
    BackgroundMd5& operator=(const BackgroundMd5&) = delete;

    // Waits until the piece fed before has been hashed, then hands `bytes` over. They must stay
    // as they are until the next Feed or Finish returns.
    void Feed(std::span<const std::byte> bytes);
    // Waits for the last piece: the digest of everything fed, as Md5Stream::Finish gives it.
    // What is fed afterwards starts a new digest.
    std::optional<std::string> Finish();

private:
    void Run();
    void WaitUntilIdle(std::unique_lock<std::mutex>& lock);

    Md5Stream stream_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::span<const std::byte> piece_;
    bool hasPiece_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// The MD5 of bytes as they pass (received, or copied), in pieces that are not kept: they are
// gathered into one of two blocks, and each full block is hashed on a thread of its own while the
// other one fills, so that hashing costs the passing thread no more than a copy. Where no thread
// can be had, the bytes are hashed at once. One object serves digest after digest: its thread and
// blocks are kept, so that many small files cost no thread or buffer each.
class ArrivingMd5 {
public:
    ArrivingMd5();
    void Update(std::string_view bytes) noexcept;
    // The digest as 32 lowercase hexadecimal digits; nothing after a failure. What is updated
    // afterwards starts a new digest.
    std::optional<std::string> Finish();
    // Drops what was updated so far: what is updated next starts a new digest.
    void Restart();

private:
    bool HandOverBlock() noexcept;

    std::array<std::string, 2> blocks_; // outlive the thread that may still read one
    size_t filling_ = 0;
    bool failed_ = false;
    bool handedOver_ = false; // a block of this digest went to the thread
    std::optional<BackgroundMd5> background_;
    Md5Stream here_; // without a thread
};
