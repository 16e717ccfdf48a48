#include "plug/plug_recognition.h"

#include <sys/sysmacros.h>

#include <gtest/gtest.h>

namespace {

constexpr uint16_t kUntouched = 0xAAAA;

struct InstanceIdCase {
    const char* id;
    int result;
    uint16_t vid;
    uint16_t pid;
    const char* serial; // what the serial holds afterwards; it starts as "before"
};

void PrintTo(const InstanceIdCase& c, std::ostream* out)
{
    *out << '"' << c.id << '"';
}

class ParseUsbInstanceIdTest : public testing::TestWithParam<InstanceIdCase> {};

TEST_P(ParseUsbInstanceIdTest, GivesIdsAndSerial)
{
    const InstanceIdCase& c = GetParam();
    uint16_t vid = kUntouched;
    uint16_t pid = kUntouched;
    std::string serial = "before";
    EXPECT_EQ(ParseUsbInstanceId(c.id, vid, pid, serial), c.result);
    EXPECT_EQ(vid, c.vid);
    EXPECT_EQ(pid, c.pid);
    EXPECT_EQ(serial, c.serial);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseUsbInstanceIdTest,
    testing::Values(
        // Ids of real devices, as the udev side forms them and as other systems write them.
        InstanceIdCase{"USB\\VID_0781&PID_5567\\4C530001230506112345", 1, 0x0781, 0x5567, "4C530001230506112345"},
        InstanceIdCase{"USB\\VID_090C&PID_1000\\AA00000000001234", 1, 0x090C, 0x1000, "AA00000000001234"},
        InstanceIdCase{"USB\\VID_2e7a&PID_0101", 1, 0x2E7A, 0x0101, ""},
        // Made up for a device without a serial number, and for one interface of a composite device.
        InstanceIdCase{"USB\\VID_0781&PID_5567\\5&2B3C4D5E&0&1", 1, 0x0781, 0x5567, "5"},
        InstanceIdCase{"USB\\VID_046D&PID_C52B&MI_00\\7&1A2B3C4D&0&0000", 1, 0x046D, 0xC52B, "7"},
        // Not on USB, or no ids.
        InstanceIdCase{"SCSI\\Disk&Ven_WDC&Prod_WD10\\4&1234&0&000", 0, 0, 0, "before"},
        InstanceIdCase{"usb\\vid_0781&pid_5567\\S1", 0, 0, 0, "before"},
        InstanceIdCase{"", 0, kUntouched, kUntouched, "before"},
        InstanceIdCase{"VID", 0, kUntouched, kUntouched, "before"},
        // "VID_" without "PID_" after it keeps the vendor id read so far.
        InstanceIdCase{"USB\\VID_0781\\S1", 0, 0x0781, 0, "before"},
        InstanceIdCase{"USB\\PID_5567&VID_0781\\S1", 0, 0x0781, 0, "before"},
        InstanceIdCase{"USB\\VID_07", 0, 0x07, 0, "before"},
        // A vendor part longer than four characters counts with its first four.
        InstanceIdCase{"USB\\VID_078123&PID_5567\\S1", 1, 0x0781, 0x5567, "S1"},
        // Hexadecimal up to the first other character; none at all gives 0.
        InstanceIdCase{"USB\\VID_07G1&PID_XY&7\\S1", 1, 0x07, 0, "S1"},
        // The product part ends before a backslash only.
        InstanceIdCase{"USB\\VID_0781&PID_55&67\\S1", 1, 0x0781, 0x55, "S1"},
        InstanceIdCase{"USB\\VID_0781&PID_5\\S1", 1, 0x0781, 0x5, "S1"},
        // The serial follows the last backslash, which must come after the product part.
        InstanceIdCase{"USB\\VID_0781&PID_5567", 1, 0x0781, 0x5567, ""},
        InstanceIdCase{"USB\\VID_0781&PID_5567\\", 1, 0x0781, 0x5567, ""},
        InstanceIdCase{"USB\\VID_0781&PID_5567\\A\\B&C", 1, 0x0781, 0x5567, "B"}));

TEST(AcceptedPlugIds, OnlyEnabledEntriesBeforeTheEndMarkerMatchTheComplements)
{
    const AcceptedPlugId table[] = {
        {static_cast<uint16_t>(~0x1111), static_cast<uint16_t>(~0x2222), 0},
        {static_cast<uint16_t>(~0x3333), static_cast<uint16_t>(~0x4444), 7},
        {0, 0, 0},
        {static_cast<uint16_t>(~0x5555), static_cast<uint16_t>(~0x6666), 1},
    };
    EXPECT_TRUE(IsAcceptedPlugId(table, 0x3333, 0x4444));
    EXPECT_FALSE(IsAcceptedPlugId(table, 0x1111, 0x2222)) << "disabled";
    EXPECT_FALSE(IsAcceptedPlugId(table, 0x5555, 0x6666)) << "after the end marker";
    EXPECT_FALSE(IsAcceptedPlugId(table, 0x3333, 0x2222));
    EXPECT_FALSE(IsAcceptedPlugId(table, 0xCCCC, 0xBBBB)) << "the stored words themselves";
}

TEST(AcceptedPlugIds, AnEmptyTableAcceptsNothing)
{
    const AcceptedPlugId table[] = {{0, 0x1234, 1}, {static_cast<uint16_t>(~0x3333), static_cast<uint16_t>(~0x4444), 1}};
    EXPECT_FALSE(IsAcceptedPlugId(table, 0xFFFF, 0xEDCB));
    EXPECT_FALSE(IsAcceptedPlugId(table, 0x3333, 0x4444));
}

TEST(AddPlugDevice, DisksOfOneIdentityShareTheFirstDisksRecord)
{
    PlugDeviceList list;
    EXPECT_EQ(AddPlugDevice(list, 0x2E7A, 0x0101, makedev(8, 16), "/media/u/STICK/", "S1"), 1);
    EXPECT_EQ(AddPlugDevice(list, 0x2E7A, 0x0101, makedev(8, 32), "/media/u/OTHER/", "S1"), 1);
    ASSERT_EQ(list.size(), 1u);
    const PlugDevice& plug = list.front();
    EXPECT_EQ(plug.VID, 0x2E7A);
    EXPECT_EQ(plug.PID, 0x0101);
    EXPECT_EQ(plug.serial, "S1");
    EXPECT_EQ(plug.volumeRoot, "/media/u/STICK/");
    EXPECT_EQ(plug.diskCount(), 2);
    EXPECT_EQ(plug.diskNumbers, (std::vector<uint64_t>{makedev(8, 16), makedev(8, 32)}));
}

TEST(AddPlugDevice, OtherSerialsOrIdsMakeNewRecordsAppendedInOrder)
{
    PlugDeviceList list;
    list.push_back(PlugDevice{0x1111, 0x2222, "/media/old/", "OLD", {1}});
    AddPlugDevice(list, 0x2E7A, 0x0101, 10, "/a/", "S1");
    AddPlugDevice(list, 0x2E7A, 0x0101, 11, "/b/", "S2");
    AddPlugDevice(list, 0x2E7A, 0x0101, 12, "/c/", "s1"); // serials compare case-sensitively
    AddPlugDevice(list, 0x2E7A, 0x0102, 13, "", "S1");
    std::vector<std::string> roots;
    for (const PlugDevice& plug : list) {
        roots.push_back(plug.volumeRoot);
        EXPECT_EQ(plug.diskCount(), 1);
    }
    EXPECT_EQ(roots, (std::vector<std::string>{"/media/old/", "/a/", "/b/", "/c/", ""}));
}

TEST(FindVolumeOfDisk, AMountOfTheDiskOrOfItsPartitionGivesItsRoot)
{
    const DiskDevice disk{"USB\\VID_2e7a&PID_0101\\S1", makedev(8, 16), {makedev(8, 17), makedev(8, 18)}};
    struct Case {
        MountEntry volume;
        int result;
        const char* root;
    };
    const Case cases[] = {
        {{makedev(8, 18), "/", "/media/u/STICK"}, 1, "/media/u/STICK/"},
        {{makedev(8, 16), "/", "/media/u/WHOLE DISK"}, 1, "/media/u/WHOLE DISK/"},
        {{makedev(8, 16), "/", "/"}, 1, "/"},
        {{makedev(8, 33), "/", "/media/u/OTHER"}, 0, "untouched"},
        {{makedev(0, 16), "/", "/run"}, 0, "untouched"},
        {{makedev(8, 17), "/sub", "/mnt/bound"}, 0, "untouched"}, // a folder of the volume, bound elsewhere
    };
    for (const Case& c : cases) {
        std::string root = "untouched";
        EXPECT_EQ(FindVolumeOfDisk(c.volume, disk, root), c.result) << c.volume.mountPoint;
        EXPECT_EQ(root, c.root);
    }
}

TEST(EnumeratePlugs, WithoutAListGivesZero)
{
    EXPECT_EQ(EnumeratePlugs(nullptr), 0);
}

} // namespace
