#include "platform/mount_watcher.h"

#include <sys/sysmacros.h>

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <algorithm>
#include <filesystem>

namespace {

bool Contains(const std::vector<MountEntry>& table, unsigned long mountId)
{
    return std::ranges::any_of(table, [mountId](const MountEntry& entry) { return entry.mountId == mountId; });
}

} // namespace

bool IsBlockDeviceMount(const MountEntry& mount)
{
    if (mount.root != "/") return false; // a folder of a file system mounted elsewhere too
    const std::string node =
        "/sys/dev/block/" + std::to_string(major(mount.device)) + ":" + std::to_string(minor(mount.device));
    std::error_code error;
    return std::filesystem::exists(node, error);
}

std::vector<VolumeChange> DiffMountTables(const std::vector<MountEntry>& before, const std::vector<MountEntry>& after,
                                          const VolumePredicate& isVolume)
{
    std::vector<VolumeChange> changes;
    for (const MountEntry& entry : before) {
        if (!Contains(after, entry.mountId)) changes.push_back({VolumeEvent::kRemoval, entry.mountPoint});
    }
    for (const MountEntry& entry : after) {
        if (!Contains(before, entry.mountId) && isVolume(entry)) {
            changes.push_back({VolumeEvent::kArrival, entry.mountPoint});
            break;
        }
    }
    return changes;
}

MountWatcher::MountWatcher(VolumeHandler handler, std::string mountInfoPath, VolumePredicate isVolume)
    : handler_(std::move(handler)), mountInfoPath_(std::move(mountInfoPath)), isVolume_(std::move(isVolume))
{
    // Opened before the first read, so that a change in between still marks the file.
    fd_.Reset(::open(mountInfoPath_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_) return;
    table_ = ReadMountInfo(mountInfoPath_).value_or(std::vector<MountEntry>{});
    notifier_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Exception);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { OnMountTableChanged(); });
}

// The notifier, declared after the descriptor, goes before it is closed.
MountWatcher::~MountWatcher() = default;

void MountWatcher::OnMountTableChanged()
{
    // The poll that reported the change has cleared the mark; reading the table anew is enough.
    std::optional<std::vector<MountEntry>> table = ReadMountInfo(mountInfoPath_);
    if (!table) return;
    const std::vector<VolumeChange> changes = DiffMountTables(table_, *table, isVolume_);
    // The table is current before any handler runs: a handler may run a nested event loop (a
    // message box) in which the next change is reported.
    table_ = std::move(*table);
    for (const VolumeChange& change : changes) handler_(change);
}
