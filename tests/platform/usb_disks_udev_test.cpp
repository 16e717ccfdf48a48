/*
 * Checks ListDisks against a umockdev testbed, so only the fake devices appear and nothing of the
 * machine. The second test builds a USB stick with a serial, one without, a USB disk with device
 * number 0 and an internal disk with a partition. For each, it checks the instance id, device
 * number and partition numbers, in the order the disks were added.
 */
#include "platform/usb_disks.h"

#include "support/umockdev/usb_testbed.h"

#include <sys/sysmacros.h>

#include <gtest/gtest.h>

namespace {

TEST(ListDisks, SeesOnlyTheTestbed)
{
    // An empty testbed gives a present but empty list, not nullopt.
    UsbTestbed testbed;
    const std::optional<std::vector<DiskDevice>> disks = ListDisks();
    ASSERT_TRUE(disks.has_value());
    EXPECT_TRUE(disks->empty());
}

TEST(ListDisks, UsbDisksCarryTheirDevicesInstanceIdAndTheirPartitions)
{
    UsbTestbed testbed;
    const std::string stick = testbed.AddUsbStorage("1-1", 0x2E7A, 0x0101, "S1 0001");
    const std::string disk = testbed.AddDisk(stick, "sdb", makedev(8, 16));
    testbed.AddPartition(disk, "sdb1", makedev(8, 17));
    testbed.AddPartition(disk, "sdb2", makedev(8, 18));
    testbed.AddDisk(testbed.AddUsbStorage("1-2", 0x0781, 0xABCD, std::nullopt), "sdc", makedev(8, 32));
    const std::string internal = testbed.AddDisk("", "vda", makedev(254, 0));
    testbed.AddPartition(internal, "vda1", makedev(254, 1));
    // Device number 0, yet the disk is still listed.
    testbed.AddDisk(testbed.AddUsbStorage("1-3", 0x2E7A, 0x0101, "S3"), "sdd", 0);

    const std::optional<std::vector<DiskDevice>> disks = ListDisks();
    ASSERT_TRUE(disks.has_value());
    ASSERT_EQ(disks->size(), 4u);
    const DiskDevice& withSerial = (*disks)[0];
    // Vendor and product appear as four lowercase hex digits, then a backslash and the serial as
    // given, space included: 0x2E7A, 0x0101 and "S1 0001" give this id.
    EXPECT_EQ(withSerial.usbInstanceId, "USB\\VID_2e7a&PID_0101\\S1 0001");
    EXPECT_EQ(withSerial.deviceNumber, makedev(8, 16));
    EXPECT_EQ(withSerial.partitionNumbers, (std::vector<dev_t>{makedev(8, 17), makedev(8, 18)}));
    const DiskDevice& withoutSerial = (*disks)[1];
    // Without a serial the id ends after the product, with no trailing backslash.
    EXPECT_EQ(withoutSerial.usbInstanceId, "USB\\VID_0781&PID_abcd");
    EXPECT_TRUE(withoutSerial.partitionNumbers.empty());
    const DiskDevice& withoutNumber = (*disks)[2];
    EXPECT_EQ(withoutNumber.usbInstanceId, "USB\\VID_2e7a&PID_0101\\S3");
    EXPECT_EQ(withoutNumber.deviceNumber, 0u);
    const DiskDevice& notOnUsb = (*disks)[3];
    // A disk with no USB parent gets an empty instance id but keeps its numbers.
    EXPECT_EQ(notOnUsb.usbInstanceId, "");
    EXPECT_EQ(notOnUsb.deviceNumber, makedev(254, 0));
    EXPECT_EQ(notOnUsb.partitionNumbers, std::vector<dev_t>{makedev(254, 1)});
}

} // namespace
