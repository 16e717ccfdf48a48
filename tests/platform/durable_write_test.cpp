#include "platform/durable_write.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class DurableWriteTest : public ::testing::Test {
protected:
    DurableWriteTest() { WriteFile(source(), "new content"); }

    fs::path source() const { return dir_.path() / "cache" / "a.bin"; }
    fs::path plug() const { return dir_.path() / "plug"; }

    ReplaceResult Replace(const fs::path& destination) const
    {
        return ReplaceWithCopy(source().string(), destination.string());
    }

    // The names in the plug folder: a temporary file must never stay behind.
    std::vector<std::string> PlugNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(plug())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir_;
};

TEST_F(DurableWriteTest, ReplacesAFileOrWritesANewOne)
{
    WriteFile(plug() / "old.bin", "old content that is longer");
    fs::permissions(source(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    EXPECT_EQ(Replace(plug() / "old.bin"), ReplaceResult::Replaced);
    EXPECT_EQ(Replace(plug() / "fresh.bin"), ReplaceResult::Replaced);

    EXPECT_EQ(ReadFile(plug() / "old.bin"), "new content");
    EXPECT_EQ(ReadFile(plug() / "fresh.bin"), "new content");
    EXPECT_EQ(fs::status(plug() / "fresh.bin").permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(PlugNames(), (std::vector<std::string>{"fresh.bin", "old.bin"}));
}

TEST_F(DurableWriteTest, AFolderInTheWayCannotBeReplaced)
{
    WriteFile(plug() / "full" / "inner.txt", "kept");
    fs::create_directories(plug() / "empty");

    EXPECT_EQ(Replace(plug() / "full"), ReplaceResult::CannotReplace);
    EXPECT_EQ(Replace(plug() / "empty"), ReplaceResult::CannotReplace);

    EXPECT_EQ(ReadFile(plug() / "full" / "inner.txt"), "kept");
    EXPECT_EQ(PlugNames(), (std::vector<std::string>{"empty", "full"}));
}

TEST_F(DurableWriteTest, AFailedCopyLeavesTheOldFile)
{
    WriteFile(plug() / "old.bin", "old");
    fs::create_directories(dir_.path() / "cache" / "folder");

    EXPECT_EQ(ReplaceWithCopy((dir_.path() / "missing").string(), (plug() / "old.bin").string()),
              ReplaceResult::CopyFailed);
    EXPECT_EQ(ReplaceWithCopy((dir_.path() / "cache" / "folder").string(), (plug() / "old.bin").string()),
              ReplaceResult::CopyFailed);
    EXPECT_EQ(Replace(plug() / "no-such-folder" / "a.bin"), ReplaceResult::CopyFailed);

    EXPECT_EQ(ReadFile(plug() / "old.bin"), "old");
    EXPECT_EQ(PlugNames(), std::vector<std::string>{"old.bin"});
}

TEST_F(DurableWriteTest, ALinkInTheWayIsReplacedItselfNotWrittenThrough)
{
    WriteFile(dir_.path() / "outside.txt", "outside");
    fs::create_directories(plug());
    fs::create_symlink(dir_.path() / "outside.txt", plug() / "link.bin");

    EXPECT_EQ(Replace(plug() / "link.bin"), ReplaceResult::Replaced);

    EXPECT_FALSE(fs::is_symlink(plug() / "link.bin"));
    EXPECT_EQ(ReadFile(plug() / "link.bin"), "new content");
    EXPECT_EQ(ReadFile(dir_.path() / "outside.txt"), "outside");
}

TEST_F(DurableWriteTest, SyncNeedsAFolder)
{
    EXPECT_TRUE(SyncFileSystemOf(dir_.path().string()));
    EXPECT_FALSE(SyncFileSystemOf((dir_.path() / "missing").string()));
    EXPECT_FALSE(SyncFileSystemOf(source().string()));
}

} // namespace
