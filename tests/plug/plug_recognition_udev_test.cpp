/*
 * Checks EnumeratePlugs against fake USB disks in a umockdev testbed and a mountinfo file the test
 * writes. A USB disk becomes a plug only when its vendor and product match the build's first
 * accepted entry and it has a device number. A plug's volume root comes from a mount of its disk
 * or one of its partitions, read with its octal escapes decoded and a separator appended. New
 * records are appended after those the list held, and disks of one device share a record.
 */
#include "plug/plug_recognition.h"

#include "support/temp_dir.h"
#include "support/umockdev/usb_testbed.h"

#include <sys/sysmacros.h>

#include <gtest/gtest.h>

namespace {

// Fake USB disks in a testbed and a mount table written by the test: nothing of the machine.
class EnumeratePlugsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The table holds complements, and an entry with a zero vendor complement ends it, so
        // without an enabled first entry no disk could be a plug.
        ASSERT_NE(g_acceptedPlugIds[0].vendorComplement, 0) << "the build accepts no plug id";
        ASSERT_NE(g_acceptedPlugIds[0].enabled, 0u);
    }

    // Undoing the stored complement gives the id a fake device must carry to be accepted.
    static uint16_t AcceptedVid() { return static_cast<uint16_t>(~g_acceptedPlugIds[0].vendorComplement); }
    static uint16_t AcceptedPid() { return static_cast<uint16_t>(~g_acceptedPlugIds[0].productComplement); }

    // A plug on USB port `port` with one disk and, when `partition` is not 0, one partition.
    void AddPlug(const std::string& port, const std::string& serial, const std::string& diskName, dev_t disk,
                 dev_t partition)
    {
        // AddUsbStorage returns the USB device's path, which becomes the disk's parent.
        const std::string path = testbed_.AddDisk(testbed_.AddUsbStorage(port, AcceptedVid(), AcceptedPid(), serial),
                                                  diskName, disk);
        // The partition takes the disk's name plus "1", e.g. "sdb1".
        if (partition != 0) testbed_.AddPartition(path, diskName + "1", partition);
    }

    // Lines follow the kernel's mountinfo layout: mount id, parent id, major:minor, the root
    // within the file system, then the mount point.
    void Mount(const std::string& lines) { mountInfo_ += lines; }

    PlugDeviceList Enumerate(PlugDeviceList list = {})
    {
        // The table is written only here, so every Mount call must come before Enumerate.
        WriteFile(dir_.path() / "mountinfo", mountInfo_);
        // The second argument points EnumeratePlugs at this file; 1 means the enumeration ran.
        EXPECT_EQ(EnumeratePlugs(&list, (dir_.path() / "mountinfo").string()), 1);
        return list;
    }

    UsbTestbed testbed_;
    TempDir dir_;
    // Proc and the root file system on 254:1, neither on a plug.
    std::string mountInfo_ =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "28 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n";
};

TEST_F(EnumeratePlugsTest, AnAcceptedUsbDiskWithAMountedPartitionIsAPlug)
{
    AddPlug("1-1", "4C5300012305", "sdb", makedev(8, 16), makedev(8, 17));
    // In mountinfo "\040" stands for a space, so the root comes out as "VALTRECK PLUG"; with two
    // mounts of 8:17, the first line gives the root.
    Mount("97 28 8:17 / /media/user/VALTRECK\\040PLUG rw,nosuid shared:52 - vfat /dev/sdb1 rw\n"
          "98 28 8:17 / /mnt/second rw - vfat /dev/sdb1 rw\n");
    const PlugDeviceList plugs = Enumerate();
    ASSERT_EQ(plugs.size(), 1u);
    const PlugDevice& plug = plugs.front();
    EXPECT_EQ(plug.VID, AcceptedVid());
    EXPECT_EQ(plug.PID, AcceptedPid());
    EXPECT_EQ(plug.serial, "4C5300012305");
    EXPECT_EQ(plug.volumeRoot, "/media/user/VALTRECK PLUG/");
    // The record holds the whole disk's number 8:16, not the mounted partition's.
    EXPECT_EQ(plug.diskNumbers, std::vector<uint64_t>{makedev(8, 16)});
}

