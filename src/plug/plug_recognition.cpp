/*
 * Finds the attached plugs. It lists the disks and reads the mount table, then keeps each disk
 * whose USB instance id parses to ids accepted by the build-time table. Each kept disk is paired
 * with the first whole-file-system mount found on it or on one of its partitions. AddPlugDevice
 * then records it, merging disks that share VID, PID and serial into one record. SystemDeviceSide
 * forwards that enumeration and owns the mount watcher that reports volume changes.
 */
#include "plug/plug_recognition.h"

#include "plug/trace_log.h"

#include <algorithm>
#include <charconv>
#include <new>

namespace {

// Builds an entry in the stored form, with both ids complemented and enabled set to 1; vid 0x0001
// is stored as 0xFFFE.
constexpr AcceptedPlugId AcceptPlugId(uint16_t vid, uint16_t pid)
{
    return {static_cast<uint16_t>(~vid), static_cast<uint16_t>(~pid), 1};
}

// At most four characters from `from`, ending before `stop` or the end of the text, read as
// hexadecimal up to the first character that is not a hexadecimal digit (none: 0). `end` gets
// the position after those characters.
uint16_t ReadIdPart(std::string_view id, size_t from, char stop, size_t& end)
{
    // When `from` is at the end of the text, the loop adds nothing and from_chars gets an empty
    // range, so the value stays 0. With "1G&" the scan stops at '&', so `end` lands after "G".
    // from_chars still reads only "1", giving 1.
    end = from;
    while (end < id.size() && end - from < 4 && id[end] != stop) ++end;
    uint16_t value = 0;
    std::from_chars(id.data() + from, id.data() + end, value, 16);
    return value;
}

} // namespace

// The ids come from the build (KESTROVANE_PLUG_IDS, see the README).
const AcceptedPlugId g_acceptedPlugIds[] = {
#include "accepted_plug_ids.inc"
    {0, 0, 0},
};

bool IsAcceptedPlugId(const AcceptedPlugId* table, uint16_t vid, uint16_t pid)
{
    // The walk stops at the first stored vendor word of 0, so a vendor id of 0xFFFF, whose
    // complement is 0, is never accepted.
    for (const AcceptedPlugId* entry = table; entry->vendorComplement != 0; ++entry) {
        if (entry->enabled != 0 && entry->vendorComplement == static_cast<uint16_t>(~vid) &&
            entry->productComplement == static_cast<uint16_t>(~pid)) {
            return true;
        }
    }
    return false;
}

int EnumeratePlugs(PlugDeviceList* list, const std::string& mountInfoPath)
{
    // Without a list nothing is enumerated and the result is 0.
    if (list == nullptr) return 0;
    const std::optional<std::vector<DiskDevice>> disks = ListDisks();
    // A failed disk listing still returns 1, leaving the list as it was.
    if (!disks) return 1;
    // An unreadable mount table only leaves every plug without a volume root; the disks are still
    // recorded.
    const std::vector<MountEntry> volumes = ReadMountInfo(mountInfoPath).value_or(std::vector<MountEntry>{});
    for (const DiskDevice& disk : *disks) {
        uint16_t vid = 0;
        uint16_t pid = 0;
        std::string serial;
        // A disk counts only when its instance id parses and the ids pass the table.
        if (!ParseUsbInstanceId(disk.usbInstanceId, vid, pid, serial) || !IsAcceptedPlugId(g_acceptedPlugIds, vid, pid)) {
            continue;
        }
        if (disk.deviceNumber == 0) continue; // without its number the disk cannot be told from others
        std::string root;
        // The first mount that lies on the disk wins. When none does, `root` stays empty and the
        // record has no volume root.
        for (const MountEntry& volume : volumes) {
            if (FindVolumeOfDisk(volume, disk, root)) break;
        }
        // A disk that AddPlugDevice cannot record for lack of memory is simply absent from the
        // list.
        AddPlugDevice(*list, vid, pid, disk.deviceNumber, root, serial);
    }
    return 1;
}

