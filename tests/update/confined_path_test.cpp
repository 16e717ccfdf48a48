/*
 * Tests LiesInsideFolder and PlaceOfPath against a real folder "plug" that has a sibling
 * "outside", both under a fresh temporary folder. The cases cover dot steps, roots written with a
 * trailing slash or relative to the current directory, and symbolic links that lead out, dangle or
 * loop. They also cover names too long to resolve, where the answer is Unknown and the reason is
 * the system's error text.
 */
#include "update/confined_path.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// A root folder "plug" beside a folder "outside", in a temporary folder.
class ConfinedPathTest : public ::testing::Test {
protected:
    ConfinedPathTest()
    {
        // "sub" and "file.txt" exist so that cases can step through a real folder and put a file
        // where a folder is expected.
        fs::create_directories(root() / "sub");
        fs::create_directories(dir_.path() / "outside");
        WriteFile(root() / "file.txt", "x");
    }

    fs::path root() const { return dir_.path() / "plug"; }
    // An empty relative path gives the root itself, written with a trailing separator, which the
    // cases expect never to count as inside.
    std::string Under(const std::string& relative) const { return (root() / relative).string(); }
    bool Inside(const std::string& relative) const { return LiesInsideFolder(Under(relative), root().string()); }

    TempDir dir_;
};

TEST_F(ConfinedPathTest, DotStepsAreResolvedBeforeTheTest)
{
    struct Case {
        const char* relative;
        bool inside;
    };
    // Inside means strictly below the root: the root itself, however it is written ("", ".",
    // "sub/.."), gives false, and climbing out and back in through "../plug" still gives true.
    const Case cases[] = {
        {"a.txt", true},
        {"sub/new/deep/a.txt", true}, // folders that do not exist yet
        {"./sub/./a.txt", true},
        {"sub/../a.txt", true},
        {"sub/../../plug/a.txt", true},
        {"../outside/a.txt", false},
        {"sub/../../outside/a.txt", false},
        {"../plug2/a.txt", false}, // a sibling whose name starts with the root's
        {"", false},               // the root itself
        {".", false},
        {"sub/..", false},
        {"file.txt/a", true}, // a file in a folder's place: inside, its writing fails later
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Inside(c.relative), c.inside) << c.relative;
    }
}

TEST_F(ConfinedPathTest, RootWithTrailingSeparatorOrGivenRelative)
{
    EXPECT_TRUE(LiesInsideFolder(Under("a.txt"), root().string() + "/"));
    // The relative forms are resolved against the current directory, so it is set to the temporary
    // folder until the end of this test; an empty root contains nothing.
    const ScopedCurrentDir cwd(dir_.path());
    EXPECT_TRUE(LiesInsideFolder("plug/sub/a.txt", "plug"));
    EXPECT_FALSE(LiesInsideFolder("plug/../outside/a.txt", "plug/"));
    EXPECT_FALSE(LiesInsideFolder("plug/a.txt", ""));
}

TEST_F(ConfinedPathTest, LinksThatLeadOutAreOutside)
{
    // The expected values show that links are followed. Alias and self end inside and stay inside,
    // while out, secret.txt, dangling and loop lead out, point nowhere or loop, and are refused.
    fs::create_directory_symlink(dir_.path() / "outside", root() / "out");
    fs::create_symlink(dir_.path() / "outside" / "secret", root() / "secret.txt");
    fs::create_symlink(root() / "missing", root() / "dangling");
    fs::create_directory_symlink(root() / "sub", root() / "alias");
    fs::create_directory_symlink(root(), root() / "self");
    fs::create_symlink(root() / "loop", root() / "loop");
    WriteFile(dir_.path() / "outside" / "secret", "s");

    EXPECT_FALSE(Inside("out/a.txt"));
    EXPECT_FALSE(Inside("out/new/a.txt"));
    EXPECT_FALSE(Inside("secret.txt"));
    EXPECT_FALSE(Inside("dangling")); // opening it would create a file wherever it points
    EXPECT_FALSE(Inside("loop/a.txt"));
    EXPECT_TRUE(Inside("alias/a.txt"));
    EXPECT_TRUE(Inside("self/a.txt"));
    EXPECT_FALSE(Inside("self")); // the root itself
}

TEST_F(ConfinedPathTest, RootReachedThroughALinkCountsAsItself)
{
    const fs::path linkedRoot = dir_.path() / "mount";
    fs::create_directory_symlink(root(), linkedRoot);
    // A root given through a link is followed as well, so paths under the link compare against the
    // real root, and the outside folder stays outside.
    EXPECT_TRUE(LiesInsideFolder((linkedRoot / "sub" / "a.txt").string(), linkedRoot.string()));
    EXPECT_FALSE(LiesInsideFolder((dir_.path() / "outside" / "a.txt").string(), linkedRoot.string()));
}

} // namespace

namespace {

// A path that leads out is told from one that cannot be told: only the latter is "unknown".
TEST_F(ConfinedPathTest, APathThatCannotBeToldIsNeitherInsideNorOutside)
{
    // Here the dangling link leads to a missing target outside the root, and the test expects
    // Outside, not Unknown.
    fs::create_symlink(dir_.path() / "nowhere", root() / "dangling");
    struct Case {
        std::string relative;
        PathPlace place;
    };
    // A 300-character name is longer than Linux's 255-byte limit for one name, so resolving fails
    // with ENAMETOOLONG, both as the last step and in the middle of the path.
    const Case cases[] = {
        {"sub/a.txt", PathPlace::Inside},
        {"../outside/a.txt", PathPlace::Outside},
        {"dangling/a.txt", PathPlace::Outside},
        {std::string(300, 'n') + ".txt", PathPlace::Unknown},
        {"sub/" + std::string(300, 'n') + "/a.txt", PathPlace::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        std::string why;
        EXPECT_EQ(PlaceOfPath(Under(c.relative), root().string(), &why), c.place);
        if (c.place == PathPlace::Unknown) {
            // The reason is the strerror text of the failure, so this expectation depends on the C
            // library's English wording.
            EXPECT_EQ(why, "File name too long");
        }
    }
}

} // namespace
