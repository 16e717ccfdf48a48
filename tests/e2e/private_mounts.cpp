#include "private_mounts.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace {

std::string TakePrivateMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    // Mounts made here must not reach the machine's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("making the mounts private: ") + std::strerror(errno);
    }
    return {};
}

// The kernel lets only a process without threads take a mount namespace of its own, so this
// happens during static initialisation, before Qt, libcurl or a server starts one. A process that
// runs itself again (under umockdev's preload) takes a fresh one, which is as private.
const std::string g_unavailableReason = TakePrivateMountNamespace();

} // namespace

const std::string& PrivateMountsUnavailableReason()
{
    return g_unavailableReason;
}
