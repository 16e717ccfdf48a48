/*
 * Runs shell commands in a child whose environment lacks LD_PRELOAD and UMOCKDEV_ entries, and
 * quotes words for such commands. RunCleanShell spawns /bin/sh with stdout and stderr joined on
 * one pipe, drains that pipe, then reaps the child.
 */
#include "clean_shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

bool IsUmockdevVariable(std::string_view entry)
{
    return entry.starts_with("LD_PRELOAD=") || entry.starts_with("UMOCKDEV_");
}

} // namespace

ShellResult RunCleanShell(const std::string& command)
{
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!IsUmockdevVariable(*entry)) environment.push_back(*entry);
    }
    environment.push_back(nullptr);

    int pipeEnds[2];
    // O_CLOEXEC keeps the pipe's own ends out of the shell. The dup2 actions give the child copies
    // on 1 and 2 that lack the flag.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {false, "pipe failed"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string shell = "/bin/sh";
    std::string flag = "-c";
    std::string script = "PATH=\"$PATH:/usr/sbin:/sbin\"; " + command;
    char* arguments[] = {const_cast<char*>(shell.c_str()), flag.data(), script.data(), nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, shell.c_str(), &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);

    ShellResult result;
    char buffer[4096];
    ssize_t count = 0;
    // Draining before waitpid keeps a child with a lot of output from blocking on a full pipe, and
    // EINTR retries the read. If the spawn failed, no writer exists and read returns 0 at once.
    while ((count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
        if (count > 0) result.output.append(buffer, static_cast<size_t>(count));
    }
    ::close(pipeEnds[0]);
    if (spawned != 0) return {false, "cannot start /bin/sh"};
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            // Ends the quote, adds an escaped quote and reopens, so it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}
