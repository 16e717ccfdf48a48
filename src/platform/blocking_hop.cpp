/*
 * Serialises each hop's posting against the start of the posted call, and lets one thread wait
 * until another finishes a hop.
 */
#include "platform/blocking_hop.h"

namespace {

std::mutex& HopPostingMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

std::unique_lock<std::mutex> HoldHopPosting()
{
    return std::unique_lock(HopPostingMutex());
}

void AwaitHopPosted()
{
    // Returns only once the poster has released the lock.
    const std::lock_guard posted(HopPostingMutex());
}

void HopCompletion::Finish()
{
    {
        const std::lock_guard lock(mutex_);
        done_ = true;
    }
    finished_.notify_all();
}

void HopCompletion::Wait()
{
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return done_; });
}
