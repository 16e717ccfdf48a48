#pragma once

#include "support/temp_dir.h"

#include <sys/types.h>

#include <filesystem>
#include <string>

// A FAT32 plug: an image made by mkfs.vfat and mounted through the user-space FAT driver (fusefat),
// since a kernel may lack vfat. The driver gives each file and folder the inode number that FAT
// itself implies, as the kernel's driver does. Unmounted at the end.
class FatPlug {
public:
    // Mounts a new image of `megabytes` at `mountPoint`, or at a folder of its own when none is given.
    // Without `fatInodes` the driver numbers what it is asked for by the spelling it is asked by, so
    // that one folder reached by two spellings shows two inode numbers.
    explicit FatPlug(std::filesystem::path mountPoint = {}, size_t megabytes = 40, bool fatInodes = true);
    ~FatPlug();
    FatPlug(const FatPlug&) = delete;
    FatPlug& operator=(const FatPlug&) = delete;

    // Empty when the plug is mounted; else why not (no FUSE, no driver), for a skip.
    const std::string& unavailable() const { return unavailable_; }
    const std::filesystem::path& root() const { return mount_; }

    // Pulls the plug: its driver ends at once, so every later call on the volume fails.
    void Pull();
    // Inserts it again; false when it cannot be mounted.
    bool Insert();
    // Unmounts it as a user ejects it: what the driver holds is written first.
    void Eject();

private:
    pid_t Driver() const;

    TempDir dir_;
    std::filesystem::path mount_;
    std::filesystem::path image_;
    bool fatInodes_ = true;
    bool mounted_ = false;
    std::string unavailable_;
};
