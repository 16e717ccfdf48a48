#include "update/local_state.h"

#include "platform/md5.h"
#include "plug/folder_helpers.h"

#include "support/recording_window.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ::testing::EndsWith;

namespace {

constexpr char kEmptyDigest[] = "d41d8cd98f00b204e9800998ecf8427e";

std::string Upper(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

FileListEntry Entry(int32_t row, const std::string& name, const std::string& subfolder, const std::string& md5)
{
    FileListEntry entry;
    entry.row = row;
    entry.name = name;
    entry.subfolder = subfolder;
    entry.md5 = md5;
    return entry;
}

// A plug and a cache folder in a temporary folder, which is also the current directory, so
// that the trace log stays there.
class LocalStateTest : public ::testing::Test {
protected:
    LocalStateTest() : cwd_(dir_.path()) {}

    void OnPlug(const std::string& relative, std::string_view content) { WriteFile(plug_ / relative, content); }
    void InCache(const std::string& relative, std::string_view content) { WriteFile(cache_ / relative, content); }

    int Check()
    {
        std::vector<std::string> plugFiles;
        ListFilesRecursive(plugRoot(), plugFiles);
        return CheckLocalFiles(entries_, plugRoot(), cache_.string(), window_, plugFiles, cancel_);
    }

    std::string plugRoot() const { return plug_.string() + "/"; }
    std::string CachePath(const std::string& relative) const { return (cache_ / relative).string(); }

    TempDir dir_;
    ScopedCurrentDir cwd_;
    fs::path plug_ = dir_.path() / "plug";
    fs::path cache_ = dir_.path() / "Media" / "Tarn-Vex" / "2.1";
    FileListEntries entries_;
    RecordingWindow window_;
    std::atomic<int> cancel_{0};
};

TEST(GetFileMd5InFolder, BuildsThePathAndReportsIt)
{
    TempDir dir;
    WriteFile(dir.path() / "Tools/x64/a.exe", "a");
    WriteFile(dir.path() / "empty.txt", "");
    fs::create_directory(dir.path() / "folder.txt");
    const std::string root = dir.root();
    std::string digest;
    std::string found;

    EXPECT_EQ(GetFileMd5InFolder("a.exe", "Tools\\x64", root, digest, found), kMd5Done);
    EXPECT_EQ(digest, Md5OfBytes("a"));
    EXPECT_EQ(found, root + "Tools/x64/a.exe");

    EXPECT_EQ(GetFileMd5InFolder("empty.txt", "", dir.path().string(), digest, found), kMd5Done);
    EXPECT_EQ(digest, kEmptyDigest);
    EXPECT_EQ(found, root + "empty.txt");

    EXPECT_EQ(GetFileMd5InFolder("missing.txt", "Tools", root, digest, found), kMd5CannotOpen);
    EXPECT_EQ(digest, "");
    EXPECT_EQ(found, "");

    // Something is there, but it is no file.
    EXPECT_EQ(GetFileMd5InFolder("folder.txt", "", root, digest, found), kMd5CannotOpen);
    EXPECT_EQ(found, root + "folder.txt");
}

TEST_F(LocalStateTest, PlugCopyWithTheListedDigestIsLatestAndNothingIsSearched)
{
    OnPlug("Tools/a.exe", "new");
    OnPlug("empty.txt", "");
    InCache("Tools/a.exe", "new");
    entries_ = {Entry(0, "a.exe", "Tools", Md5OfBytes("new")), Entry(1, "empty.txt", "", kEmptyDigest)};

    EXPECT_EQ(Check(), 0);
    for (const FileListEntry& entry : entries_) {
        EXPECT_EQ(entry.status, kFileLatest);
        EXPECT_FALSE(entry.cachedCopy || entry.foundElsewhere);
        EXPECT_EQ(entry.sourcePath, "");
    }
    const std::vector<FileStatusUpdate> reports = window_.StatusUpdates();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].row, 1);
    EXPECT_EQ(reports[1].status, kFileLatest);
    EXPECT_FALSE(reports[1].cached);
}

