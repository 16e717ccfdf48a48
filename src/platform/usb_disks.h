#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// One disk block device of the machine, as udev sees it.
struct DiskDevice {
    // The instance id of the USB device that the disk belongs to, "USB\VID_vvvv&PID_pppp\serial"
    // from its idVendor, idProduct and serial ("USB\VID_vvvv&PID_pppp" when it has no serial);
    // empty when the disk is not on USB.
    std::string usbInstanceId;
    dev_t deviceNumber = 0;              // 0 when udev states none
    std::vector<dev_t> partitionNumbers; // the device numbers of its partitions
};

// The disks present now, in udev's order; nothing when udev cannot list them.
std::optional<std::vector<DiskDevice>> ListDisks();
