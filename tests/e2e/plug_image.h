#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

// A plug's volume as the kernel sees a real one: a file system image in `folder` on a loop
// device. The test process mounts it (in its private mount namespace) to insert the plug and
// unmounts it to pull the plug. Filling and reading the image happen in a child with mounts of its
// own, so that this process sees the volume only while the plug is inserted.
class PlugImage {
public:
    explicit PlugImage(const std::filesystem::path& folder);
    ~PlugImage();
    PlugImage(const PlugImage&) = delete;
    PlugImage& operator=(const PlugImage&) = delete;

    // Empty when the image is attached and formatted; else why not.
    const std::string& failure() const { return failure_; }
    dev_t deviceNumber() const { return deviceNumber_; }
    // The file system on the image: "vfat" where the kernel has it, else "ext2".
    const std::string& fileSystem() const { return fileSystem_; }

    // Copies the files below `source` onto the volume, which must not be mounted here.
    bool CopyIn(const std::filesystem::path& source);
    // Copies every file of the volume, which must not be mounted here, into `target`.
    bool CopyOut(const std::filesystem::path& target);

    // Mounts the volume at `mountPoint`, or unmounts it from there (lazily while files on it are
    // still open, as when a plug is pulled during a transfer). Both can be called from any thread.
    bool Mount(const std::filesystem::path& mountPoint);
    bool Unmount(const std::filesystem::path& mountPoint);

private:
    bool Attach();
    bool Format();
    // Runs `commands` in a child that has mounted the volume at its staging folder ($STAGE).
    bool WithOwnMount(const std::string& commands, std::string* output = nullptr);

    std::filesystem::path folder_;
    std::filesystem::path image_;
    std::filesystem::path node_; // the loop device's node, made in `folder`
    int loopFd_ = -1;            // held open: the device detaches itself once closed and unmounted
    dev_t deviceNumber_ = 0;
    std::string fileSystem_;
    std::string failure_;
};