TEST_F(LocalStateTest, MissingFileWithAMatchingCacheCopyIsNotFetched)
{
    InCache("Tools/x64/a.exe", "new");
    entries_ = {Entry(3, "a.exe", "Tools\\x64", Md5OfBytes("new"))};

    EXPECT_EQ(Check(), 0);
    EXPECT_EQ(entries_[0].status, kFileMissing);
    EXPECT_TRUE(entries_[0].cachedCopy);
    EXPECT_FALSE(entries_[0].foundElsewhere);
    EXPECT_EQ(entries_[0].sourcePath, CachePath("Tools/x64/a.exe"));
    const std::vector<FileStatusUpdate> reports = window_.StatusUpdates();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].row, 3);
    EXPECT_EQ(reports[0].status, kFileMissing);
    EXPECT_EQ(reports[0].percent, 0);
    EXPECT_TRUE(reports[0].cached);
}

TEST_F(LocalStateTest, ChangedFileWhoseContentLiesElsewhereOnThePlug)
{
    OnPlug("a.exe", "old");
    OnPlug("Backup/A.EXE", "new"); // the name matches without regard to case
    entries_ = {Entry(0, "a.exe", "", Md5OfBytes("new"))};

    EXPECT_EQ(Check(), 1);
    EXPECT_EQ(entries_[0].status, kFileDiffers);
    EXPECT_TRUE(entries_[0].foundElsewhere);
    EXPECT_FALSE(entries_[0].cachedCopy);
    EXPECT_EQ(entries_[0].sourcePath, plugRoot() + "Backup/A.EXE");
    ASSERT_EQ(window_.StatusUpdates().size(), 1u);
    EXPECT_FALSE(window_.StatusUpdates()[0].cached);
}

TEST_F(LocalStateTest, PlugSearchTakesTheFirstMatchInListOrderAndSkipsTheCache)
{
    // "a.exe" is also part of "data.exe" and of the folder "a.exe.d"; only a matching digest counts.
    OnPlug("data.exe", "other");
    OnPlug("one/data.exe", "new");
    OnPlug("two/a.exe.d/x", "new");
    InCache("a.exe", "new");
    entries_ = {Entry(0, "a.exe", "", Md5OfBytes("new"))};
    std::vector<std::string> plugFiles;
    ListFilesRecursive(plugRoot(), plugFiles);
    const std::string other = plugRoot() + "data.exe";
    std::vector<std::string> candidates;
    for (const std::string& path : plugFiles) {
        if (path != other) candidates.push_back(path);
    }
    ASSERT_EQ(candidates.size(), 2u);

    EXPECT_EQ(CheckLocalFiles(entries_, plugRoot(), cache_.string(), window_, plugFiles, cancel_), 1);
    EXPECT_EQ(entries_[0].status, kFileMissing);
    EXPECT_TRUE(entries_[0].foundElsewhere);
    EXPECT_FALSE(entries_[0].cachedCopy);
    EXPECT_EQ(entries_[0].sourcePath, candidates[0]);
}

// Only the part below the plug root and below the cache folder is searched: a mount point or a
// cache folder whose name holds the file's name does not make every file a match.
TEST_F(LocalStateTest, TheRootsOwnNamesMatchNothing)
{
    plug_ = dir_.path() / "a.exe plug";
    cache_ = dir_.path() / "Media" / "a.exe";
    OnPlug("other.bin", "new");
    InCache("cached.bin", "new");
    entries_ = {Entry(0, "a.exe", "", Md5OfBytes("new"))};

    EXPECT_EQ(Check(), 1);
    EXPECT_FALSE(entries_[0].foundElsewhere || entries_[0].cachedCopy);
    EXPECT_EQ(entries_[0].sourcePath, "");
}

TEST_F(LocalStateTest, CacheListingIsSearchedLast)
{
    OnPlug("Tools/a.exe", "old");
    InCache("Older/Tools/a.exe", "new"); // not at the file's own place in the cache
    InCache("Tools/a.exe", "stale");
    entries_ = {Entry(0, "a.exe", "Tools", Md5OfBytes("new"))};

    EXPECT_EQ(Check(), 1);
    EXPECT_EQ(entries_[0].status, kFileDiffers);
    EXPECT_TRUE(entries_[0].foundElsewhere);
    EXPECT_FALSE(entries_[0].cachedCopy);
    EXPECT_EQ(entries_[0].sourcePath, CachePath("Older/Tools/a.exe"));
}

