#include "update/plug_writer.h"

#include "platform/md5.h"
#include "plug/folder_helpers.h"
#include "update/local_state.h"

#include "support/download_area.h"
#include "support/recording_window.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ::testing::ElementsAre;

namespace {

FileListEntry Entry(int32_t row, const std::string& name, const std::string& subfolder, const std::string& content)
{
    FileListEntry entry;
    entry.row = row;
    entry.name = name;
    entry.subfolder = subfolder;
    entry.md5 = Md5OfBytes(content);
    entry.status = kFileMissing;
    return entry;
}

std::vector<int> RowStatuses(const RecordingWindow& window, int row)
{
    std::vector<int> statuses;
    for (const FileStatusUpdate& update : window.StatusUpdates()) {
        if (update.row == row) statuses.push_back(update.status);
    }
    return statuses;
}

// Whether a temporary copy lies anywhere below `folder`.
bool HoldsTemporaryFiles(const fs::path& folder)
{
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".kestrovane-")) return true;
    }
    return false;
}

// A plug and a cache folder in a temporary folder that is also the current directory (for the
// trace log).
class PlugWriterTest : public ::testing::Test {
protected:
    PlugWriterTest() : cwd_(dir_.path())
    {
        fs::create_directories(plug_);
        fs::create_directories(cache_);
    }

    std::string plugRoot() const { return plug_.string() + "/"; }
    int Write(const PlugSync& sync = SyncFileSystemOf)
    {
        return UpdatePlugFiles(entries_, cache_.string(), plugRoot(), window_, sync);
    }
    int CheckThenWrite()
    {
        std::vector<std::string> plugFiles;
        ListFilesRecursive(plugRoot(), plugFiles);
        const std::atomic<int> cancel{0};
        CheckLocalFiles(entries_, plugRoot(), cache_.string(), window_, plugFiles, cancel);
        return Write();
    }
    std::string TraceLog() const { return ReadFile(dir_.path() / "err.log"); }

    TempDir dir_;
    ScopedCurrentDir cwd_;
    fs::path plug_ = dir_.path() / "plug";
    fs::path cache_ = dir_.path() / "cache";
    FileListEntries entries_;
    RecordingWindow window_;
};

// The copy that a later entry takes from the plug is read before an earlier entry replaces it.
TEST_F(PlugWriterTest, ACopyFoundOnThePlugIsTakenBeforeAnEarlierEntryOverwritesIt)
{
    WriteFile(plug_ / "old/a.dll", "C1");
    WriteFile(cache_ / "old/a.dll", "C2");
    entries_ = {Entry(0, "a.dll", "old", "C2"), Entry(1, "a.dll", "new", "C1")};

    EXPECT_EQ(CheckThenWrite(), kPlugWritten);

    EXPECT_EQ(ReadFile(plug_ / "old/a.dll"), "C2");
    EXPECT_EQ(ReadFile(plug_ / "new/a.dll"), "C1");
    EXPECT_EQ(entries_[0].status, kFileUpdated);
    EXPECT_EQ(entries_[1].status, kFileUpdated);
}

// Whatever lies where the copy is taken from, only the listed bytes reach the plug.
TEST_F(PlugWriterTest, ACopyWithoutTheListedDigestFailsAndTheOldFileStays)
{
    WriteFile(plug_ / "a.dll", "old");
    WriteFile(cache_ / "a.dll", "changed since it was checked");
    entries_ = {Entry(0, "a.dll", "", "new"), Entry(1, "b.dll", "", "b")};
    WriteFile(cache_ / "b.dll", "b");

    EXPECT_EQ(Write(), kPlugCopyFailed);

    EXPECT_EQ(ReadFile(plug_ / "a.dll"), "old");
    EXPECT_FALSE(fs::exists(plug_ / "b.dll"));
    EXPECT_FALSE(HoldsTemporaryFiles(plug_));
    EXPECT_THAT(RowStatuses(window_, 0), ElementsAre(kFileUpdating, kFileMissing));
    EXPECT_NE(TraceLog().find(" - Failed to copy file - a.dll\r\n"), std::string::npos);
}

// The old-or-new promise: every copy is on the device before it replaces a file, and a flush that
// fails (a pulled plug) replaces nothing.
TEST_F(PlugWriterTest, EveryCopyIsOnTheDeviceBeforeItReplacesAFile)
{
    WriteFile(plug_ / "a.txt", "old a");
    WriteFile(plug_ / "sub/b.txt", "old b");
    WriteFile(cache_ / "a.txt", "new a");
    WriteFile(cache_ / "sub/b.txt", "new b");
    for (const bool flushed : {false, true}) {
        SCOPED_TRACE(flushed ? "flushed" : "flush failed");
        entries_ = {Entry(0, "a.txt", "", "new a"), Entry(1, "b.txt", "sub", "new b")};
        int syncs = 0;
        bool oldAtSync = false;
        bool copiesAtSync = false;
        const int result = Write([&](const std::string& root) {
            ++syncs;
            oldAtSync = root == plugRoot() && ReadFile(plug_ / "a.txt") == "old a" && ReadFile(plug_ / "sub/b.txt") == "old b";
            copiesAtSync = HoldsTemporaryFiles(plug_ / "sub");
            return flushed;
        });

        EXPECT_EQ(syncs, 1);
        EXPECT_TRUE(oldAtSync);
        EXPECT_TRUE(copiesAtSync);
        EXPECT_EQ(result, flushed ? kPlugWritten : kPlugCopyFailed);
        EXPECT_EQ(ReadFile(plug_ / "a.txt"), flushed ? "new a" : "old a");
        EXPECT_EQ(ReadFile(plug_ / "sub/b.txt"), flushed ? "new b" : "old b");
        EXPECT_FALSE(HoldsTemporaryFiles(plug_));
    }
}

