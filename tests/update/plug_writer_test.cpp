#include "update/plug_writer.h"

#include "platform/md5.h"
#include "plug/folder_helpers.h"
#include "update/local_state.h"

#include "support/fat_plug.h"
#include "support/download_area.h"
#include "support/plug_entry.h"
#include "support/recording_window.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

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

class PlugWriterTest : public PlugAndCacheTest {
protected:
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
};

// The copy that a later entry takes from the plug is read before an earlier entry replaces it.
TEST_F(PlugWriterTest, ACopyFoundOnThePlugIsTakenBeforeAnEarlierEntryOverwritesIt)
{
    WriteFile(plug_ / "old/a.dll", "C1");
    WriteFile(cache_ / "old/a.dll", "C2");
    entries_ = {Entry(0, "a.dll", "old", "C2"), Entry(1, "a.dll", "new", "C1")};

    for (const uint64_t batchBytes : {uint64_t{1} << 30, uint64_t{1}}) {
        SCOPED_TRACE(batchBytes);
        WriteFile(plug_ / "old/a.dll", "C1");
        fs::remove_all(plug_ / "new");
        entries_ = {Entry(0, "a.dll", "old", "C2"), Entry(1, "a.dll", "new", "C1")};
        std::vector<std::string> plugFiles;
        ListFilesRecursive(plugRoot(), plugFiles);
        const std::atomic<int> cancel{0};
        CheckLocalFiles(entries_, plugRoot(), cache_.string(), window_, plugFiles, cancel);

        EXPECT_EQ(UpdatePlugFiles(entries_, cache_.string(), plugRoot(), window_, SyncFileSystemOf,
                                  PlugBatch{batchBytes, std::chrono::hours(1)}),
                  kPlugWritten);

        EXPECT_EQ(ReadFile(plug_ / "old/a.dll"), "C2");
        EXPECT_EQ(ReadFile(plug_ / "new/a.dll"), "C1");
        EXPECT_EQ(entries_[0].status, kFileUpdated);
        EXPECT_EQ(entries_[1].status, kFileUpdated);
    }
}