// A hexadecimal digest means the same in either case: on the plug, elsewhere on it and in the cache.
TEST_F(LocalStateTest, UppercaseDigestsMatchAsLowercaseOnes)
{
    OnPlug("a.exe", "new");
    OnPlug("b/c.exe", "other");
    OnPlug("d/c.exe", "c");
    InCache("e.exe", "e");
    entries_ = {Entry(0, "a.exe", "", Upper(Md5OfBytes("new"))), Entry(1, "c.exe", "", Upper(Md5OfBytes("c"))),
                Entry(2, "e.exe", "", Upper(Md5OfBytes("e")))};

    EXPECT_EQ(Check(), 1);
    EXPECT_EQ(entries_[0].status, kFileLatest);
    EXPECT_TRUE(entries_[1].foundElsewhere);
    EXPECT_THAT(entries_[1].sourcePath, EndsWith("/d/c.exe"));
    EXPECT_TRUE(entries_[2].cachedCopy);
}

TEST_F(LocalStateTest, CountsMissingChangedAndUnhashableFilesLessCacheCopies)
{
    OnPlug("same.txt", "same");
    OnPlug("changed.txt", "old");
    fs::create_directories(plug_ / "folder.txt"); // a folder where a file belongs counts as missing
    InCache("cached.txt", "cached");
    entries_ = {Entry(0, "same.txt", "", Md5OfBytes("same")), Entry(1, "changed.txt", "", Md5OfBytes("new")),
                Entry(2, "folder.txt", "", Md5OfBytes("x")), Entry(3, "cached.txt", "", Md5OfBytes("cached")),
                Entry(4, "nowhere.txt", "", Md5OfBytes("y")), Entry(5, "", "", "")};

    EXPECT_EQ(Check(), 4);
    std::vector<int> statuses;
    for (const FileListEntry& entry : entries_) statuses.push_back(entry.status);
    EXPECT_EQ(statuses, (std::vector<int>{kFileLatest, kFileDiffers, kFileMissing, kFileMissing, kFileMissing, kFileMissing}));
    EXPECT_EQ(window_.StatusUpdates().size(), entries_.size());
}

TEST_F(LocalStateTest, MissingCacheFolderIsNoFailure)
{
    cache_ = dir_.path() / "no such folder";
    entries_ = {Entry(0, "a.exe", "", Md5OfBytes("new"))};
    EXPECT_EQ(Check(), 1);
    EXPECT_EQ(entries_[0].status, kFileMissing);
}

TEST_F(LocalStateTest, CancelFlagStopsBeforeTheNextEntryAndStaysSet)
{
    entries_ = {Entry(0, "a", "", ""), Entry(1, "b", "", "")};
    cancel_ = 1;
    EXPECT_EQ(Check(), kCancelledResult);
    EXPECT_TRUE(window_.StatusUpdates().empty());
    EXPECT_EQ(cancel_.load(), 1);
    EXPECT_NE(ReadFile(dir_.path() / "err.log").find(" - USb removed flag\r\n"), std::string::npos);

    // Set while the first row is reported: the second entry keeps its state.
    cancel_ = 0;
    entries_[1].status = kFileDownloaded;
    RecordingWindow window;
    window.SetOnCall([this](const WindowCall&) { cancel_ = 1; });
    std::vector<std::string> plugFiles;
    EXPECT_EQ(CheckLocalFiles(entries_, plugRoot(), cache_.string(), window, plugFiles, cancel_), kCancelledResult);
    EXPECT_EQ(window.StatusUpdates().size(), 1u);
    EXPECT_EQ(entries_[0].status, kFileMissing);
    EXPECT_EQ(entries_[1].status, kFileDownloaded);
}

TEST_F(LocalStateTest, EmptyListReportsNothing)
{
    EXPECT_EQ(Check(), 0);
    EXPECT_TRUE(window_.Calls().empty());
}

