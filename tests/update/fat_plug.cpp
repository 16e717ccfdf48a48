/*
 * Gives tests a small FAT32 image mounted read-write through FUSE in a temporary folder, or a
 * reason in `unavailable_` why it could not. The constructor stops at the first failed step: FUSE
 * device access, the two tools, formatting, mounting, then waiting for the mount to appear. The
 * destructor unmounts only when the mount command succeeded.
 */
#include "fat_plug.h"

#include <sys/mount.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

constexpr long kFuseMagic = 0x65735546;

// True only when `statfs` succeeds and the folder's file system type equals the FUSE type number.
// A plain folder that is not yet mounted over reports its parent's type and gives false.
bool IsFuseMount(const std::filesystem::path& folder)
{
    struct statfs system {};
    return ::statfs(folder.c_str(), &system) == 0 && system.f_type == kFuseMagic;
}

// Output is discarded, and only an exit status of zero counts as success, so `command -v` works as
// a presence check.
bool Run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

FatPlug::FatPlug(size_t megabytes) : mount_(dir_.path() / "plug")
{
    std::filesystem::create_directories(mount_);
    const std::string image = (dir_.path() / "plug.img").string();
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        unavailable_ = "no FUSE on this machine (/dev/fuse): FAT plug tests skipped";
        return;
    }
    if (!Run("command -v fusefat") || !Run("command -v mkfs.vfat")) {
        unavailable_ = "fusefat or mkfs.vfat is not installed (scripts/setup.sh installs them): FAT plug tests skipped";
        return;
    }
    // The size is passed as a count of 1 KiB blocks, so megabytes × 1024; for example, 8 gives
    // 8192 blocks.
    if (!Run("mkfs.vfat -F 32 -C '" + image + "' " + std::to_string(megabytes * 1024))) {
        unavailable_ = "mkfs.vfat failed";
        return;
    }
    if (!Run("fusefat -o rw+,use_ino '" + image + "' '" + mount_.string() + "'")) {
        unavailable_ = "fusefat could not mount the image: FAT plug tests skipped";
        return;
    }
    // Set before the wait below, so the destructor still unmounts when the mount never shows and
    // the object is left unavailable.
    mounted_ = true;
    // The driver detaches from its caller; the mount shows within moments.
    for (int i = 0; i < 200 && !IsFuseMount(mount_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!IsFuseMount(mount_)) unavailable_ = "the FAT image did not show as mounted";
}

FatPlug::~FatPlug()
{
    // A lazy detach is the fallback when `fusermount -u` fails, for example when the mount is
    // busy.
    if (mounted_ && !Run("fusermount -u '" + mount_.string() + "'")) ::umount2(mount_.c_str(), MNT_DETACH);
}
