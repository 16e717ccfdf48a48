#pragma once

#include <string>

struct ShellResult {
    bool ok = false;    // the command ran and exited with 0
    std::string output; // its standard output and error
};

// Runs `command` with /bin/sh, waits for it and collects its output. The child gets this
// process's environment without umockdev's variables, so that it sees the machine's /dev and /sys
// rather than a testbed's.
ShellResult RunCleanShell(const std::string& command);

// `text` as one single-quoted shell word.
std::string ShellQuote(const std::string& text);
