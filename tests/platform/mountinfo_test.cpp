/*
 * Checks ParseMountInfo, which turns mountinfo text into MountEntry values in line order. The
 * device comes from the major:minor field, the root from the fourth field and the mount point from
 * the fifth. Octal escapes are decoded and bad lines are dropped. ReadMountInfo applies the parser
 * to a file and gives no value when the file cannot be read.
 */
#include "platform/mountinfo.h"

#include "support/temp_dir.h"

#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(MountInfo, EntriesInFileOrderWithDeviceRootAndMountPoint)
{
    // The optional fields ("shared:1", "master:3") vary in number, so the parser must find the
    // lone "-" to know where the fields after it begin.
    const std::vector<MountEntry> entries = ParseMountInfo(
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "28 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
        "97 28 8:17 / /media/user/STICK rw,nosuid,nodev shared:52 master:3 - vfat /dev/sdb1 rw,fmask=0022\n"
        "98 28 8:17 /backup /mnt/backup rw - vfat /dev/sdb1 rw");
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].device, makedev(0, 21));
    EXPECT_EQ(entries[1].mountPoint, "/");
    EXPECT_EQ(entries[2].device, makedev(8, 17));
    EXPECT_EQ(entries[2].root, "/");
    EXPECT_EQ(entries[2].mountPoint, "/media/user/STICK");
    EXPECT_EQ(entries[3].root, "/backup");
    EXPECT_EQ(entries[3].mountPoint, "/mnt/backup");
}

TEST(MountInfo, OctalEscapesInPathsAreDecoded)
{
    // A backslash followed by three octal digits becomes one byte: \134 is a backslash, \040 a
    // space, \011 a tab, \012 a newline. "\08" holds a non-octal digit and "\x" is no octal
    // escape, so both are kept as written.
    const std::vector<MountEntry> entries = ParseMountInfo(
        "97 28 8:17 /a\\134b /media/user/MY\\040STICK\\011tab\\012line rw - vfat /dev/sdb1 rw\n"
        "98 28 8:18 / /media/not\\08escape\\x rw - vfat /dev/sdb2 rw\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].root, "/a\\b");
    EXPECT_EQ(entries[0].mountPoint, "/media/user/MY STICK\ttab\nline");
    EXPECT_EQ(entries[1].mountPoint, "/media/not\\08escape\\x");
}

TEST(MountInfo, MalformedLinesAreSkipped)
{
    // In order, the rejected lines have no fields, a non-numeric id, a device with no minor, a
    // non-numeric minor, no "-" separator, too few fields after it, and an empty root. A last line
    // without a newline is still kept.
    const std::vector<MountEntry> entries = ParseMountInfo(
        "\n"
        "garbage\n"
        "x 28 8:1 / /a rw - vfat /dev/sda1 rw\n"
        "40 28 8 / /b rw - vfat /dev/sda1 rw\n"
        "40 28 8:x / /c rw - vfat /dev/sda1 rw\n"
        "40 28 8:1 / /d rw shared:1 vfat /dev/sda1 rw\n"
        "40 28 8:1 / /e rw - vfat\n"
        "40 28 8:1  /f rw - vfat /dev/sda1 rw\n"
        "41 28 8:2 / /kept rw - vfat /dev/sda2 rw\n"
        "42 28 8:3 / /last rw - vfat /dev/sda3 rw");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].device, makedev(8, 2));
    EXPECT_EQ(entries[1].mountPoint, "/last");
}

TEST(MountInfo, ReadsAFileAndFailsOnOneThatCannotBeRead)
{
    TempDir dir;
    WriteFile(dir.path() / "mountinfo", "97 28 8:17 / /media/STICK rw - vfat /dev/sdb1 rw\n");
    const std::optional<std::vector<MountEntry>> entries = ReadMountInfo((dir.path() / "mountinfo").string());
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->front().mountPoint, "/media/STICK");

    std::filesystem::create_directory(dir.path() / "folder");
    // A missing file and a folder both give no value rather than an empty table.
    EXPECT_FALSE(ReadMountInfo((dir.path() / "missing").string()).has_value());
    EXPECT_FALSE(ReadMountInfo((dir.path() / "folder").string()).has_value());
}

} // namespace
