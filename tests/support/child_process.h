#pragma once

#include <chrono>
#include <functional>
#include <string>

// What a child process came to: whether it ended by itself within its bound, its exit code (-1
// when a signal ended it), and what it wrote to the pipe it was given.
struct ChildResult {
    bool ended = false;
    int exitCode = -1;
    std::string output;
};

// Runs `body` in a forked child, which exits with the code `body` returns (1 after an exception,
// whose text it sends); `body` writes what it has to tell to the descriptor it is given (WriteAll). A child
// still running after `bound` is killed.
ChildResult RunInChildProcess(const std::function<int(int out)>& body, std::chrono::milliseconds bound);
