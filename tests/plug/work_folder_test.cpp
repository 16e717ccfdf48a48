#include "plug/work_folder.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class GetTempRootTest : public ::testing::Test {
protected:
    GetTempRootTest()
    {
        fs::create_directories(dir_.path() / "xdg");
        fs::create_directories(dir_.path() / "home/.cache");
        fs::create_directories(dir_.path() / "tmp");
    }

    std::string Log() const { return ReadFile(dir_.path() / "err.log"); }

    TempDir dir_;
    ScopedCurrentDir cwd_{dir_.path()};
    ScopedEnv tmp_{"TMPDIR", (dir_.path() / "tmp").c_str()};
    // The user's own folder in the shared temporary folder.
    fs::path own_ = dir_.path() / "tmp" / ("Valtreck-" + std::to_string(::geteuid()));
};

TEST_F(GetTempRootTest, PrefersAnAbsoluteCacheHomeThenTheHomesCacheThenAFolderOfTheUsersOwnInTemp)
{
    const std::string xdg = (dir_.path() / "xdg").string();
    const std::string home = (dir_.path() / "home").string();
    const std::string missing = (dir_.path() / "not-there").string();
    const std::string noHome = (dir_.path() / "tmp/no-home").string();
    struct Case {
        const char* what;
        const char* xdg;
        const char* home;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {"the cache home", xdg.c_str(), home.c_str(), dir_.path() / "xdg/Valtreck"},
        {"a cache home that is no folder", missing.c_str(), home.c_str(), dir_.path() / "home/.cache/Valtreck"},
        {"a relative cache home, a folder from here, is ignored", "xdg", home.c_str(),
         dir_.path() / "home/.cache/Valtreck"},
        {"neither", nullptr, noHome.c_str(), own_},
    };
    for (const Case& c : cases) {
        const ScopedEnv cache("XDG_CACHE_HOME", c.xdg);
        const ScopedEnv homeEnv("HOME", c.home);
        EXPECT_EQ(GetTempRoot(), c.expected.string()) << c.what;
        // Each choice is logged as the path alone.
        EXPECT_NE(Log().find(" - " + c.expected.string() + "\r\n"), std::string::npos) << c.what;
    }
    // The user's own cache folder is left to be made when it is needed; the one in the shared
    // folder is made at once, for the user alone.
    EXPECT_FALSE(fs::exists(dir_.path() / "xdg/Valtreck"));
    struct stat status {};
    ASSERT_EQ(::lstat(own_.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(GetTempRootTest, RefusesALinkOrAnotherUsersFolderInTheSharedTemporaryFolder)
{
    const ScopedEnv cache("XDG_CACHE_HOME", nullptr);
    const ScopedEnv home("HOME", nullptr);

    fs::create_directory(dir_.path() / "elsewhere");
    fs::create_directory_symlink(dir_.path() / "elsewhere", own_);
    EXPECT_EQ(GetTempRoot(), "");
    EXPECT_NE(Log().find(" - Cannot use the work folder " + own_.string() + "\r\n"), std::string::npos);

    fs::remove(own_);
    fs::create_directory(own_);
    // Only root may hand a folder to another user; elsewhere this case cannot be made.
    if (::chown(own_.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0) return;
    EXPECT_EQ(GetTempRoot(), "");
}

} // namespace
