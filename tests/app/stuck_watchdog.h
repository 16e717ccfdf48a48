#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

// Ends the test process when a test makes no progress for longer than `bound`, as a window that
// waits for itself would keep it: the test then fails instead of hanging. The bound is longer than
// any of the test's own bounded waits. The test tells where it has come with At.
class StuckWatchdog {
public:
    explicit StuckWatchdog(std::chrono::seconds bound)
        : thread_([this, bound] {
              std::unique_lock lock(mutex_);
              while (!done_) {
                  const int progress = progress_;
                  if (!moved_.wait_for(lock, bound, [&] { return done_ || progress_ != progress; })) {
                      std::fprintf(stderr, "The window is stuck at: %s\n", where_.c_str());
                      std::abort();
                  }
              }
          })
    {
    }
    ~StuckWatchdog()
    {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        moved_.notify_all();
        thread_.join();
    }
    StuckWatchdog(const StuckWatchdog&) = delete;
    StuckWatchdog& operator=(const StuckWatchdog&) = delete;

    void At(const std::string& where)
    {
        {
            const std::lock_guard lock(mutex_);
            where_ = where;
            ++progress_;
        }
        moved_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable moved_;
    bool done_ = false;
    int progress_ = 0;
    std::string where_ = "the start";
    std::thread thread_; // last: it uses the members above
};
