/*
 * Runs a private Xvfb server for the test process and stops it again. The constructor looks for
 * Xvfb on PATH; if there is none, failure_ says why and the server counts as not installed. Start
 * forks and execs Xvfb with a pipe whose write end the child keeps, reads the display number from
 * that pipe within a time bound, and sets display_ to ":N". If that fails, display_ stays empty
 * and failure_ gives the reason. The destructor calls Stop, which does nothing when no child was
 * started.
 */
#include "private_x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

// main sets this to the failure text when Xvfb is not installed.
std::string g_noWindowSystem;

namespace {

constexpr int kStartBoundMs = 20000;
constexpr auto kStopBound = std::chrono::seconds(5);

// The Xvfb program on the PATH; empty when there is none.
std::string FindXvfb()
{
    const char* path = std::getenv("PATH");
    // With PATH unset, /usr/bin and /bin are searched.
    std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
    while (!folders.empty()) {
        const size_t colon = folders.find(':');
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(0, colon)) / "Xvfb";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        // An empty PATH entry, such as a doubled colon, looks for Xvfb in the current directory.
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    }
    return {};
}

} // namespace

PrivateXServer::PrivateXServer()
{
    const std::string program = FindXvfb();
    if (program.empty()) {
        failure_ = "Xvfb is not installed (Debian package xvfb): the close through the X window system is not tested here";
        return;
    }
    installed_ = true;
    Start(program);
}

PrivateXServer::~PrivateXServer()
{
    Stop();
}

// Xvfb picks a free display itself and writes its number to the descriptor that -displayfd names
// once it takes connections.
void PrivateXServer::Start(const std::string& program)
{
    int ready[2];
    // O_CLOEXEC keeps both ends out of any exec'd program; the child clears the flag on the write
    // end only, so Xvfb keeps just that descriptor.
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        failure_ = "no pipe for Xvfb";
        return;
    }
    const std::string readyFd = std::to_string(ready[1]);
    const char* argv[] = {program.c_str(), "-displayfd", readyFd.c_str(), "-screen", "0", "1024x768x24",
                          "-nolisten", "tcp", nullptr};
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // The server goes with the test process, however that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, the death signal would never come, so the
        // child exits.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        ::fcntl(ready[1], F_SETFD, 0);
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(ready[1]);
    if (pid_ < 0) {
        ::close(ready[0]);
        failure_ = "cannot start Xvfb";
        return;
    }

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartBoundMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{ready[0], POLLIN, 0};
        char c = 0;
        // Reading stops at the newline, at end of file or an error, at a poll timeout, or once the
        // 20 s deadline has passed; every other byte is added to the display number.
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0 || ::read(ready[0], &c, 1) != 1 ||
            c == '\n') {
            break;
        }
        number += c;
    }
    ::close(ready[0]);
    if (number.empty()) {
        failure_ = "Xvfb did not start within " + std::to_string(kStartBoundMs / 1000) + " s";
        // Stop ends the child, which may still be running though it never sent a number.
        Stop();
        return;
    }
    display_ = ":" + number;
}

void PrivateXServer::Stop()
{
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopBound;
    // Checks every 10 ms for up to 5 s; if the server is still running after that, it is killed
    // and reaped.
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    display_.clear();
}
