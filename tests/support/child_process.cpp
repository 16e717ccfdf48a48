/*
 * Runs a function in a forked child that reports through a pipe. The parent reads the pipe until
 * end of file or a deadline, then reaps the child. If the child is still running when the deadline
 * passes, the parent kills and reaps it. One deadline bounds both phases.
 */
#include "support/child_process.h"

#include "platform/unique_fd.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <thread>

ChildResult RunInChildProcess(const std::function<int(int out)>& body, std::chrono::milliseconds bound)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {false, -1, "no pipe"};
    const pid_t child = ::fork();
    // The child closes the read end and runs the body. If the body throws, the exit code stays 1
    // and the exception's text goes to the pipe. _exit leaves without running exit handlers on the
    // state copied from the parent.
    if (child == 0) {
        ::close(pipeEnds[0]);
        int code = 1;
        try {
            code = body(pipeEnds[1]);
        } catch (const std::exception& error) {
            WriteAll(pipeEnds[1], std::string("exception: ") + error.what());
        }
        ::_exit(code);
    }
    ::close(pipeEnds[1]);
    // The write end is already closed in the parent, so reads see end of file once the child is
    // gone; it is closed even when fork failed.
    if (child < 0) {
        ::close(pipeEnds[0]);
        return {false, -1, "no child process"};
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const auto timedOut = [&] { return std::chrono::steady_clock::now() > deadline; };
    ChildResult result;
    char buffer[4096];
    for (;;) {
        pollfd waiting{pipeEnds[0], POLLIN, 0};
        if (timedOut()) break;
        // Polling in 50 ms steps checks the deadline at least that often. A timeout or a poll
        // error just loops.
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0) break; // the child has ended, or closed its end
        result.output.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipeEnds[0]);

    int status = 0;
    // Waiting is polled every 5 ms. On timeout the child is killed and reaped, and the result
    // keeps ended false and exitCode -1.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (timedOut()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.ended = true;
    // An exit code is set only for a normal exit; a child ended by a signal leaves -1.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}
