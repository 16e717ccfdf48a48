#include "test_plug.h"

#include "private_mounts.h"

#include "app/auto_check.h"
#include "support/temp_dir.h"

#include <sys/sysmacros.h>

#include <QMetaObject>

#include <cstdlib>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// A made-up partition number for a folder plug: udev's testbed is all that knows it.
const dev_t kFolderPartition = makedev(240, 17);

// "KESTROVANE_E2E_PLUG=folder" makes every plug a folder, "fat" a FAT32 volume, so that those ways
// are run too.
bool PlugKindForced(std::string_view kind)
{
    const char* forced = std::getenv("KESTROVANE_E2E_PLUG");
    return forced != nullptr && std::string_view(forced) == kind;
}

// Room for what a walk puts on the plug; FAT32 needs 33 MiB at least.
constexpr size_t kFatMegabytes = 64;

// A mount point as mountinfo writes it: blanks and backslashes as octal escapes.
std::string MountInfoEscaped(const std::string& path)
{
    std::string escaped;
    for (const char c : path) {
        if (c == ' ') {
            escaped += "\\040";
        } else if (c == '\\') {
            escaped += "\\134";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

std::map<std::string, std::string> FilesBelow(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(folder, error); !error && entry != fs::end(entry);
         entry.increment(error)) {
        if (entry->is_regular_file()) files[fs::relative(entry->path(), folder).string()] = ReadFile(entry->path());
    }
    return files;
}

TestPlug::TestPlug(const fs::path& folder)
    : folder_(folder), source_(folder / "files"), mountPoint_(folder / "media" / "VALTRECK PLUG")
{
    fs::create_directories(source_);
    fs::create_directories(mountPoint_);
    if (PlugKindForced("fat")) {
        whyFolder_ = "KESTROVANE_E2E_PLUG=fat: a FAT32 image through the user-space FAT driver";
        fat_ = std::make_unique<FatPlug>(mountPoint_, kFatMegabytes);
        unavailable_ = fat_->unavailable();
        // Out until the test inserts it.
        fat_->Eject();
    } else if (PlugKindForced("folder")) {
        whyFolder_ = "KESTROVANE_E2E_PLUG=folder";
    } else if (!PrivateMountsUnavailableReason().empty()) {
        whyFolder_ = "no private mount namespace: " + PrivateMountsUnavailableReason();
    } else {
        image_ = std::make_unique<PlugImage>(folder / "image");
        if (!image_->failure().empty()) {
            whyFolder_ = "no plug image: " + image_->failure();
            image_.reset();
        }
    }
    if (!image_) {
        folderDevices_ = std::make_unique<FolderDeviceSide>((folder / "mountinfo").string());
        WriteMountTable(false);
    }
}

TestPlug::~TestPlug()
{
    if (image_ && inserted_) image_->Unmount(mountPoint_);
}

dev_t TestPlug::partitionNumber() const
{
    return image_ ? image_->deviceNumber() : kFolderPartition;
}

void TestPlug::Put(const std::string& path, const std::string& content)
{
    WriteFile(source_ / path, content);
}

bool TestPlug::Insert()
{
    if (image_) {
        if (!loaded_ && !image_->CopyIn(source_)) return false;
        loaded_ = true;
        inserted_ = image_->Mount(mountPoint_);
        return inserted_;
    }
    if (fat_) {
        if (!fat_->Insert()) return false;
        // By content only: the FAT driver keeps no owners or modes to copy.
        if (!loaded_) {
            for (const auto& [path, content] : FilesBelow(source_)) WriteFile(mountPoint_ / path, content);
        }
        loaded_ = true;
    } else if (loaded_) {
        fs::remove(mountPoint_);
        fs::rename(folder_ / "pulled", mountPoint_);
    } else {
        fs::copy(source_, mountPoint_, fs::copy_options::recursive);
        loaded_ = true;
    }
    WriteMountTable(true);
    inserted_ = true;
    Notify(true);
    return true;
}

bool TestPlug::Pull()
{
    inserted_ = false;
    if (image_) return image_->Unmount(mountPoint_);
    if (fat_) {
        fat_->Pull();
        WriteMountTable(false);
        Notify(false);
        return true;
    }
    // What stays is an empty folder where the volume was, as after an unmount.
    fs::rename(mountPoint_, folder_ / "pulled");
    fs::create_directory(mountPoint_);
    WriteMountTable(false);
    Notify(false);
    return true;
}

void TestPlug::Notify(bool arrival)
{
    if (window_ == nullptr) return;
    const VolumeEvent event = arrival ? VolumeEvent::kArrival : VolumeEvent::kRemoval;
    // As the mount watcher does: the window hears of it on its own thread.
    QMetaObject::invokeMethod(
        window_,
        [window = window_, event, mountPoint = mountPoint_.string()] { window->OnDeviceChange(event, &mountPoint); },
        Qt::QueuedConnection);
}

void TestPlug::WriteMountTable(bool mounted) const
{
    std::string table = "28 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n";
    if (mounted) {
        table += "97 28 " + std::to_string(major(kFolderPartition)) + ":" + std::to_string(minor(kFolderPartition)) +
                 " / " + MountInfoEscaped(mountPoint_.string()) + " rw,nosuid shared:52 - vfat /dev/sdb1 rw\n";
    }
    WriteFile(folder_ / "mountinfo", table);
}

std::map<std::string, std::string> TestPlug::Files()
{
    if (inserted_) return FilesBelow(mountPoint_);
    if (fat_) {
        // Looked at as a user does: inserted into another machine, ejected again.
        if (!fat_->Insert()) return {{"(unreadable image)", ""}};
        auto files = FilesBelow(mountPoint_);
        fat_->Eject();
        return files;
    }
    if (!image_) return FilesBelow(folder_ / "pulled");
    const fs::path snapshot = folder_ / ("snapshot" + std::to_string(++snapshots_));
    if (!image_->CopyOut(snapshot)) return {{"(unreadable image)", ""}};
    return FilesBelow(snapshot);
}

std::map<std::string, std::string> TestPlug::StrayFiles() const
{
    return FilesBelow(mountPoint_);
}
