#include "support/small_file_system.h"

#include "support/temp_dir.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr int kUnavailable = 77;
constexpr auto kChildBound = std::chrono::seconds(60);

void WriteAllTo(int fd, const std::string& text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written <= 0) return;
        done += static_cast<size_t>(written);
    }
}

[[noreturn]] void RunChild(int out, const std::filesystem::path& mount, size_t bytes,
                           const std::function<std::string(const std::filesystem::path&)>& body)
{
    const std::string options = "size=" + std::to_string(bytes);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        WriteAllTo(out, std::string("no small file system: ") + std::strerror(errno));
        ::_exit(kUnavailable);
    }
    std::string verdict;
    try {
        verdict = body(mount);
    } catch (const std::exception& error) {
        verdict = std::string("exception: ") + error.what();
    }
    WriteAllTo(out, verdict);
    ::_exit(0);
}

} // namespace

SmallFileSystemRun RunOnSmallFileSystem(size_t bytes,
                                        const std::function<std::string(const std::filesystem::path& mount)>& body)
{
    TempDir dir;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {false, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        RunChild(pipeEnds[1], dir.path(), bytes, body);
    }
    ::close(pipeEnds[1]);
    if (child < 0) {
        ::close(pipeEnds[0]);
        return {false, "no child process"};
    }
    const auto deadline = std::chrono::steady_clock::now() + kChildBound;
    const auto timedOut = [&] { return std::chrono::steady_clock::now() > deadline; };
    std::string output;
    char buffer[4096];
    for (;;) {
        pollfd waiting{pipeEnds[0], POLLIN, 0};
        if (timedOut()) break;
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0) break; // the child has ended, or closed its end
        output.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipeEnds[0]);

    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (timedOut()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return {true, "the child did not end in time"};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kUnavailable) return {false, output};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {true, "the child failed: " + output};
    return {true, output};
}
