#include "platform/blocking_hop.h"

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
