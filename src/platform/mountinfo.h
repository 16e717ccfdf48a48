#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The mount table of this process.
inline constexpr const char* kSelfMountInfo = "/proc/self/mountinfo";

// One line of a mountinfo table.
struct MountEntry {
    dev_t device = 0;       // the device of the mounted file system (major:minor)
    std::string root;       // the folder of that file system mounted here; "/" for all of it
    std::string mountPoint; // with its octal escapes decoded
    unsigned long mountId = 0; // unique while the mount lasts; a mount made later gets another
};

// The entries of mountinfo text, in text order. Lines that are not well formed are skipped, so
// that any text can be given.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The entries of the mountinfo file at `path`; nothing when it cannot be read.
std::optional<std::vector<MountEntry>> ReadMountInfo(const std::string& path = kSelfMountInfo);
