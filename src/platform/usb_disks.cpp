/*
 * Lists block devices through udev in one pass. Each "disk" becomes a DiskDevice with its USB
 * instance id and device number, and each "partition" is filed under its parent disk's syspath. A
 * second pass hands each disk the partitions filed under its own syspath. UdevPtr owns every udev
 * handle, so each early return frees them.
 */
#include "platform/usb_disks.h"

#include <libudev.h>

#include <map>
#include <memory>

namespace {

// One deleter for the three udev handle types; overloading picks the matching unref call.
struct UdevDeleter {
    void operator()(udev* context) const { udev_unref(context); }
    void operator()(udev_enumerate* enumeration) const { udev_enumerate_unref(enumeration); }
    void operator()(udev_device* device) const { udev_device_unref(device); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

std::string SysattrText(udev_device* device, const char* name)
{
    const char* value = udev_device_get_sysattr_value(device, name);
    // A missing attribute reads as empty, which UsbInstanceIdOf takes as no id.
    return value ? value : "";
}

// The instance id of the USB device that `disk` belongs to, in the form USB\VID_vvvv&PID_pppp\serial.
std::string UsbInstanceIdOf(udev_device* disk)
{
    // The parent belongs to the disk and is freed with it.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(disk, "usb", "usb_device");
    if (usb == nullptr) return {};
    const std::string vendor = SysattrText(usb, "idVendor");
    const std::string product = SysattrText(usb, "idProduct");
    if (vendor.empty() || product.empty()) return {};
    // For example idVendor "abcd", idProduct "1234" and serial "X1" give USB\VID_abcd&PID_1234\X1.
    std::string id = "USB\\VID_" + vendor + "&PID_" + product;
    if (const char* serial = udev_device_get_sysattr_value(usb, "serial")) {
        id += '\\';
        id += serial;
    }
    return id;
}

std::string ParentDiskPath(udev_device* partition)
{
    udev_device* disk = udev_device_get_parent_with_subsystem_devtype(partition, "block", "disk");
    return disk ? udev_device_get_syspath(disk) : "";
}

} // namespace

std::optional<std::vector<DiskDevice>> ListDisks()
{
    UdevPtr<udev> context(udev_new());
    if (!context) return std::nullopt;
    UdevPtr<udev_enumerate> enumeration(udev_enumerate_new(context.get()));
    if (!enumeration || udev_enumerate_add_match_subsystem(enumeration.get(), "block") < 0 ||
        udev_enumerate_scan_devices(enumeration.get()) < 0) {
        return std::nullopt;
    }

    std::vector<DiskDevice> disks;
    // Runs parallel to disks, index for index, so the second pass can find each disk's partitions
    // by syspath.
    std::vector<std::string> diskPaths;
    std::map<std::string, std::vector<dev_t>> partitionsByDisk;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
        const char* path = udev_list_entry_get_name(entry);
        UdevPtr<udev_device> device(udev_device_new_from_syspath(context.get(), path));
        if (!device) continue;
        const char* type = udev_device_get_devtype(device.get());
        // A block device with no devtype is neither disk nor partition and is skipped.
        if (type == nullptr) continue;
        const std::string_view devtype = type;
        if (devtype == "disk") {
            disks.push_back({UsbInstanceIdOf(device.get()), udev_device_get_devnum(device.get()), {}});
            diskPaths.emplace_back(udev_device_get_syspath(device.get()));
        } else if (devtype == "partition") {
            partitionsByDisk[ParentDiskPath(device.get())].push_back(udev_device_get_devnum(device.get()));
        }
    }
    for (size_t i = 0; i < disks.size(); ++i) {
        const auto partitions = partitionsByDisk.find(diskPaths[i]);
        // A disk with no partitions filed under it keeps an empty list.
        if (partitions != partitionsByDisk.end()) disks[i].partitionNumbers = partitions->second;
    }
    return disks;
}
