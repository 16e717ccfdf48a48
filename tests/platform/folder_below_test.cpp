#include "platform/folder_below.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

bool SameFolder(int fd, const fs::path& folder)
{
    struct stat opened {};
    struct stat expected {};
    return ::fstat(fd, &opened) == 0 && ::stat(folder.c_str(), &expected) == 0 && opened.st_dev == expected.st_dev &&
           opened.st_ino == expected.st_ino;
}

// A link that stays inside the root, written relative to where it lies ("L" -> "real"), is as
// much refused as one that leads out: no part of the way may be a link, wherever it points.
TEST(FolderBelow, ALinkInsideTheRootIsNeverWalkedThrough)
{
    TempDir dir;
    const fs::path root = dir.path() / "plug";
    WriteFile(root / "real/deeper/inner.txt", "inner");
    fs::create_directory_symlink("real", root / "L");
    fs::create_directory_symlink(".", root / "here");
    const UniqueFd rootFd = OpenFolder(root.string());
    ASSERT_TRUE(rootFd);

    for (const std::string path : {"L", "L/deeper", "here/real"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(OpenFolderBelow(rootFd.get(), path));
        EXPECT_FALSE(MakeFolderBelow(rootFd.get(), path + "/new"));
    }
    EXPECT_FALSE(RemoveFileBelow(rootFd.get(), "L/deeper/inner.txt"));

    EXPECT_EQ(ReadFile(root / "real/deeper/inner.txt"), "inner");
    EXPECT_FALSE(fs::exists(root / "real/new"));
    EXPECT_FALSE(fs::exists(root / "real/deeper/new"));
    EXPECT_FALSE(fs::exists(root / "real/real/new"));
    // The folders themselves, reached without a link, are open to use.
    const UniqueFd deeper = OpenFolderBelow(rootFd.get(), "real/deeper");
    EXPECT_TRUE(deeper && SameFolder(deeper.get(), root / "real/deeper"));
}

} // namespace
