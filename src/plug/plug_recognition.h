#pragma once

#include "platform/mount_watcher.h"
#include "platform/mountinfo.h"
#include "platform/usb_disks.h"
#include "plug/plug_device.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// One entry of the table of accepted plug ids. The ids are stored as their one's complements.
struct AcceptedPlugId {
    uint16_t vendorComplement;  // the stored word plus the vendor id gives 0xFFFF
    uint16_t productComplement;
    uint32_t enabled;           // the entry counts only when this is not 0
};

// The accepted plug ids, fixed at build time. The table ends at the first entry whose
// vendorComplement is 0.
extern const AcceptedPlugId g_acceptedPlugIds[];

// Whether an enabled entry of `table`, before its end marker, accepts the ids.
bool IsAcceptedPlugId(const AcceptedPlugId* table, uint16_t vid, uint16_t pid);

// Adds to `list` a record, or a disk to an existing record, for each attached plug disk: a disk
// whose USB device carries accepted ids. Volumes are looked up in the mountinfo file at
// `mountInfoPath`. Never empties the list. Returns 1 when a list is given, else 0; whether a
// plug was found shows in the list only.
int EnumeratePlugs(PlugDeviceList* list, const std::string& mountInfoPath = kSelfMountInfo);

// Reads vendor id, product id and serial out of a USB instance id "USB\VID_vvvv&PID_pppp\serial";
// the serial ends at the first "&" of the last part. Returns 1 when both "VID_" and "PID_" were
// found, else 0. The serial is set only on success.
int ParseUsbInstanceId(std::string_view instanceId, uint16_t& vid, uint16_t& pid, std::string& serial);

// When `volume` is a mount of a whole file system on `disk` or one of its partitions, writes its
// mount point with a trailing "/" into `root` and returns 1; else returns 0 and leaves `root` alone.
int FindVolumeOfDisk(const MountEntry& volume, const DiskDevice& disk, std::string& root);

// Records one plug disk: appends its number to the record of the same VID, PID and serial (whose
// volume root stays), or appends a new record. Returns 1, or 0 when memory ran out (the list
// then keeps what it had).
int AddPlugDevice(PlugDeviceList& list, uint16_t vid, uint16_t pid, uint64_t diskNumber, const std::string& volumeRoot,
                  const std::string& serial);

// The device side as the plug worker and the main window see it, so that they can be tested
// against a fake.
class DeviceSide {
public:
    virtual ~DeviceSide() = default;
    // Adds the plugs attached now to `list`, as EnumeratePlugs does.
    virtual int EnumeratePlugs(PlugDeviceList* list) = 0;
    // From now on reports each volume arrival and removal to `handler`, on the calling thread;
    // an empty handler ends the reports.
    virtual void WatchVolumes(VolumeHandler handler) = 0;
};

// The machine's own devices: libudev and this process's mount table.
class SystemDeviceSide final : public DeviceSide {
public:
    int EnumeratePlugs(PlugDeviceList* list) override;
    void WatchVolumes(VolumeHandler handler) override;

private:
    std::unique_ptr<MountWatcher> watcher_;
};
