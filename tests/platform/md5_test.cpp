#include "platform/md5.h"

#include "platform/background_md5.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

TEST(Md5, KnownDigestsInLowercase)
{
    EXPECT_EQ(Md5OfBytes(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5OfBytes("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(Md5, StreamFedInPiecesEqualsTheWhole)
{
    const std::string text = "The quick brown fox jumps over the lazy dog";
    Md5Stream md5;
    for (size_t at = 0; at < text.size(); at += 7) ASSERT_TRUE(md5.Update(std::string_view(text).substr(at, 7)));
    EXPECT_EQ(md5.Finish(), "9e107d9d372bb6826bd81d3542a419d6");
    // Spent: no second digest, no update that counts.
    EXPECT_FALSE(md5.Update(std::string_view("x")));
    EXPECT_EQ(md5.Finish(), std::nullopt);
}

// One object hashes file after file: each digest covers only its own bytes, whether they filled
// several blocks, part of one or none.
TEST(Md5, ArrivingDigestStartsAnewAfterEachFinish)
{
    std::string large(3 * (1 << 20) + 12345, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4096);
    ArrivingMd5 md5;
    for (const std::string& bytes : {large, std::string("small"), std::string(), large.substr(1 << 20)}) {
        for (size_t at = 0; at < bytes.size(); at += 70000) md5.Update(std::string_view(bytes).substr(at, 70000));
        EXPECT_EQ(md5.Finish(), Md5OfBytes(bytes)) << bytes.size() << " bytes";
    }
}

// Two texts name one digest only when they have the same length: a text that begins with the
// digest, or with which the digest begins, is another one. Letter case aside, every character counts.
TEST(Md5, SameDigestComparesWholeTextsWithoutRegardToCase)
{
    const std::string digest = "9e107d9d372bb6826bd81d3542a419d6";
    struct Case {
        std::string other;
        bool same;
    };
    const std::vector<Case> cases = {
        {digest, true},
        {"9E107D9D372BB6826BD81D3542A419D6", true},
        {"9e107D9d372bb6826bD81d3542a419D6", true},
        {digest + "0", false},
        {digest + " ", false},
        {digest + digest, false},
        {digest.substr(0, 31), false},
        {digest.substr(0, 1), false},
        {"", false},
        {"9e107d9d372bb6826bd81d3542a419d7", false},
        {"8e107d9d372bb6826bd81d3542a419d6", false},
        {" " + digest.substr(1), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameDigest(digest, c.other), c.same) << '"' << c.other << '"';
        EXPECT_EQ(SameDigest(c.other, digest), c.same) << '"' << c.other << '"' << " first";
    }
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

TEST(Md5, FileCodes)
{
    TempDir dir;
    WriteFile(dir.path() / "a.txt", "The quick brown fox jumps over the lazy dog");
    std::filesystem::create_directory(dir.path() / "folder");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    std::string digest = "stale";

    EXPECT_EQ(GetFileMd5((dir.path() / "a.txt").string(), digest), kMd5Done);
    EXPECT_EQ(digest, "9e107d9d372bb6826bd81d3542a419d6");
    // Neither a folder nor a pipe is opened as a file; the pipe does not block the call.
    for (const char* name : {"missing", "folder", "pipe"}) {
        EXPECT_EQ(GetFileMd5((dir.path() / name).string(), digest), kMd5CannotOpen) << name;
        EXPECT_EQ(digest, "") << name;
    }
}

} // namespace
