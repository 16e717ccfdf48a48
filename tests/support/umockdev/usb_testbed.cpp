/*
 * Builds a umockdev testbed laid out like sysfs for a USB stick: a usb device, its mass-storage
 * interface and a scsi host below it, then disks and partitions below that host. Each add returns
 * the new syspath, which the caller passes as the parent of the next add, so parents must be added
 * first. Block devices that have a device number also get a link under /sys/dev/block, so lookups
 * by number find them.
 */
#include "support/umockdev/usb_testbed.h"

#include <sys/sysmacros.h>
#include <umockdev.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

namespace {

// umockdev takes attributes and properties as NULL-terminated name, value lists.
class NameValueList {
public:
    // Names and values alternate in one list, so the pointer array reads name, value, name, value
    // and then NULL.
    void Add(const std::string& name, const std::string& value)
    {
        texts_.push_back(name);
        texts_.push_back(value);
    }
    gchar** get()
    {
        // The pointers are rebuilt on each call and point into texts_, so they stay valid only
        // while the list lives and receives no further Add.
        pointers_.clear();
        for (std::string& text : texts_) pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
        return pointers_.data();
    }

private:
    std::vector<std::string> texts_;
    std::vector<gchar*> pointers_;
};

std::string Hex4(uint16_t value)
{
    char text[8];
    // Gives four zero-padded, lowercase hex digits: 0x0781 gives "0781".
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

std::string AddDevice(UMockdevTestbed* testbed, const char* subsystem, const std::string& name,
                      const std::string& parent, NameValueList& attributes, NameValueList& properties)
{
    // An empty parent is passed as NULL, so the device is added with no parent in the testbed.
    gchar* path = umockdev_testbed_add_devicev(testbed, subsystem, name.c_str(),
                                               parent.empty() ? nullptr : parent.c_str(), attributes.get(),
                                               properties.get());
    // A failed add marks the test failed but carries on with an empty syspath; passed as a parent,
    // that empty syspath again means no parent.
    EXPECT_NE(path, nullptr) << "umockdev could not add " << name;
    std::string syspath = path ? path : "";
    g_free(path);
    return syspath;
}

} // namespace

UsbTestbed::UsbTestbed() : testbed_(umockdev_testbed_new()) {}

UsbTestbed::~UsbTestbed()
{
    g_object_unref(testbed_);
}

std::string UsbTestbed::AddUsbStorage(const std::string& port, uint16_t vid, uint16_t pid,
                                      const std::optional<std::string>& serial)
{
    NameValueList attributes;
    attributes.Add("idVendor", Hex4(vid));
    attributes.Add("idProduct", Hex4(pid));
    if (serial) attributes.Add("serial", *serial);
    NameValueList properties;
    properties.Add("DEVTYPE", "usb_device");
    const std::string device = AddDevice(testbed_, "usb", port, "", attributes, properties);

    NameValueList interfaceAttributes;
    // 08 is the USB mass-storage interface class.
    interfaceAttributes.Add("bInterfaceClass", "08");
    NameValueList interfaceProperties;
    interfaceProperties.Add("DEVTYPE", "usb_interface");
    const std::string interface = AddDevice(testbed_, "usb", port + ":1.0", device, interfaceAttributes,
                                            interfaceProperties);

    NameValueList none;
    NameValueList hostProperties;
    hostProperties.Add("DEVTYPE", "scsi_host");
    // hosts_ numbers the SCSI hosts host0, host1 and so on across all calls on this testbed, so
    // two storage devices never share a host name.
    return AddDevice(testbed_, "scsi", "host" + std::to_string(hosts_++), interface, none, hostProperties);
}

std::string UsbTestbed::AddDisk(const std::string& parent, const std::string& name, dev_t number)
{
    return AddBlockDevice(parent, name, "disk", number);
}

std::string UsbTestbed::AddPartition(const std::string& disk, const std::string& name, dev_t number)
{
    return AddBlockDevice(disk, name, "partition", number);
}

std::string UsbTestbed::AddBlockDevice(const std::string& parent, const std::string& name, const char* devtype,
                                       dev_t number)
{
    NameValueList attributes;
    NameValueList properties;
    properties.Add("DEVTYPE", devtype);
    // With number 0, the device gets no dev attribute, no MAJOR or MINOR property and no
    // /sys/dev/block link.
    if (number != 0) {
        // For example, a number made from major 8 and minor 1 gives dev "8:1", MAJOR "8" and MINOR
        // "1".
        const std::string majorText = std::to_string(major(number));
        const std::string minorText = std::to_string(minor(number));
        attributes.Add("dev", majorText + ":" + minorText);
        properties.Add("MAJOR", majorText);
        properties.Add("MINOR", minorText);
    }
    const std::string syspath = AddDevice(testbed_, "block", name, parent, attributes, properties);
    if (number != 0 && !syspath.empty()) LinkDeviceNumber(syspath, number);
    return syspath;
}

// As the kernel's sysfs does, /sys/dev/block names each block device by its number, which is how
// a mount's device is told to be a block device.
void UsbTestbed::LinkDeviceNumber(const std::string& syspath, dev_t number)
{
    gchar* sysDir = umockdev_testbed_get_sys_dir(testbed_);
    const std::filesystem::path folder = std::filesystem::path(sysDir) / "dev" / "block";
    g_free(sysDir);
    std::filesystem::create_directories(folder);
    const std::string name = std::to_string(major(number)) + ":" + std::to_string(minor(number));
    // Strips the leading "/sys" and climbs two folders out of dev/block: syspath
    // "/sys/devices/sda" with number 8:0 gives the link "8:0" pointing to "../../devices/sda",
    // which stays inside the testbed's own sys folder.
    std::filesystem::create_symlink("../.." + syspath.substr(std::string_view("/sys").size()), folder / name);
}
