#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

// What a run on a small file system came to: whether one could be had, and the body's verdict
// (empty when everything held, else what went wrong; why not, when none could be had).
struct SmallFileSystemRun {
    bool available = false;
    std::string verdict;
};

// Runs `body` in a child process on a file system of `bytes` bytes of its own (a tmpfs mounted in
// a private mount namespace, which needs root), mounted at the folder it is given, so that a test
// can fill a disk for real. The child is bounded in time; what `body` returns is the verdict.
SmallFileSystemRun RunOnSmallFileSystem(size_t bytes,
                                        const std::function<std::string(const std::filesystem::path& mount)>& body);