// A batch is not put in place while it would replace a copy on the plug that a later entry is
// still to read.
TEST_F(PlugWriterTest, ABatchWaitsForTheCopiesFoundOnThePlugThatItWouldReplace)
{
    WriteFile(plug_ / "x/a.dll", "C1");
    WriteFile(plug_ / "y/a.dll", "C0");
    entries_ = {Entry(0, "a.dll", "y", "C1"), Entry(1, "a.dll", "z", "C0")};
    for (auto& [entry, source] : {std::pair{&entries_[0], "x/a.dll"}, {&entries_[1], "y/a.dll"}}) {
        entry->foundElsewhere = true;
        entry->sourcePath = (plug_ / source).string();
    }

    EXPECT_EQ(UpdatePlugFiles(entries_, cache_.string(), plugRoot(), window_, SyncFileSystemOf,
                              PlugBatch{1, std::chrono::hours(1)}),
              kPlugWritten);

    EXPECT_EQ(ReadFile(plug_ / "y/a.dll"), "C1");
    EXPECT_EQ(ReadFile(plug_ / "z/a.dll"), "C0");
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
    EXPECT_THAT(RowStatuses(window_, 0), ElementsAre(kFileUpdating));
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
    WriteFile(plug_ / "sub/.kestrovane-0123456789abcdef.tmp", std::string(4096, 'x')); // a write stopped half way
    WriteFile(plug_ / "sub/.kestrovane-notours", "user");
    WriteFile(plug_ / "other/.kestrovane-00000000ffffffff.tmp", "not written to");
    WriteFile(cache_ / "sub/a.txt", "a");
    entries_ = {Entry(0, "a.txt", "sub", "a")};

    EXPECT_EQ(Write(), kPlugWritten);

    EXPECT_FALSE(fs::exists(plug_ / "sub/.kestrovane-0123456789abcdef.tmp"));
    EXPECT_TRUE(fs::exists(plug_ / "sub/.kestrovane-notours"));
    EXPECT_TRUE(fs::exists(plug_ / "other/.kestrovane-00000000ffffffff.tmp"));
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
// the old one; the new a.bin (210 KiB) fits only once the old b.bin is gone (the pending copy put in
// place first), and then only in place.
TEST(PlugWriterOnAFullPlug, EveryFileThatTheDiskCanHoldIsWritten)
{
    const SmallFileSystemRun run = RunOnSmallFileSystem(320 * 1024, [](const fs::path& disk) -> std::string {
        TempDir cache;
        const std::string newA(210 * 1024, 'A');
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

std::string Upper(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A hexadecimal digest means the same in either case, for small files (hashed after the copy) and
// large ones (hashed while copied).
TEST_F(PlugWriterTest, DigestsInCapitalsAreWritten)
{
    const std::string small = "small";
    const std::string large(17 << 20, 'L');
    WriteFile(cache_ / "small.bin", small);
    WriteFile(cache_ / "large.bin", large);
    entries_ = {Entry(0, "small.bin", "", small), Entry(1, "large.bin", "", large)};
    for (FileListEntry& entry : entries_) entry.md5 = Upper(entry.md5);

    EXPECT_EQ(Write(), kPlugWritten);

    EXPECT_EQ(ReadFile(plug_ / "small.bin"), small);
    EXPECT_EQ(Md5OfFile((plug_ / "large.bin").string()), Md5OfBytes(large));
}

// A path that cannot be checked is a failure of its entry, never a skip: the pass cannot end well
// with a listed file missing.
TEST_F(PlugWriterTest, APathThatCannotBeCheckedFailsItsEntry)
{
    std::string cjk; // 90 characters of 3 bytes: FAT takes the name, this file system not
    for (int i = 0; i < 90; ++i) cjk += "\xe6\x96\x87";
    for (const std::string& longName : {std::string(300, 'n') + ".txt", cjk}) {
        fs::remove_all(plug_);
        fs::create_directories(plug_);
        fs::remove(dir_.path() / "err.log");
        WriteFile(cache_ / "a.txt", "a");
        WriteFile(cache_ / "other.bin", "long");
        RecordingWindow window;
        entries_ = {Entry(0, "a.txt", "", "a"), Entry(1, longName, "", "long")};
        entries_[1].foundElsewhere = true;
        entries_[1].sourcePath = (cache_ / "other.bin").string();

        EXPECT_EQ(UpdatePlugFiles(entries_, cache_.string(), plugRoot(), window), kPlugCopyFailed);

        EXPECT_EQ(ReadFile(plug_ / "a.txt"), "a");
        EXPECT_THAT(TraceLog(), HasSubstr("Cannot check the path of a file (File name too long) - "));
        EXPECT_THAT(RowStatuses(window, 1), ::testing::IsEmpty());
    }
}

// Rows turn "Updated" batch by batch as the pass goes; when a batch cannot be flushed the row that
// the line names keeps "Updating", the others go back to what they said before, and the rows after
// it never read "Updating".
TEST_F(PlugWriterTest, RowsTurnUpdatedBatchByBatchAndFallBackWhenABatchFails)
{
    for (const bool secondFlushFails : {false, true}) {
        SCOPED_TRACE(secondFlushFails ? "second flush fails" : "every flush holds");
        fs::remove_all(plug_);
        fs::create_directories(plug_);
        RecordingWindow window;
        entries_.clear();
        for (int row = 0; row < 3; ++row) {
            const std::string name = std::string(1, static_cast<char>('a' + row)) + ".txt";
            WriteFile(cache_ / name, name);
            entries_.push_back(Entry(row, name, "", name));
        }
        int syncs = 0;
        std::vector<int> updatedAtSync; // rows reading "Updated" at each flush
        const int result = UpdatePlugFiles(
            entries_, cache_.string(), plugRoot(), window,
            [&](const std::string&) {
                ++syncs;
                updatedAtSync.push_back(static_cast<int>(std::ranges::count_if(
                    entries_, [](const FileListEntry& entry) { return entry.status == kFileUpdated; })));
                return !(secondFlushFails && syncs == 2);
            },
            PlugBatch{1, std::chrono::hours(1)});

        if (!secondFlushFails) {
            EXPECT_EQ(result, kPlugWritten);
            EXPECT_THAT(updatedAtSync, ElementsAre(0, 1, 2));
            continue;
        }
        EXPECT_EQ(result, kPlugCopyFailed);
        EXPECT_THAT(RowStatuses(window, 0), ElementsAre(kFileUpdating, kFileUpdated));
        EXPECT_THAT(RowStatuses(window, 1), ElementsAre(kFileUpdating));
        EXPECT_THAT(RowStatuses(window, 2), ::testing::IsEmpty());
        EXPECT_FALSE(fs::exists(plug_ / "b.txt"));
        EXPECT_FALSE(HoldsTemporaryFiles(plug_));
        EXPECT_THAT(TraceLog(), HasSubstr("Failed to flush the plug - b.txt"));
    }
}

// More folders than are kept open at once: each batch's folders are closed once it is in place.
TEST_F(PlugWriterTest, FilesInMoreFoldersThanAreKeptOpenAreAllWritten)
{
    for (int n = 0; n < 300; ++n) {
        const std::string folder = "d" + std::to_string(n);
        WriteFile(cache_ / folder / "f.txt", folder);
        entries_.push_back(Entry(n, "f.txt", folder, folder));
    }

    EXPECT_EQ(Write(), kPlugWritten);

    for (int n = 0; n < 300; n += 37) EXPECT_EQ(ReadFile(plug_ / ("d" + std::to_string(n)) / "f.txt"), "d" + std::to_string(n));
    EXPECT_TRUE(std::ranges::all_of(entries_, [](const FileListEntry& entry) { return entry.status == kFileUpdated; }));
}

// A link on the plug, even one that leads to another file of the plug, is replaced, never written
// through; a linked folder is not written into.
TEST_F(PlugWriterTest, ALinkInsideThePlugIsNeverWrittenThrough)
{
    WriteFile(plug_ / "target.txt", "target");
    WriteFile(plug_ / "real/inner.txt", "inner");
    fs::create_symlink(plug_ / "target.txt", plug_ / "a.txt");
    fs::create_directory_symlink(plug_ / "real", plug_ / "sub");
    WriteFile(cache_ / "a.txt", "new a");
    WriteFile(cache_ / "sub/inner.txt", "new inner");
    entries_ = {Entry(0, "a.txt", "", "new a"), Entry(1, "inner.txt", "sub", "new inner")};

    EXPECT_EQ(Write(), kPlugNoFolder);

    EXPECT_FALSE(fs::is_symlink(plug_ / "a.txt"));
    EXPECT_EQ(ReadFile(plug_ / "a.txt"), "new a");
    EXPECT_EQ(ReadFile(plug_ / "target.txt"), "target");
    EXPECT_EQ(ReadFile(plug_ / "real/inner.txt"), "inner");
    EXPECT_THAT(TraceLog(), HasSubstr("failed to create destination folder - inner.txt"));
}

// A listed file may bear any name, that of a temporary copy too: it is the list's, not a left-over.
TEST_F(PlugWriterTest, AListedFileNamedLikeATemporaryCopyIsKept)
{
    const std::string listedName = ".kestrovane-0123456789abcdef.tmp";
    WriteFile(plug_ / "sub" / listedName, "listed");
    WriteFile(cache_ / "sub/a.txt", "a");
    entries_ = {Entry(0, listedName, "sub", "listed"), Entry(1, "a.txt", "sub", "a")};

    EXPECT_EQ(CheckThenWrite(), kPlugWritten) << TraceLog();

    EXPECT_EQ(FolderDigests(plug_), (std::map<std::string, std::string>{{"sub/" + listedName, Md5OfBytes("listed")},
                                                                         {"sub/a.txt", Md5OfBytes("a")}}));
}

// A copy that fails as its batch is put in place: the rows before it read "Updated", its own keeps
// "Updating" (the dialog shows which file failed), and the rows after it read what they did before.
TEST_F(PlugWriterTest, TheRowOfACopyThatFailsAtItsBatchKeepsUpdating)
{
    WriteFile(cache_ / "a.txt", "a");
    WriteFile(cache_ / "b.txt", "changed since it was checked");
    WriteFile(cache_ / "c.txt", "c");
    entries_ = {Entry(0, "a.txt", "", "a"), Entry(1, "b.txt", "", "b"), Entry(2, "c.txt", "", "c")};
    entries_[2].status = kFileDiffers;
    WriteFile(plug_ / "c.txt", "old c");

    EXPECT_EQ(UpdatePlugFiles(entries_, cache_.string(), plugRoot(), window_, SyncFileSystemOf,
                              PlugBatch{uint64_t{1} << 30, std::chrono::hours(1)}),
              kPlugCopyFailed);

    EXPECT_THAT(RowStatuses(window_, 0), ElementsAre(kFileUpdating, kFileUpdated));
    EXPECT_THAT(RowStatuses(window_, 1), ElementsAre(kFileUpdating));
    EXPECT_THAT(RowStatuses(window_, 2), ElementsAre(kFileUpdating, kFileDiffers));
    EXPECT_EQ(ReadFile(plug_ / "a.txt"), "a");
    EXPECT_FALSE(fs::exists(plug_ / "b.txt"));
    EXPECT_EQ(ReadFile(plug_ / "c.txt"), "old c");
    EXPECT_FALSE(HoldsTemporaryFiles(plug_));
    EXPECT_THAT(TraceLog(), HasSubstr("Failed to copy file - b.txt"));
}

// Runs `body` on a small disk and returns its verdict, skipping where no such disk can be had.
#define ON_SMALL_DISK(bytes, ...)                                       \
    do {                                                                 \
        const SmallFileSystemRun run = RunOnSmallFileSystem(bytes, __VA_ARGS__); \
        if (!run.available) GTEST_SKIP() << run.verdict;                 \
        EXPECT_EQ(run.verdict, "");                                      \
    } while (false)

// Writes `entries` from `cache` onto `disk`; the trace log goes to `cache`.
std::string WriteOnDisk(FileListEntries& entries, const fs::path& cache, const fs::path& disk, int expected)
{
    RecordingWindow window;
    const ScopedCurrentDir cwd(cache);
    const int result = UpdatePlugFiles(entries, cache.string(), disk.string() + "/", window);
    if (result != expected) return "result " + std::to_string(result) + ": " + ReadFile(cache / "err.log");
    return {};
}

// The acceptance of a nearly full plug: a new file that fits neither beside nor in place of the old
// one (3 MiB where the old one takes 1 MiB and 1.5 MiB are free), or that is larger than the file
// system takes for one file, fails; the old file stays whole and nothing else is touched.
TEST(PlugWriterOnAFullPlug, ANewFileThatFitsNowhereLeavesTheOldOneWhole)
{
    struct Case {
        const char* what;
        bool fileSizeBound; // the file system takes no file above 2 MiB
        const char* line;
    };
    for (const Case& c : {Case{"no room", false, "No room on the plug for the new file, the old one is kept - big.bin"},
                          Case{"too large", true, "File too large for the plug's file system, the old one is kept - big.bin"}}) {
        SCOPED_TRACE(c.what);
        ON_SMALL_DISK(c.fileSizeBound ? 16 << 20 : 3 << 20, [&](const fs::path& disk) -> std::string {
            TempDir cache;
            const std::string oldBig(1 << 20, 'o');
            const std::string newBig(3 << 20, 'n');
            const std::string other(512 << 10, 'k');
            WriteFile(disk / "Docs/big.bin", oldBig);
            WriteFile(disk / "keep.bin", other);
            WriteFile(cache.path() / "Docs/big.bin", newBig);
            FileListEntries entries = {Entry(0, "big.bin", "Docs", newBig)};
            if (c.fileSizeBound) {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit bound{2 << 20, 2 << 20};
                if (::setrlimit(RLIMIT_FSIZE, &bound) != 0) return "no file size bound";
            }
            if (std::string failed = WriteOnDisk(entries, cache.path(), disk, kPlugCopyFailed); !failed.empty()) {
                return failed;
            }
            if (ReadFile(disk / "Docs/big.bin") != oldBig || ReadFile(disk / "keep.bin") != other) return "a file changed";
            if (HoldsTemporaryFiles(disk)) return "a temporary file stayed";
            if (ReadFile(cache.path() / "err.log").find(c.line) == std::string::npos) return "no line: " + ReadFile(cache.path() / "err.log");
            if (ReadFile(cache.path() / "err.log").find("in place") != std::string::npos) return "written in place";
            return {};
        });
    }
}

// A copy found on the plug is read before a batch put in place for lack of room replaces it: the
// entry that takes it goes first however the list orders them.
TEST(PlugWriterOnAFullPlug, ACopyFoundOnThePlugIsTakenBeforeANoRoomCommitReplacesIt)
{
    ON_SMALL_DISK(400 << 10, [](const fs::path& disk) -> std::string {
        TempDir cache;
        const std::string c1(100 << 10, '1');
        const std::string c2(100 << 10, '2');
        WriteFile(disk / "x/a.dll", c1);
        WriteFile(cache.path() / "x/a.dll", c2);
        WriteFile(disk / "filler.bin", std::string(150 << 10, 'f')); // room for one copy beside the old files
        FileListEntries entries = {Entry(0, "a.dll", "x", c2), Entry(1, "a.dll", "y", c1)};
        entries[1].foundElsewhere = true;
        entries[1].sourcePath = (disk / "x/a.dll").string();
        if (std::string failed = WriteOnDisk(entries, cache.path(), disk, kPlugWritten); !failed.empty()) return failed;
        if (ReadFile(disk / "x/a.dll") != c2 || ReadFile(disk / "y/a.dll") != c1) return "a file is not the new one";
        return {};
    });
}

// On FAT, as on every Windows file system, names are compared without regard to case.
class FatPlugWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!plug_.unavailable().empty()) GTEST_SKIP() << plug_.unavailable();
    }
    std::string plugRoot() const { return plug_.root().string() + "/"; }
    int CheckThenWrite()
    {
        std::vector<std::string> plugFiles;
        ListFilesRecursive(plugRoot(), plugFiles);
        const std::atomic<int> cancel{0};
        CheckLocalFiles(entries_, plugRoot(), cache_.path().string(), window_, plugFiles, cancel);
        return UpdatePlugFiles(entries_, cache_.path().string(), plugRoot(), window_);
    }
    std::string TraceLog() const { return ReadFile(logs_.path() / "err.log"); }

    FatPlug plug_;
    TempDir cache_;
    TempDir logs_;
    ScopedCurrentDir cwd_{logs_.path()};
    FileListEntries entries_;
    RecordingWindow window_;
};

TEST_F(FatPlugWriterTest, OneFolderInTwoSpellingsIsOneFolder)
{
    WriteFile(plug_.root() / "EFI/Boot/bootx64.efi", "old boot");
    WriteFile(cache_.path() / "EFI/Boot/bootx64.efi", "new boot");
    WriteFile(cache_.path() / "efi/boot/grub.cfg", "grub");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        entries_ = {Entry(0, "bootx64.efi", "EFI\\Boot", "new boot"), Entry(1, "grub.cfg", "efi\\boot", "grub")};

        EXPECT_EQ(CheckThenWrite(), kPlugWritten) << TraceLog();

        EXPECT_EQ(ReadFile(plug_.root() / "EFI/Boot/bootx64.efi"), "new boot");
        EXPECT_EQ(ReadFile(plug_.root() / "EFI/Boot/grub.cfg"), "grub");
        EXPECT_FALSE(HoldsTemporaryFiles(plug_.root()));
    }
}

// Where the driver shows one folder under two inode numbers, one per spelling, the copies of the
// pass still survive the clean-up of the second spelling.
TEST(FatPlugWriterByPathInodes, OneFolderInTwoSpellingsKeepsItsPendingCopies)
{
    const FatPlug plug({}, 40, false);
    if (!plug.unavailable().empty()) GTEST_SKIP() << plug.unavailable();
    TempDir cache;
    const ScopedCurrentDir cwd(cache.path());
    WriteFile(plug.root() / "EFI/Boot/bootx64.efi", "old boot");
    WriteFile(cache.path() / "EFI/Boot/bootx64.efi", "new boot");
    WriteFile(cache.path() / "efi/boot/grub.cfg", "grub");
    FileListEntries entries = {Entry(0, "bootx64.efi", "EFI\\Boot", "new boot"), Entry(1, "grub.cfg", "efi\\boot", "grub")};
    RecordingWindow window;

    EXPECT_EQ(UpdatePlugFiles(entries, cache.path().string(), plug.root().string() + "/", window), kPlugWritten);

    EXPECT_EQ(ReadFile(plug.root() / "EFI/Boot/bootx64.efi"), "new boot");
    EXPECT_EQ(ReadFile(plug.root() / "EFI/Boot/grub.cfg"), "grub");
}

// Two entries that land on one file: only one content can stand, so the later fails with a line
// naming both, unless both list the same bytes.
TEST_F(FatPlugWriterTest, TwoEntriesOnOneFileStandOnlyWithOneDigest)
{
    for (const auto& [sameBytes, batchBytes] : {std::pair{false, 1u}, {false, 1u << 30}, {true, 1u}, {true, 1u << 30}}) {
        SCOPED_TRACE(std::string(sameBytes ? "same bytes" : "different bytes") +
                     (batchBytes == 1 ? ", each in a batch of its own" : ", in one batch"));
        fs::remove(plug_.root() / "A.DLL");
        fs::remove(logs_.path() / "err.log");
        const std::string second = sameBytes ? "upper" : "lower";
        WriteFile(cache_.path() / "A.DLL", "upper");
        WriteFile(cache_.path() / "a.dll", second);
        entries_ = {Entry(0, "A.DLL", "", "upper"), Entry(1, "a.dll", "", second)};

        EXPECT_EQ(UpdatePlugFiles(entries_, cache_.path().string(), plugRoot(), window_, SyncFileSystemOf,
                                  PlugBatch{batchBytes, std::chrono::hours(1)}),
                  sameBytes ? kPlugWritten : kPlugCopyFailed);

        EXPECT_EQ(ReadFile(plug_.root() / "a.dll"), "upper");
        EXPECT_FALSE(HoldsTemporaryFiles(plug_.root()));
        EXPECT_EQ(entries_[0].status, kFileUpdated);
        EXPECT_EQ(entries_[1].status, sameBytes ? kFileUpdated : kFileUpdating);
        if (!sameBytes) {
            EXPECT_THAT(TraceLog(), HasSubstr("Two listed files are one file on the plug, with different contents - "
                                              "A.DLL and a.dll"));
        }
    }
}

// A file that one entry found up to date is that entry's: another spelling of it that lists other
// bytes fails with a line naming both, whichever comes first in the list, and the file keeps the
// bytes that its entry lists. An empty file, which the driver gives no number, is known all the same.
TEST_F(FatPlugWriterTest, AnotherSpellingOfAFileFoundUpToDateFails)
{
    int run = 0;
    for (const std::string& current : {std::string("A"), std::string()}) {
        for (const bool currentFirst : {true, false}) {
            SCOPED_TRACE(std::string(current.empty() ? "empty file, " : "") +
                         (currentFirst ? "up-to-date entry first" : "up-to-date entry last"));
            // A folder of its own each time: the driver does not list empty files, so they cannot be cleared.
            const std::string folder = "Dir" + std::to_string(run++);
            fs::remove(logs_.path() / "err.log");
            WriteFile(plug_.root() / folder / "a.txt", current);
            WriteFile(cache_.path() / Upper(folder) / "A.TXT", "B");
            entries_ = {Entry(0, "a.txt", folder, current), Entry(1, "A.TXT", Upper(folder), "B")};
            if (!currentFirst) std::swap(entries_[0], entries_[1]);

            EXPECT_EQ(CheckThenWrite(), kPlugCopyFailed);

            EXPECT_EQ(ReadFile(plug_.root() / folder / "a.txt"), current);
            EXPECT_FALSE(HoldsTemporaryFiles(plug_.root()));
            const std::string line = "Two listed files are one file on the plug, with different contents - ";
            EXPECT_THAT(TraceLog(), ::testing::AnyOf(HasSubstr(line + "a.txt and A.TXT"), HasSubstr(line + "A.TXT and a.txt")));
        }
    }
}

// Files the driver numbers alike (every empty file is number 0 to the user-space FAT driver) are
// not taken for one file.
TEST_F(FatPlugWriterTest, EmptyFilesAreNotTakenForOne)
{
    WriteFile(plug_.root() / "a.txt", "old a");
    WriteFile(plug_.root() / "b.txt", "");
    WriteFile(cache_.path() / "a.txt", "");
    WriteFile(cache_.path() / "b.txt", "new b");
    entries_ = {Entry(0, "a.txt", "", ""), Entry(1, "b.txt", "", "new b")};

    EXPECT_EQ(UpdatePlugFiles(entries_, cache_.path().string(), plugRoot(), window_, SyncFileSystemOf,
                              PlugBatch{1, std::chrono::hours(1)}),
              kPlugWritten)
        << TraceLog();

    EXPECT_EQ(ReadFile(plug_.root() / "a.txt"), "");
    EXPECT_EQ(ReadFile(plug_.root() / "b.txt"), "new b");
}

// A name FAT refuses fails its entry with a line naming it; the files written before it stay.
TEST_F(FatPlugWriterTest, ANameFatRefusesFailsAndTheRestIsKept)
{
    WriteFile(cache_.path() / "first.txt", "first");
    WriteFile(cache_.path() / "a:b.txt", "colon");
    entries_ = {Entry(0, "first.txt", "", "first"), Entry(1, "a:b.txt", "", "colon")};

    EXPECT_EQ(UpdatePlugFiles(entries_, cache_.path().string(), plugRoot(), window_), kPlugCopyFailed);

    EXPECT_EQ(ReadFile(plug_.root() / "first.txt"), "first");
    EXPECT_EQ(entries_[0].status, kFileUpdated);
    EXPECT_EQ(entries_[1].status, kFileUpdating);
    EXPECT_THAT(TraceLog(), HasSubstr("Failed to copy file - a:b.txt"));
    EXPECT_FALSE(HoldsTemporaryFiles(plug_.root()));
}

} // namespace
