#pragma once

#include "platform/mountinfo.h"
#include "platform/unique_fd.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

// What happened to a volume: it was mounted, or its mount went away.
enum class VolumeEvent {
    kArrival,
    kRemoval,
};

struct VolumeChange {
    VolumeEvent event;
    std::string mountPoint;

    bool operator==(const VolumeChange&) const = default;
};

using VolumeHandler = std::function<void(const VolumeChange& change)>;
using VolumePredicate = std::function<bool(const MountEntry& mount)>;

// Whether a mount is a volume: a whole file system on a block device.
bool IsBlockDeviceMount(const MountEntry& mount);

// The volume changes between two mount tables: first every mount that went away, in the order of
// `before`; then the first new mount, in the order of `after`, that `isVolume` accepts. Several
// volumes mounted at once thus give one arrival, as one plug is taken at a time.
std::vector<VolumeChange> DiffMountTables(const std::vector<MountEntry>& before, const std::vector<MountEntry>& after,
                                          const VolumePredicate& isVolume);

// Reports volume arrivals and removals as the mount table at `mountInfoPath` changes. The kernel
// marks a change of a mount table with POLLPRI on its mountinfo file; the watcher waits for that
// in the event loop of the thread that makes it, and reports on that thread.
class MountWatcher {
public:
    explicit MountWatcher(VolumeHandler handler, std::string mountInfoPath = kSelfMountInfo,
                          VolumePredicate isVolume = IsBlockDeviceMount);
    ~MountWatcher();
    MountWatcher(const MountWatcher&) = delete;
    MountWatcher& operator=(const MountWatcher&) = delete;

    // False when the mount table could not be opened: then nothing is reported.
    bool IsWatching() const { return notifier_ != nullptr; }

private:
    void OnMountTableChanged();

    VolumeHandler handler_;
    std::string mountInfoPath_;
    VolumePredicate isVolume_;
    UniqueFd fd_; // declared before the notifier, which watches it
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<MountEntry> table_;
};
