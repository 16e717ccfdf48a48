#include "fat_plug.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <cstdlib>
#include <thread>

namespace {

constexpr long kFuseMagic = 0x65735546;

bool IsFuseMount(const std::filesystem::path& folder)
{
    struct statfs system {};
    return ::statfs(folder.c_str(), &system) == 0 && system.f_type == kFuseMagic;
}

bool Run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

FatPlug::FatPlug(std::filesystem::path mountPoint, size_t megabytes, bool fatInodes)
    : mount_(mountPoint.empty() ? dir_.path() / "plug" : std::move(mountPoint)), image_(dir_.path() / "plug.img"),
      fatInodes_(fatInodes)
{
    std::filesystem::create_directories(mount_);
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        unavailable_ = "no FUSE on this machine (/dev/fuse): FAT plug tests skipped";
        return;
    }
    if (!Run("command -v fusefat") || !Run("command -v mkfs.vfat")) {
        unavailable_ = "fusefat or mkfs.vfat is not installed (scripts/setup.sh installs them): FAT plug tests skipped";
        return;
    }
    if (!Run("mkfs.vfat -F 32 -C '" + image_.string() + "' " + std::to_string(megabytes * 1024))) {
        unavailable_ = "mkfs.vfat failed";
        return;
    }
    if (!Insert()) unavailable_ = "fusefat could not mount the image: FAT plug tests skipped";
}

bool FatPlug::Insert()
{
    const std::string options = fatInodes_ ? "rw+,use_ino" : "rw+";
    if (!Run("fusefat -o " + options + " '" + image_.string() + "' '" + mount_.string() + "'")) return false;
    mounted_ = true;
    // The driver detaches from its caller; the mount shows within moments.
    for (int i = 0; i < 200 && !IsFuseMount(mount_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return IsFuseMount(mount_);
}

// The process (the driver this plug started) that holds the image open; 0 when none.
pid_t FatPlug::Driver() const
{
    std::error_code ec;
    for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
        std::error_code fdError;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            if (std::filesystem::read_symlink(fd.path(), linkError) == image_) {
                return static_cast<pid_t>(std::stol(process.path().filename().string()));
            }
        }
    }
    return 0;
}

void FatPlug::Pull()
{
    if (!mounted_) return;
    // The device goes with whatever its driver had not written: every later call on the volume fails.
    if (const pid_t driver = Driver(); driver > 0) ::kill(driver, SIGKILL);
    for (int i = 0; i < 500 && Driver() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::umount2(mount_.c_str(), MNT_DETACH);
    mounted_ = false;
}

void FatPlug::Eject()
{
    if (!mounted_) return;
    if (!Run("fusermount -u '" + mount_.string() + "'")) ::umount2(mount_.c_str(), MNT_DETACH);
    // The driver writes what it holds and ends; the next mount must not meet it still at work.
    for (int i = 0; i < 500 && Driver() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    mounted_ = false;
}

FatPlug::~FatPlug()
{
    Eject();
}