TEST_F(EnumeratePlugsTest, DisksThatAreNoPlugsLeaveNoTrace)
{
    // A disk with no USB parent, one with a wrong vendor, one with a wrong product and one with
    // device number 0: none becomes a plug, even when mounted.
    testbed_.AddDisk("", "vda", makedev(254, 0));
    testbed_.AddDisk(testbed_.AddUsbStorage("1-1", static_cast<uint16_t>(AcceptedVid() + 1), AcceptedPid(), "S1"),
                     "sdb", makedev(8, 16));
    testbed_.AddDisk(testbed_.AddUsbStorage("1-2", AcceptedVid(), static_cast<uint16_t>(AcceptedPid() + 1), "S2"),
                     "sdc", makedev(8, 32));
    AddPlug("1-3", "S3", "sdd", 0, 0); // no device number
    Mount("97 28 254:0 / /media/user/DATA rw - ext4 /dev/vda rw\n"
          "98 28 8:16 / /media/user/OTHER rw - vfat /dev/sdb rw\n");
    EXPECT_TRUE(Enumerate().empty());
}

TEST_F(EnumeratePlugsTest, APlugWithoutAMountedVolumeHasAnEmptyRoot)
{
    AddPlug("1-1", "S1", "sdb", makedev(8, 16), makedev(8, 17));
    // A mount whose root is "/sub" shows only a folder of the volume and does not count; 8:33
    // belongs to no plug disk.
    Mount("97 28 8:17 /sub /mnt/bound rw - vfat /dev/sdb1 rw\n"
          "98 28 8:33 / /media/user/ELSEWHERE rw - vfat /dev/sdc1 rw\n");
    const PlugDeviceList plugs = Enumerate();
    ASSERT_EQ(plugs.size(), 1u);
    EXPECT_EQ(plugs.front().volumeRoot, "");
}

TEST_F(EnumeratePlugsTest, AMountTableThatCannotBeReadLeavesRootsEmpty)
{
    AddPlug("1-1", "S1", "sdb", makedev(8, 16), 0);
    PlugDeviceList plugs;
    // A mount table that cannot be read still lets the enumeration succeed; only the roots stay
    // empty.
    EXPECT_EQ(EnumeratePlugs(&plugs, (dir_.path() / "missing").string()), 1);
    ASSERT_EQ(plugs.size(), 1u);
    EXPECT_EQ(plugs.front().volumeRoot, "");
}

TEST_F(EnumeratePlugsTest, TwoPlugsGiveTwoRecordsAfterThoseTheListHad)
{
    AddPlug("1-1", "S1", "sdb", makedev(8, 16), 0);
    AddPlug("1-2", "S2", "sdc", makedev(8, 32), makedev(8, 33));
    // The mounts are listed in the opposite order, yet the records follow the disks; S1 is mounted
    // as a whole disk without a partition.
    Mount("97 28 8:33 / /media/user/SECOND rw - vfat /dev/sdc1 rw\n"
          "98 28 8:16 / /media/user/FIRST rw - vfat /dev/sdb rw\n");
    PlugDeviceList earlier;
    // A record already in the list stays first and is not checked against the new ones.
    earlier.push_back(PlugDevice{1, 2, "/media/earlier/", "E", {7}});
    const PlugDeviceList plugs = Enumerate(earlier);
    std::vector<std::string> serialsAndRoots;
    for (const PlugDevice& plug : plugs) serialsAndRoots.push_back(plug.serial + " " + plug.volumeRoot);
    EXPECT_EQ(serialsAndRoots,
              (std::vector<std::string>{"E /media/earlier/", "S1 /media/user/FIRST/", "S2 /media/user/SECOND/"}));
}

TEST_F(EnumeratePlugsTest, TwoDisksOfOnePlugShareOneRecord)
{
    // The serial "CARD&READER" becomes "CARD" in the record, the part before the '&', as
    // ParseUsbInstanceId cuts "5&2B3C4D5E&0&1" to "5".
    const std::string reader = testbed_.AddUsbStorage("1-1", AcceptedVid(), AcceptedPid(), "CARD&READER");
    testbed_.AddDisk(reader, "sdb", makedev(8, 16));
    testbed_.AddDisk(reader, "sdc", makedev(8, 32));
    Mount("97 28 8:32 / /media/user/CARD rw - vfat /dev/sdc rw\n");
    const PlugDeviceList plugs = Enumerate();
    ASSERT_EQ(plugs.size(), 1u);
    EXPECT_EQ(plugs.front().serial, "CARD");
    // The root stays empty although sdc is mounted: the shared record keeps what the first disk,
    // sdb, brought, and sdb has no mount.
    EXPECT_EQ(plugs.front().volumeRoot, "");
    EXPECT_EQ(plugs.front().diskNumbers, (std::vector<uint64_t>{makedev(8, 16), makedev(8, 32)}));
}

} // namespace
