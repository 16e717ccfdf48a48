#include "platform/durable_write.h"

#include "platform/folder_below.h"
#include "platform/md5.h"

#include "support/child_process.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The names in `folder`: a temporary file must never stay behind.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Copies `source` to `name` in `folder` as the plug writer does: a temporary copy, then the rename.
WriteResult Replace(const fs::path& source, const fs::path& folder, const std::string& name, const std::string& md5)
{
    RegularFile input(source.string());
    const UniqueFd fd = OpenFolder(folder.string());
    std::string temporary;
    const WriteResult written = WriteTemporaryCopy(input, fd.get(), md5, temporary);
    if (written != WriteResult::Done) return written;
    return RenameOver(fd.get(), temporary, name);
}

class DurableWriteTest : public ::testing::Test {
protected:
    DurableWriteTest()
    {
        WriteFile(source(), "new content");
        fs::create_directories(plug());
    }

    fs::path source() const { return dir_.path() / "cache" / "a.bin"; }
    fs::path plug() const { return dir_.path() / "plug"; }
    WriteResult Replace(const std::string& name, const std::string& md5 = Md5OfBytes("new content")) const
    {
        return ::Replace(source(), plug(), name, md5);
    }

    TempDir dir_;
};

TEST_F(DurableWriteTest, ReplacesAFileOrWritesANewOne)
{
    WriteFile(plug() / "old.bin", "old content that is longer");
    fs::permissions(source(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    EXPECT_EQ(Replace("old.bin"), WriteResult::Done);
    EXPECT_EQ(Replace("fresh.bin"), WriteResult::Done);

    EXPECT_EQ(ReadFile(plug() / "old.bin"), "new content");
    EXPECT_EQ(ReadFile(plug() / "fresh.bin"), "new content");
    EXPECT_EQ(fs::status(plug() / "fresh.bin").permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Names(plug()), (std::vector<std::string>{"fresh.bin", "old.bin"}));
}

TEST_F(DurableWriteTest, ACopyWhoseBytesDoNotGiveTheListedDigestIsNeverPutInPlace)
{
    WriteFile(plug() / "old.bin", "old");

    EXPECT_EQ(Replace("old.bin", Md5OfBytes("what the list says")), WriteResult::CopyFailed);
    EXPECT_EQ(Replace("new.bin", ""), WriteResult::CopyFailed);

    EXPECT_EQ(ReadFile(plug() / "old.bin"), "old");
    EXPECT_EQ(Names(plug()), std::vector<std::string>{"old.bin"});
}

TEST_F(DurableWriteTest, ASourceThatCannotBeReadLeavesNothing)
{
    fs::create_directories(dir_.path() / "cache" / "folder");
    const std::string md5 = Md5OfBytes("new content");
    EXPECT_EQ(::Replace(dir_.path() / "missing", plug(), "a.bin", md5), WriteResult::CopyFailed);
    EXPECT_EQ(::Replace(dir_.path() / "cache" / "folder", plug(), "a.bin", md5), WriteResult::CopyFailed);
    EXPECT_TRUE(Names(plug()).empty());
}

TEST_F(DurableWriteTest, ARenameOverAFolderCannotReplaceAndRemovesTheCopy)
{
    WriteFile(plug() / "full" / "inner.txt", "kept");
    fs::create_directories(plug() / "empty");
    RegularFile input(source().string());
    const UniqueFd folder = OpenFolder(plug().string());
    std::string temporary;
    ASSERT_EQ(WriteTemporaryCopy(input, folder.get(), Md5OfBytes("new content"), temporary), WriteResult::Done);
    EXPECT_TRUE(IsTemporaryName(temporary));

    EXPECT_EQ(RenameOver(folder.get(), temporary, "full"), WriteResult::CannotReplace);

    EXPECT_EQ(ReadFile(plug() / "full" / "inner.txt"), "kept");
    EXPECT_EQ(Names(plug()), (std::vector<std::string>{"empty", "full"}));
}

TEST_F(DurableWriteTest, ALinkInTheWayIsReplacedItselfNotWrittenThrough)
{
    WriteFile(dir_.path() / "outside.txt", "outside");
    fs::create_symlink(dir_.path() / "outside.txt", plug() / "link.bin");

    EXPECT_EQ(Replace("link.bin"), WriteResult::Done);

    EXPECT_FALSE(fs::is_symlink(plug() / "link.bin"));
    EXPECT_EQ(ReadFile(plug() / "link.bin"), "new content");
    EXPECT_EQ(ReadFile(dir_.path() / "outside.txt"), "outside");
}

// Only what this writer could have made counts as its left-over: the shape it writes, and a file.
TEST_F(DurableWriteTest, LeftOverTemporaryFilesGoAndNothingElse)
{
    const std::string ours = ".kestrovane-0123456789abcdef.tmp";
    const std::string kept = ".kestrovane-fedcba9876543210.tmp";
    for (const std::string& name : {ours, kept, std::string(".kestrovane-a1B2c3"), std::string(".kestrovane-abcdef"),
                                    std::string(".kestrovane-0123456789ABCDEF.tmp"),
                                    std::string(".kestrovane-0123456789abcde.tmp"),
                                    std::string(".kestrovane-0123456789abcdef.tmp2"),
                                    std::string("kestrovane-0123456789abcdef.tmp"), std::string("user.txt")}) {
        WriteFile(plug() / name, "x");
    }
    fs::create_directories(plug() / ".kestrovane-00000000000000aa.tmp");
    fs::create_symlink(dir_.path() / "cache", plug() / ".kestrovane-00000000000000bb.tmp");

    RemoveTemporaryCopies(OpenFolder(plug().string()).get(), [&](const std::string& name) { return name == kept; });

    EXPECT_EQ(Names(plug()),
              (std::vector<std::string>{".kestrovane-00000000000000aa.tmp", ".kestrovane-00000000000000bb.tmp",
                                        ".kestrovane-0123456789ABCDEF.tmp", ".kestrovane-0123456789abcde.tmp",
                                        ".kestrovane-0123456789abcdef.tmp2", ".kestrovane-a1B2c3", ".kestrovane-abcdef",
                                        kept, "kestrovane-0123456789abcdef.tmp", "user.txt"}));
}

TEST_F(DurableWriteTest, SyncNeedsAFolder)
{
    EXPECT_TRUE(SyncFileSystemOf(dir_.path().string()));
    EXPECT_FALSE(SyncFileSystemOf((dir_.path() / "missing").string()));
    EXPECT_FALSE(SyncFileSystemOf(source().string()));
}

// On a file system of 256 KiB: the old file takes 150 KiB, so a new one of 200 KiB fits only in
// its place, and one of 300 KiB not at all.
TEST(DurableWriteOnAFullDisk, AFileThatFitsOnlyInPlaceIsWrittenThereAndNoCopyStaysBehind)
{
    const SmallFileSystemRun run = RunOnSmallFileSystem(256 * 1024, [](const fs::path& disk) -> std::string {
        TempDir cache;
        const std::string fits(200 * 1024, 'n');
        const std::string tooBig(300 * 1024, 'b');
        WriteFile(cache.path() / "fits", fits);
        WriteFile(cache.path() / "too-big", tooBig);
        WriteFile(disk / "a.bin", std::string(150 * 1024, 'o'));
        const UniqueFd folder = OpenFolder(disk.string());

        RegularFile input((cache.path() / "fits").string());
        std::string temporary;
        if (WriteTemporaryCopy(input, folder.get(), Md5OfBytes(fits), temporary) != WriteResult::NoSpace) {
            return "a temporary copy fitted beside the old file";
        }
        // A temporary file left half written would hold the room the copy in place needs.
        if (Names(disk) != std::vector<std::string>{"a.bin"}) return "a temporary file stayed after running out of room";
        if (!input.Rewind() || ReplaceInPlace(input, folder.get(), "a.bin", Md5OfBytes(fits)) != WriteResult::Done) {
            return "the file was not written in place";
        }
        if (ReadFile(disk / "a.bin") != fits) return "the file in place is not the new one";

        RegularFile big((cache.path() / "too-big").string());
        const WriteResult result = ReplaceInPlace(big, folder.get(), "a.bin", Md5OfBytes(tooBig));
        if (result != WriteResult::NoSpace) return "a file too big for the disk was not refused for lack of room";
        if (!Names(disk).empty()) return "a part of a file that did not fit stayed";
        return {};
    });
    if (!run.available) GTEST_SKIP() << run.verdict;
    EXPECT_EQ(run.verdict, "");
}

// Whether the bytes `pattern` stand in the image file itself, that is, on the device.
bool ImageHolds(const fs::path& image, const std::string& pattern)
{
    return ReadFile(image).find(pattern) != std::string::npos;
}

// Runs `body` with an image (ext2 unless `makeFileSystem` makes another) loop-mounted at `mount` in
// a child of its own; `body` gets the image file and the mount point. The image file shows only
// what has reached the device.
SmallFileSystemRun OnLoopImage(const std::function<std::string(const fs::path& image, const fs::path& mount)>& body,
                               const std::string& makeFileSystem = "mkfs.ext2 -q -F")
{
    return RunOnSmallFileSystem(32 << 20, [&](const fs::path& disk) -> std::string {
        const fs::path image = disk / "plug.img";
        const fs::path mount = disk / "plug";
        fs::create_directories(mount);
        const std::string make = makeFileSystem + " '" + image.string() + "' 8M >/dev/null 2>&1";
        const std::string attach = "mount -o loop '" + image.string() + "' '" + mount.string() + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0 || std::system(attach.c_str()) != 0) return "SKIP no loop device";
        std::string verdict = body(image, mount);
        std::system(("umount '" + mount.string() + "'").c_str());
        return verdict;
    });
}

// The sync that comes before the renames reaches the device: the whole file system is flushed,
// not one folder of it.
TEST(DurableWriteOnADevice, TheSyncPutsWhatWasWrittenOnTheDevice)
{
    const SmallFileSystemRun run = OnLoopImage([](const fs::path& image, const fs::path& mount) -> std::string {
        const std::string pattern = "written-" + std::string(4000, 'w') + "-to-the-device";
        WriteFile(mount / "sub/a.bin", pattern);
        if (ImageHolds(image, pattern)) return "SKIP the bytes reached the device before any sync";
        if (!SyncFileSystemOf(mount.string())) return "the sync failed";
        return ImageHolds(image, pattern) ? "" : "the bytes are not on the device after the sync";
    });
    if (!run.available || run.verdict.starts_with("SKIP")) GTEST_SKIP() << run.verdict;
    EXPECT_EQ(run.verdict, "");
}

// A file written in place is on the device as soon as the write returns: no old version remains.
TEST(DurableWriteOnADevice, AFileWrittenInPlaceIsOnTheDeviceAtOnce)
{
    const SmallFileSystemRun run = OnLoopImage([](const fs::path& image, const fs::path& mount) -> std::string {
        TempDir cache;
        const std::string pattern = "in-place-" + std::string(4000, 'p') + "-on-the-device";
        WriteFile(cache.path() / "new.bin", pattern);
        WriteFile(mount / "a.bin", "old");
        const UniqueFd folder = OpenFolder(mount.string());
        RegularFile input((cache.path() / "new.bin").string());
        if (ReplaceInPlace(input, folder.get(), "a.bin", Md5OfBytes(pattern)) != WriteResult::Done) {
            return "not written in place";
        }
        return ImageHolds(image, pattern) ? "" : "the file in place is not on the device";
    });
    if (!run.available || run.verdict.starts_with("SKIP")) GTEST_SKIP() << run.verdict;
    EXPECT_EQ(run.verdict, "");
}

// Runs `body` in a child process that has dropped to the unprivileged user "nobody", as the
// program runs for a desktop user: its verdict, or what kept it from running.
std::string AsUnprivilegedUser(const std::function<std::string()>& body)
{
    constexpr uid_t kNobody = 65534;
    const ChildResult child = RunInChildProcess(
        [&](int out) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                ::setresuid(kNobody, kNobody, kNobody) != 0) {
                WriteAll(out, "cannot become an unprivileged user");
                return 0;
            }
            WriteAll(out, body());
            return 0;
        },
        std::chrono::seconds(30));
    if (!child.ended || child.exitCode != 0) return "the unprivileged child failed: " + child.output;
    return child.output;
}

