#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// MD5 digests of whole buffers computed on a few threads of their own, so that the caller can go
// on copying further files while earlier ones are hashed. At most `maxWaitingBytes` wait to be
// hashed at a time (a buffer larger than that is still taken, alone).
class HashPool {
public:
    // One digest to come.
    class Digest {
    public:
        // Waits for it: 32 lowercase hexadecimal digits, or nothing when hashing failed.
        std::optional<std::string> Wait();

    private:
        friend class HashPool;
        void Set(std::optional<std::string> digest);

        std::mutex mutex_;
        std::condition_variable done_;
        bool ready_ = false;
        std::optional<std::string> digest_;
    };

    HashPool(size_t threads, size_t maxWaitingBytes);
    ~HashPool();
    HashPool(const HashPool&) = delete;
    HashPool& operator=(const HashPool&) = delete;

    // A buffer of at least `size` bytes to fill and submit: one already hashed when one fits, so
    // that copying many files does not make and clear new memory for each. Its bytes are not cleared.
    std::vector<std::byte> TakeBuffer(size_t size);
    // Hands the first `length` bytes of `buffer` over to be hashed; waits first while too many
    // bytes wait already.
    std::shared_ptr<Digest> Submit(std::vector<std::byte> buffer, size_t length);

private:
    struct Job {
        std::shared_ptr<Digest> digest;
        std::vector<std::byte> buffer;
        size_t length = 0;
    };
    void Run();

    const size_t maxWaitingBytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    std::vector<std::vector<std::byte>> spare_; // buffers hashed, to be taken again
    size_t waitingBytes_ = 0; // queued or being hashed
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