TEST_F(PlugWriterTest, LeftOverTemporaryFilesGoFromTheFoldersWrittenTo)
{
    WriteFile(plug_ / "sub/.kestrovane-Ab12Cd", std::string(4096, 'x')); // a write stopped half way
    WriteFile(plug_ / "sub/.kestrovane-notours", "user");
    WriteFile(plug_ / "other/.kestrovane-Zz99Yy", "not written to");
    WriteFile(cache_ / "sub/a.txt", "a");
    entries_ = {Entry(0, "a.txt", "sub", "a")};

    EXPECT_EQ(Write(), kPlugWritten);

    EXPECT_FALSE(fs::exists(plug_ / "sub/.kestrovane-Ab12Cd"));
    EXPECT_TRUE(fs::exists(plug_ / "sub/.kestrovane-notours"));
    EXPECT_TRUE(fs::exists(plug_ / "other/.kestrovane-Zz99Yy"));
    EXPECT_EQ(ReadFile(plug_ / "sub/a.txt"), "a");
}

TEST_F(PlugWriterTest, ACopyFoundOutsideTheCacheAndThePlugIsSkipped)
{
    WriteFile(dir_.path() / "outside/a.txt", "a");
    entries_ = {Entry(0, "a.txt", "", "a")};
    entries_[0].foundElsewhere = true;
    entries_[0].sourcePath = (dir_.path() / "outside/a.txt").string();

    EXPECT_EQ(Write(), kPlugWritten);

    EXPECT_FALSE(fs::exists(plug_ / "a.txt"));
    EXPECT_EQ(entries_[0].status, kFileMissing);
    EXPECT_TRUE(window_.Calls().empty());
    EXPECT_NE(TraceLog().find("Skipped a file whose path leaves the plug or the cache - a.txt"), std::string::npos);
}

TEST_F(PlugWriterTest, ABackslashInANameStandsBetweenFolders)
{
    WriteFile(cache_ / "sub/deeper/named.txt", "named");
    entries_ = {Entry(0, "sub\\deeper\\named.txt", "", "named"), Entry(1, "..\\..\\escaped.txt", "", "x")};
    WriteFile(dir_.path() / "escaped.txt", "x");

    EXPECT_EQ(Write(), kPlugWritten);

    EXPECT_EQ(FolderDigests(plug_), (std::map<std::string, std::string>{{"sub/deeper/named.txt", Md5OfBytes("named")}}));
    EXPECT_EQ(entries_[1].status, kFileMissing);
}

// A plug of 320 KiB holding a.bin (150 KiB) and b.bin (60 KiB): the new b.bin (60 KiB) fits beside
// the old one; the new a.bin (200 KiB) fits only once the old b.bin is gone, and then only in place.
TEST(PlugWriterOnAFullPlug, EveryFileThatTheDiskCanHoldIsWritten)
{
    const SmallFileSystemRun run = RunOnSmallFileSystem(320 * 1024, [](const fs::path& disk) -> std::string {
        TempDir cache;
        const std::string newA(200 * 1024, 'A');
        const std::string newB(60 * 1024, 'B');
        WriteFile(disk / "a.bin", std::string(150 * 1024, 'a'));
        WriteFile(disk / "b.bin", std::string(60 * 1024, 'b'));
        WriteFile(cache.path() / "a.bin", newA);
        WriteFile(cache.path() / "b.bin", newB);
        FileListEntries entries = {Entry(0, "b.bin", "", newB), Entry(1, "a.bin", "", newA)};
        RecordingWindow window;
        const ScopedCurrentDir cwd(cache.path());

        if (UpdatePlugFiles(entries, cache.path().string(), disk.string() + "/", window) != kPlugWritten) {
            return "the plug was not updated: " + ReadFile(cache.path() / "err.log");
        }
        if (ReadFile(disk / "a.bin") != newA || ReadFile(disk / "b.bin") != newB) return "a file is not the new one";
        if (HoldsTemporaryFiles(disk)) return "a temporary file stayed";
        if (entries[0].status != kFileUpdated || entries[1].status != kFileUpdated) return "a row is not Updated";
        return {};
    });
    if (!run.available) GTEST_SKIP() << run.verdict;
    EXPECT_EQ(run.verdict, "");
}

} // namespace