// A plug copy that opens but cannot be read whole (here a kernel attribute file, which claims more
// bytes than it gives, mounted over the plug's file) counts as one that cannot be hashed.
TEST(CheckLocalFilesOnAPlugThatCannotBeRead, APlugCopyThatCannotBeHashedIsStatusTwo)
{
    const SmallFileSystemRun run = RunOnSmallFileSystem(64 * 1024, [](const fs::path& disk) -> std::string {
        WriteFile(disk / "plug/a.bin", "");
        const char* attribute = "/sys/kernel/uevent_seqnum";
        if (::mount(attribute, (disk / "plug/a.bin").c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return std::string("cannot mount ") + attribute + " over the plug's file";
        }
        FileListEntries entries = {Entry(0, "a.bin", "", Md5OfBytes("new"))};
        RecordingWindow window;
        const std::atomic<int> cancel{0};
        const ScopedCurrentDir cwd(disk);
        const int count = CheckLocalFiles(entries, (disk / "plug").string() + "/", (disk / "cache").string(), window,
                                          {}, cancel);
        if (count != 1) return "counted " + std::to_string(count);
        if (entries[0].status != kFileCannotHash) return "status " + std::to_string(entries[0].status);
        return {};
    });
    if (!run.available) GTEST_SKIP() << run.verdict;
    EXPECT_EQ(run.verdict, "");
}

} // namespace

namespace {

// A link on the plug leads wherever its maker wanted: the check reads plug copies without
// following any, as the writer writes them.
TEST_F(LocalStateTest, ALinkOnThePlugIsNeverReadThrough)
{
    WriteFile(dir_.path() / "host/a.txt", "listed");
    WriteFile(dir_.path() / "host/b.txt", "listed b");
    fs::create_directories(plug_);
    fs::create_directory_symlink(dir_.path() / "host", plug_ / "linked");
    fs::create_symlink(dir_.path() / "host/a.txt", plug_ / "a.txt");
    entries_ = {Entry(0, "a.txt", "", Md5OfBytes("listed")), Entry(1, "b.txt", "linked", Md5OfBytes("listed b"))};

    EXPECT_EQ(Check(), 2);
    EXPECT_EQ(entries_[0].status, kFileMissing);
    EXPECT_EQ(entries_[1].status, kFileMissing);
    EXPECT_FALSE(entries_[0].foundElsewhere || entries_[1].foundElsewhere);
}

// A copy in the cache is moved out of another entry's place only when that entry will really be
// downloaded there, and a move never spoils a copy that a third entry takes from the place it fills.
TEST_F(LocalStateTest, ACacheCopyMovesOnlyForADownloadThatWillHappen)
{
    OnPlug("x/a.dll", "C2"); // x's entry is current: nothing will be downloaded over its cache place
    InCache("x/a.dll", "C1");
    entries_ = {Entry(0, "a.dll", "x", Md5OfBytes("C2")), Entry(1, "a.dll", "y", Md5OfBytes("C1"))};

    EXPECT_EQ(Check(), 1);
    EXPECT_TRUE(entries_[1].foundElsewhere);
    EXPECT_THAT(entries_[1].sourcePath, EndsWith("/x/a.dll"));
    EXPECT_EQ(ReadFile(cache_ / "x/a.dll"), "C1");
    EXPECT_FALSE(fs::exists(cache_ / "y/a.dll"));
}

TEST_F(LocalStateTest, ACacheMoveTakesOutFirstTheCopyItWouldOverwrite)
{
    InCache("x/a.dll", "C1"); // where x's new version will be downloaded
    InCache("y/a.dll", "C2"); // where y's copy will be moved to; z's copy meanwhile
    entries_ = {Entry(0, "a.dll", "x", Md5OfBytes("C3")), Entry(1, "a.dll", "y", Md5OfBytes("C1")),
                Entry(2, "a.dll", "z", Md5OfBytes("C2"))};

    EXPECT_EQ(Check(), 1);
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(entries_[i].cachedCopy);
        EXPECT_FALSE(entries_[i].foundElsewhere);
        EXPECT_EQ(Md5OfFile(entries_[i].sourcePath), entries_[i].md5);
    }
    EXPECT_EQ(ReadFile(cache_ / "y/a.dll"), "C1");
    EXPECT_EQ(ReadFile(cache_ / "z/a.dll"), "C2");
}

} // namespace
