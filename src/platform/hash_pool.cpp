/*
 * Hashes submitted buffers on worker threads while the caller keeps working. Submit queues a Job
 * carrying a fresh Digest and wakes the workers. Each worker in Run takes jobs in queue order,
 * hashes outside the lock, fills the Digest, then gives back the byte count and keeps the buffer
 * as a spare for TakeBuffer. mutex_ guards jobs_, spare_, waitingBytes_ and stopping_, and
 * changed_ wakes both idle workers and submitters waiting for room.
 */
#include "platform/hash_pool.h"

#include "platform/md5.h"

#include <algorithm>
#include <span>

std::optional<std::string> HashPool::Digest::Wait()
{
    std::unique_lock lock(mutex_);
    // The predicate covers a Set that ran before Wait, and spurious wakeups.
    done_.wait(lock, [this] { return ready_; });
    return digest_;
}

void HashPool::Digest::Set(std::optional<std::string> digest)
{
    {
        const std::lock_guard lock(mutex_);
        digest_ = std::move(digest);
        ready_ = true;
    }
    done_.notify_all();
}

HashPool::HashPool(size_t threads, size_t maxWaitingBytes) : maxWaitingBytes_(maxWaitingBytes)
{
    // Zero threads still gives one worker; otherwise submitted jobs would never be hashed and Wait
    // would block forever.
    for (size_t i = 0; i < std::max<size_t>(threads, 1); ++i) threads_.emplace_back([this] { Run(); });
}

HashPool::~HashPool()
{
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock, so a worker between its check and its wait cannot miss the notify.
        stopping_ = true;
    }
    changed_.notify_all();
    // Workers leave only once the queue is empty, so every job submitted before destruction is
    // hashed before join returns.
    for (std::thread& thread : threads_) thread.join();
}

std::vector<std::byte> HashPool::TakeBuffer(size_t size)
{
    std::vector<std::byte> buffer;
    {
        const std::lock_guard lock(mutex_);
        // The first spare large enough wins, otherwise the last spare is grown. Example: spares of
        // 4 KiB and 1 MiB with size 64 KiB gives the 1 MiB buffer.
        const auto fits = std::find_if(spare_.begin(), spare_.end(), [size](const auto& spare) { return spare.size() >= size; });
        if (fits != spare_.end()) {
            buffer = std::move(*fits);
            spare_.erase(fits);
        } else if (!spare_.empty()) {
            buffer = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    if (buffer.size() < size) buffer.resize(size);
    return buffer;
}

std::shared_ptr<HashPool::Digest> HashPool::Submit(std::vector<std::byte> buffer, size_t length)
{
    auto digest = std::make_shared<Digest>();
    // Keeps the worker from hashing past the buffer's end.
    length = std::min(length, buffer.size());
    {
        std::unique_lock lock(mutex_);
        // An empty pool admits any length, so an oversized buffer goes alone. Example: limit 8 MiB
        // with 6 MiB waiting; a 4 MiB submit waits until at most 4 MiB remain.
        changed_.wait(lock, [&] { return waitingBytes_ == 0 || waitingBytes_ + length <= maxWaitingBytes_; });
        waitingBytes_ += length;
        jobs_.push_back(Job{digest, std::move(buffer), length});
    }
    changed_.notify_all();
    return digest;
}

void HashPool::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
        if (jobs_.empty()) return; // stopping, with nothing left to hash
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Hashing runs unlocked so other workers and submitters can proceed meanwhile.
        lock.unlock();
        Md5Stream md5;
        md5.Update(std::span<const std::byte>(job.buffer.data(), job.length));
        job.digest->Set(md5.Finish());
        lock.lock();
        // Decremented only after hashing, so waitingBytes_ also counts bytes in progress.
        waitingBytes_ -= job.length;
        constexpr size_t kSpareBuffers = 8;
        // Buffers beyond eight spares are freed when the job goes out of scope.
        if (spare_.size() < kSpareBuffers) spare_.push_back(std::move(job.buffer));
        changed_.notify_all();
    }
}
