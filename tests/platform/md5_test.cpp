#include "platform/md5.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(Md5, KnownDigestsInLowercase)
{
    EXPECT_EQ(Md5OfBytes(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5OfBytes("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(Md5, FileDigestMatchesBytesAcrossBlocks)
{
    TempDir dir;
    const std::string content(200000, 'k'); // more than one read block
    WriteFile(dir.path() / "big.bin", content);
    EXPECT_EQ(Md5OfFile((dir.path() / "big.bin").string()), Md5OfBytes(content));
}

TEST(Md5, FileThatCannotBeReadGivesNothing)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    EXPECT_FALSE(Md5OfFile((dir.path() / "missing").string()).has_value());
    EXPECT_FALSE(Md5OfFile((dir.path() / "folder").string()).has_value());
}

} // namespace