// The room a file may take in place of the old one is the room that a user may take, without the
// blocks the file system keeps for root: on an ext4 plug whose free blocks hold the new file and
// whose blocks open to a user do not, the check says no, as the kernel does when the user writes.
TEST(DurableWriteOnADevice, TheRoomInPlaceIsTheRoomAUserMayTake)
{
    const SmallFileSystemRun run = OnLoopImage(
        [](const fs::path&, const fs::path& mount) -> std::string {
            fs::permissions(mount, fs::perms::all);
            WriteFile(mount / "old.bin", std::string(256 << 10, 'o'));
            const UniqueFd folder = OpenFolder(mount.string());
            struct statvfs sizes {};
            if (::syncfs(folder.get()) != 0 || ::fstatvfs(folder.get(), &sizes) != 0) return "no sizes";
            // All that a user may take but 64 KiB goes to a file of root's.
            const off_t filler = static_cast<off_t>(sizes.f_bavail * sizes.f_frsize) - (64 << 10);
            const UniqueFd fill(::openat(folder.get(), "filler.bin", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            if (!fill || ::fallocate(fill.get(), 0, 0, filler) != 0) return "the image could not be filled";
            struct stat old {};
            if (::syncfs(folder.get()) != 0 || ::fstatvfs(folder.get(), &sizes) != 0 ||
                ::fstatat(folder.get(), "old.bin", &old, 0) != 0) {
                return "no sizes";
            }
            const uint64_t open = sizes.f_bavail * sizes.f_frsize;
            const uint64_t keptForRoot = (sizes.f_bfree - sizes.f_bavail) * sizes.f_frsize;
            const uint64_t taken = static_cast<uint64_t>(old.st_blocks) * 512;
            if (keptForRoot < (512 << 10)) return "the image keeps too little room for root";
            // Halfway into the room kept for root.
            const std::string content(taken + open + keptForRoot / 2, 'n');
            TempDir cache;
            WriteFile(cache.path() / "new.bin", content);
            RegularFile input((cache.path() / "new.bin").string());

            const std::string asUser = AsUnprivilegedUser([&]() -> std::string {
                if (!HasRoomInPlaceOf(folder.get(), "old.bin", taken)) return "no room for a file as large as the old";
                if (HasRoomInPlaceOf(folder.get(), "old.bin", content.size())) return "the room kept for root counted";
                if (ReplaceInPlace(input, folder.get(), "old.bin", Md5OfBytes(content)) != WriteResult::NoSpace) {
                    return "the user could take the room kept for root";
                }
                return {};
            });
            if (!asUser.empty()) return asUser;
            // Root may take it: the free blocks do hold the file.
            if (!input.Rewind() ||
                ReplaceInPlace(input, folder.get(), "old.bin", Md5OfBytes(content)) != WriteResult::Done) {
                return "root could not write the file: the free blocks do not hold it";
            }
            return {};
        },
        "mkfs.ext4 -q -F -m 20");
    if (!run.available || run.verdict.starts_with("SKIP")) GTEST_SKIP() << run.verdict;
    EXPECT_EQ(run.verdict, "");
}

} // namespace
