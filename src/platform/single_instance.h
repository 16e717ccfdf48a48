#pragma once

#include "platform/unique_fd.h"

#include <string>

// An exclusive lock that marks a running instance of the program. It is an flock(2) on
// "<name>.lock" in $XDG_RUNTIME_DIR, else on "<name>-<user id>.lock" in the temporary folder, a
// regular file of the user's own; the kernel drops it when the holder ends, so the lock of a
// crashed run never stands in the way.
class SingleInstanceLock {
public:
    enum class Result {
        kAcquired,     // this object holds the lock now (or held it already)
        kHeldElsewhere, // another open of the lock file holds it: another instance runs
        kUnavailable,   // the lock file cannot be opened, or is not the user's own file; nothing can be told
    };

    SingleInstanceLock() = default;
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    Result Acquire(const std::string& name);
    bool held() const { return fd_.valid(); }

    // Where the lock file of `name` lies for the current environment.
    static std::string LockPath(const std::string& name);

private:
    UniqueFd fd_;
};