// Trace of "USB\VID_1234&PID_ABCD\SER1&0". "VID_" is at 4, and "1234" is read up to the '&' at 12.
// "PID_" is searched from 12 and found at 13. "ABCD" is read up to 21. The last backslash is at
// 21, which is not before `end`, so the serial is "SER1".
int ParseUsbInstanceId(std::string_view instanceId, uint16_t& vid, uint16_t& pid, std::string& serial)
{
    // Too short a text fails before vid and pid are touched; a later failure leaves them zeroed or
    // half set.
    if (instanceId.size() < 4) return 0;
    vid = 0;
    pid = 0;
    const size_t vendorAt = instanceId.find("VID_");
    if (vendorAt == std::string_view::npos) return 0;
    size_t end = 0;
    vid = ReadIdPart(instanceId, vendorAt + 4, '&', end);
    // The search starts after the vendor digits, so "PID_" must follow "VID_".
    const size_t productAt = instanceId.find("PID_", end);
    if (productAt == std::string_view::npos) return 0;
    pid = ReadIdPart(instanceId, productAt + 4, '\\', end);
    const size_t lastBackslash = instanceId.rfind('\\');
    // With no backslash after the product id, as in "USB\VID_1234&PID_ABCD", the last backslash is
    // the one at 3. That lies before `end`, so the parse succeeds with an empty serial.
    if (lastBackslash == std::string_view::npos || lastBackslash < end) {
        serial.clear();
        return 1;
    }
    const std::string_view lastPart = instanceId.substr(lastBackslash + 1);
    serial = lastPart.substr(0, lastPart.find('&'));
    return 1;
}

int FindVolumeOfDisk(const MountEntry& volume, const DiskDevice& disk, std::string& root)
{
    // A mount of a folder inside the file system is not where the volume's root is.
    if (volume.root != "/" || volume.mountPoint.empty()) return 0;
    // The mount's device may be the whole disk or any of its partitions.
    const bool onDisk = volume.device == disk.deviceNumber ||
                        std::ranges::find(disk.partitionNumbers, volume.device) != disk.partitionNumbers.end();
    if (!onDisk) return 0;
    root = volume.mountPoint;
    // mountPoint was checked non-empty above, so `root` has a last character to test.
    if (root.back() != '/') root += '/';
    return 1;
}

int AddPlugDevice(PlugDeviceList& list, uint16_t vid, uint16_t pid, uint64_t diskNumber, const std::string& volumeRoot,
                  const std::string& serial)
{
    // Both std::vector::push_back and std::list::push_back leave their container unchanged when
    // they throw bad_alloc. That is what lets a 0 mean that the list keeps what it had.
    try {
        for (PlugDevice& device : list) {
            // Disks merge by VID, PID and serial only. The merged record keeps the volume root it
            // was created with, and `volumeRoot` is ignored here.
            if (device.VID == vid && device.PID == pid && device.serial == serial) {
                device.diskNumbers.push_back(diskNumber);
                return 1;
            }
        }
        list.push_back(PlugDevice{vid, pid, volumeRoot, serial, {diskNumber}});
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int SystemDeviceSide::EnumeratePlugs(PlugDeviceList* list)
{
    // Uses the default mount info path, this process's own mount table.
    return ::EnumeratePlugs(list);
}

void SystemDeviceSide::WatchVolumes(VolumeHandler handler)
{
    // The old watcher is destroyed first, so at most one exists. An empty handler therefore just
    // ends the reports.
    watcher_.reset();
    if (!handler) return;
    watcher_ = std::make_unique<MountWatcher>(std::move(handler));
    // A watcher that could not start is still kept; the failure is only logged.
    if (!watcher_->IsWatching()) LogError(std::string("Cannot watch the mount table ") + kSelfMountInfo);
}
