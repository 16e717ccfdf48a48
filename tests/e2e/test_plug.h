#pragma once

#include "plug_image.h"

#include "support/fat_plug.h"

#include "plug/plug_recognition.h"

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

class CAutoCheck;

// The devices of a plug that is a folder: udev (a testbed) names the plug's disk, and a mount
// table written by the test mounts its partition at the folder. Volume notices are not watched:
// the test gives them to the window itself.
class FolderDeviceSide final : public DeviceSide {
public:
    explicit FolderDeviceSide(std::string mountInfoPath) : mountInfoPath_(std::move(mountInfoPath)) {}
    int EnumeratePlugs(PlugDeviceList* list) override { return ::EnumeratePlugs(list, mountInfoPath_); }
    void WatchVolumes(VolumeHandler) override {}

private:
    std::string mountInfoPath_;
};

// The plug of a walk: files made by the test that reach the window the way a user's plug does.
// Where loop devices and a private mount namespace are at hand, the files lie on a file system
// image that is mounted to insert the plug and unmounted to pull it, so that the mount watcher,
// udev and the mount table all take part. Elsewhere the plug is a folder whose arrival and removal
// the test hands to the window's OnDeviceChange. With KESTROVANE_E2E_PLUG=fat the folder is a FAT32
// image mounted through the user-space FAT driver, as a real plug's file system is.
class TestPlug {
public:
    // `folder` holds everything of the plug; the mount point lies below it, its name with a blank.
    explicit TestPlug(const std::filesystem::path& folder);
    ~TestPlug();
    TestPlug(const TestPlug&) = delete;
    TestPlug& operator=(const TestPlug&) = delete;

    bool onImage() const { return image_ != nullptr; }
    bool onFat() const { return fat_ != nullptr; }
    // Why the plug that was asked for cannot be made here (no FUSE, no FAT driver); empty when it can.
    const std::string& unavailable() const { return unavailable_; }
    // Why the plug is a folder; empty on an image.
    const std::string& whyFolder() const { return whyFolder_; }
    // The partition's device number: the loop device's, or a made-up one for a folder.
    dev_t partitionNumber() const;
    const std::filesystem::path& mountPoint() const { return mountPoint_; }
    std::string root() const { return mountPoint_.string() + "/"; }

    // For a folder plug: the device side that the window must use, and the window to notify.
    DeviceSide* folderDevices() { return folderDevices_.get(); }
    void NotifyWindow(CAutoCheck* window) { window_ = window; }

    // A file for the plug (`path` below its root), written before it is first inserted.
    void Put(const std::string& path, const std::string& content);
    // Inserts the plug, again after a pull with what it held then; false when its volume cannot
    // be mounted.
    bool Insert();
    // Pulls the plug: its volume goes at once, the window hears of it through its event loop.
    // Callable from any thread.
    bool Pull();

    // Every file of the plug by its path below the root, inserted or not.
    std::map<std::string, std::string> Files();
    // The files left in the bare mount point while the plug is out: what was written after it went.
    std::map<std::string, std::string> StrayFiles() const;

private:
    void Notify(bool arrival);
    void WriteMountTable(bool mounted) const;

    std::filesystem::path folder_;
    std::filesystem::path source_; // the files put before insertion
    std::filesystem::path mountPoint_;
    std::unique_ptr<PlugImage> image_;
    std::unique_ptr<FatPlug> fat_;
    std::string whyFolder_;
    std::string unavailable_;
    std::unique_ptr<FolderDeviceSide> folderDevices_;
    CAutoCheck* window_ = nullptr;
    std::atomic<bool> inserted_{false};
    bool loaded_ = false; // the files put are on the plug
    int snapshots_ = 0;
};

// Every regular file below `folder` by its path below it, with its content.
std::map<std::string, std::string> FilesBelow(const std::filesystem::path& folder);
