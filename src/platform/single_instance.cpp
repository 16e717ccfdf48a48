#include "platform/single_instance.h"

#include "platform/user_folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

std::string SingleInstanceLock::LockPath(const std::string& name)
{
    if (const std::optional<std::string> runtime = AbsoluteFolderOf("XDG_RUNTIME_DIR")) {
        return (fs::path(*runtime) / (name + ".lock")).string();
    }
    // Another user's lock of the same name must not stand in this user's way.
    return (fs::path(SharedTemporaryFolder()) / (PerUserName(name) + ".lock")).string();
}

SingleInstanceLock::Result SingleInstanceLock::Acquire(const std::string& name)
{
    if (fd_) {
        return Result::kAcquired;
    }
    // The temporary folder is shared: never follow a link planted there, nor lock a file that
    // another user made, who could hold or remove it at will.
    UniqueFd fd(::open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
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
