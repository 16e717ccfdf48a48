#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

typedef struct _UMockdevTestbed UMockdevTestbed;

// A fake /sys for libudev, made with umockdev: while it lives, udev sees exactly the devices
// added to it and nothing of the machine. Needs umockdev's preload (the udev suites' main sees
// to it).
class UsbTestbed {
public:
    UsbTestbed();
    ~UsbTestbed();
    UsbTestbed(const UsbTestbed&) = delete;
    UsbTestbed& operator=(const UsbTestbed&) = delete;

    // A USB device with a mass-storage interface and a SCSI host below it, named after `port`
    // ("1-2"). Returns the host's syspath, the parent for the device's disks. Without `serial`
    // the device has no serial attribute.
    std::string AddUsbStorage(const std::string& port, uint16_t vid, uint16_t pid,
                              const std::optional<std::string>& serial);

    // A block device of devtype "disk" below `parent` (empty: not below any bus), or a
    // "partition" below a disk; `number` 0 gives it no device number. Returns its syspath.
    std::string AddDisk(const std::string& parent, const std::string& name, dev_t number);
    std::string AddPartition(const std::string& disk, const std::string& name, dev_t number);

private:
    std::string AddBlockDevice(const std::string& parent, const std::string& name, const char* devtype, dev_t number);
    void LinkDeviceNumber(const std::string& syspath, dev_t number);

    UMockdevTestbed* testbed_;
    int hosts_ = 0;
};
