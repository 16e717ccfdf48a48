/*
 * Runs a test body in a child process bounded by a time limit. The child first takes its own mount
 * namespace and mounts a tmpfs of the requested size over a fresh temporary folder. The child's
 * exit becomes a SmallFileSystemRun, and exit code 77 marks a system where no such mount could be
 * made.
 */
#include "support/small_file_system.h"

#include "platform/unique_fd.h"

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr int kUnavailable = 77;
constexpr auto kChildBound = std::chrono::seconds(60);

int RunChild(int out, const std::filesystem::path& mount, size_t bytes,
             const std::function<std::string(const std::filesystem::path&)>& body)
{
    const std::string options = "size=" + std::to_string(bytes);
    // Marking the whole tree private right after unshare keeps the tmpfs mount from propagating
    // back into the parent's namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        WriteAll(out, std::string("no small file system: ") + std::strerror(errno));
        return kUnavailable;
    }
    WriteAll(out, body(mount));
    return 0;
}

} // namespace

SmallFileSystemRun RunOnSmallFileSystem(size_t bytes,
                                        const std::function<std::string(const std::filesystem::path& mount)>& body)
{
    TempDir dir;
    const ChildResult child =
        RunInChildProcess([&](int out) { return RunChild(out, dir.path(), bytes, body); }, kChildBound);
    if (!child.ended) return {true, "the child did not end in time"};
    // Only exit code 77 counts as unavailable; any other failure, or a child that runs out of
    // time, is reported as available with a failing verdict.
    if (child.exitCode == kUnavailable) return {false, child.output};
    if (child.exitCode != 0) return {true, "the child failed: " + child.output};
    return {true, child.output};
}
