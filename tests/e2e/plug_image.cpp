/*
 * Backs a test plug with a 16 MiB image file on a loop device. The constructor creates the image
 * and attaches it to a free loop device through a node it makes in the folder. It then formats the
 * image with vfat, or else ext2, and failure_ records the step that failed. Copying files in and
 * out runs in a child shell with its own mount namespace, while Mount and Unmount act in this
 * process.
 */
#include "plug_image.h"

#include "clean_shell.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr off_t kImageBytes = 16 * 1024 * 1024;

std::string ErrnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// The device number of loop device `index` as sysfs states it (partitioned loop devices have
// other minors than their index).
dev_t LoopDeviceNumber(int index)
{
    std::ifstream file("/sys/block/loop" + std::to_string(index) + "/dev");
    unsigned major = 0;
    unsigned minor = 0;
    char colon = 0;
    if (file >> major >> colon >> minor && colon == ':') return makedev(major, minor);
    // If sysfs cannot be read, the loop block major 7 is assumed, with the index as minor.
    return makedev(7, index);
}

} // namespace

PlugImage::PlugImage(const fs::path& folder) : folder_(folder), image_(folder / "plug.img")
{
    fs::create_directories(folder_);
    // Format runs only on an attached device, and either step leaves its reason in failure_.
    if (Attach()) Format();
}

PlugImage::~PlugImage()
{
    // Closing the last descriptor lets LO_FLAGS_AUTOCLEAR detach the device once it is unmounted.
    if (loopFd_ >= 0) ::close(loopFd_);
}

bool PlugImage::Attach()
{
    const int image = ::open(image_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (image < 0 || ::ftruncate(image, kImageBytes) != 0) {
        failure_ = ErrnoText("making " + image_.string());
        if (image >= 0) ::close(image);
        return false;
    }
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        failure_ = ErrnoText("opening /dev/loop-control");
        ::close(image);
        return false;
    }
    // Another test may take the same free device first; then the next free one is tried.
    for (int attempt = 0; attempt < 64 && loopFd_ < 0; ++attempt) {
        const int index = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (index < 0) {
            failure_ = ErrnoText("finding a free loop device");
            break;
        }
        const dev_t number = LoopDeviceNumber(index);
        node_ = folder_ / ("loop" + std::to_string(index));
        // A node left by an earlier run would make mknod fail with EEXIST.
        fs::remove(node_);
        if (::mknod(node_.c_str(), S_IFBLK | 0600, number) != 0) {
            failure_ = ErrnoText("making the node of loop device " + std::to_string(index));
            break;
        }
        const int loop = ::open(node_.c_str(), O_RDWR | O_CLOEXEC);
        loop_config config{};
        config.fd = static_cast<uint32_t>(image);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (loop >= 0 && ::ioctl(loop, LOOP_CONFIGURE, &config) == 0) {
            loopFd_ = loop;
            deviceNumber_ = number;
            failure_.clear();
            break;
        }
        failure_ = ErrnoText("attaching loop device " + std::to_string(index));
        if (loop >= 0) ::close(loop);
        // Only EBUSY, meaning the device was claimed between GET_FREE and CONFIGURE, earns another
        // try, up to 64 in all.
        if (errno != EBUSY) break;
    }
    ::close(control);
    ::close(image);
    return loopFd_ >= 0;
}

bool PlugImage::Format()
{
    const fs::path stage = folder_ / "stage";
    fs::create_directories(stage);
    // The FAT driver may be missing from a build machine's kernel; a plug's file names and
    // folders behave the same on ext2 for what the walk looks at.
    const std::pair<const char*, const char*> kinds[] = {
        {"vfat", "mkfs.vfat -n VALTRECK"},
        {"ext2", "mke2fs -q -F -t ext2 -L VALTRECK"},
    };
    std::string tried;
    for (const auto& [kind, mkfs] : kinds) {
        const ShellResult made = RunCleanShell(std::string(mkfs) + " " + ShellQuote(image_.string()));
        // Set before WithOwnMount, whose mount command names this type.
        fileSystem_ = kind;
        std::string output;
        // Mounting and running true shows that the kernel can mount this file system, not only
        // that mkfs succeeded.
        if (made.ok && WithOwnMount("true", &output)) {
            failure_.clear();
            return true;
        }
        // Keeps the mkfs output when formatting failed, or the mount output when mounting failed.
        tried += std::string(kind) + ": " + (made.ok ? output : made.output) + " ";
    }
    fileSystem_.clear();
    failure_ = "no file system could be made and mounted on the image (" + tried + ")";
    return false;
}

bool PlugImage::WithOwnMount(const std::string& commands, std::string* output)
{
    const std::string stage = ShellQuote((folder_ / "stage").string());
    // set -e stops at the first failing command, and the trap unmounts on any exit, so a failed
    // copy still leaves the volume unmounted.
    const std::string script = "set -e; STAGE=" + stage + "; mount -t " + fileSystem_ + " " +
                               ShellQuote(node_.string()) + " \"$STAGE\"; trap 'umount \"$STAGE\"' EXIT; " + commands;
    // A private mount namespace keeps the staging mount out of this process.
    const ShellResult result = RunCleanShell("unshare -m --propagation private sh -c " + ShellQuote(script));
    if (output != nullptr) *output = result.output;
    return result.ok;
}

bool PlugImage::CopyIn(const fs::path& source)
{
    // Copying source/. brings the folder's contents, hidden files included, rather than the folder
    // itself.
    return WithOwnMount("cp -R " + ShellQuote(source.string() + "/.") + " \"$STAGE\"/");
}

bool PlugImage::CopyOut(const fs::path& target)
{
    fs::create_directories(target);
    return WithOwnMount("cp -R \"$STAGE\"/. " + ShellQuote(target.string()) + "/");
}

bool PlugImage::Mount(const fs::path& mountPoint)
{
    std::error_code ignored;
    fs::create_directories(mountPoint, ignored);
    return ::mount(node_.c_str(), mountPoint.c_str(), fileSystem_.c_str(), 0, nullptr) == 0;
}

bool PlugImage::Unmount(const fs::path& mountPoint)
{
    // On EBUSY, MNT_DETACH detaches the mount at once and finishes the unmount when the open files
    // close.
    return ::umount2(mountPoint.c_str(), 0) == 0 || (errno == EBUSY && ::umount2(mountPoint.c_str(), MNT_DETACH) == 0);
}
