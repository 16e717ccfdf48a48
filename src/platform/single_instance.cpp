#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

std::string SingleInstanceLock::LockPath(const std::string& name)
{
    std::error_code ec;
    fs::path folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && *runtime != '\0' && fs::is_directory(runtime, ec)) {
        folder = runtime;
    } else {
        folder = fs::temp_directory_path(ec);
        if (ec) {
            folder = "/tmp";
        }
    }
    return (folder / (name + ".lock")).string();
}

SingleInstanceLock::Result SingleInstanceLock::Acquire(const std::string& name)
{
    if (fd_) {
        return Result::kAcquired;
    }
    // The temporary folder is shared: never follow a link planted there.
    UniqueFd fd(::open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
        return Result::kUnavailable;
    }
    int rc;
    do {
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        return errno == EWOULDBLOCK ? Result::kHeldElsewhere : Result::kUnavailable;
    }
    fd_ = std::move(fd);
    return Result::kAcquired;
}
