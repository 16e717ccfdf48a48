#include "update/plug_writer.h"

#include "support/plug_entry.h"
#include "support/recording_window.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class PlugWriterBatchTest : public PlugAndCacheTest {
protected:
    // Five small files, far below any bytes bound.
    void ListFiveFiles()
    {
        for (int row = 0; row < 5; ++row) {
            const std::string name = "f" + std::to_string(row) + ".txt";
            WriteFile(cache_ / name, name);
            entries_.push_back(Entry(row, name, "", name));
        }
    }
    int UpdatedRows() const
    {
        return static_cast<int>(
            std::ranges::count_if(entries_, [](const FileListEntry& entry) { return entry.status == kFileUpdated; }));
    }
};

// A batch far below its bytes closes once its time has passed, counted from the last commit: each
// copy takes `copy` of the batch's clock, which moves as each row turns "Updating".
TEST_F(PlugWriterBatchTest, ASlowCopyClosesItsBatchAfterTheTimeCountedFromTheLastCommit)
{
    struct Case {
        const char* what;
        std::chrono::milliseconds copy;
        std::vector<int> updatedAtSync; // rows reading "Updated" at each flush
    };
    const std::vector<Case> cases = {
        {"copies well within the time: one batch", 0ms, {0}},
        {"each copy as long as the time: a batch each", 500ms, {0, 1, 2, 3, 4}},
        {"every second copy passes the time", 300ms, {0, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(plug_);
        fs::create_directories(plug_);
        entries_.clear();
        ListFiveFiles();
        std::chrono::steady_clock::time_point now{};
        RecordingWindow window;
        window.SetOnCall([&](const WindowCall& call) {
            if (call.action == kDownloadActionFileStatus && call.update.status == kFileUpdating) now += c.copy;
        });
        std::vector<int> updatedAtSync;
        const PlugSync sync = [&](const std::string&) {
            updatedAtSync.push_back(UpdatedRows());
            return true;
        };

        EXPECT_EQ(UpdatePlugFiles(entries_, cache_.string(), plugRoot(), window, sync,
                                  PlugBatch{uint64_t{1} << 30, 500ms, [&] { return now; }}),
                  kPlugWritten);

        EXPECT_THAT(updatedAtSync, ::testing::ElementsAreArray(c.updatedAtSync));
        EXPECT_EQ(UpdatedRows(), 5);
        EXPECT_EQ(ReadFile(plug_ / "f4.txt"), "f4.txt");
    }
}

// A link inside the plug to a folder of the plug, written relative to where it lies, is no way to
// that folder: an entry below the link fails and writes nothing there.
TEST_F(PlugWriterBatchTest, AnEntryBelowALinkToAFolderOfThePlugWritesNothingThere)
{
    WriteFile(plug_ / "real/inner.txt", "inner");
    WriteFile(plug_ / "real/deeper/inner.txt", "deeper inner");
    fs::create_directory_symlink("real", plug_ / "L");
    for (const auto& [subfolder, cachePath] : {std::pair{"L", "L/inner.txt"}, {"L\\deeper", "L/deeper/inner.txt"}}) {
        SCOPED_TRACE(subfolder);
        fs::remove(dir_.path() / "err.log");
        WriteFile(cache_ / cachePath, "new inner");
        entries_ = {Entry(0, "inner.txt", subfolder, "new inner")};

        EXPECT_EQ(UpdatePlugFiles(entries_, cache_.string(), plugRoot(), window_), kPlugNoFolder);

        EXPECT_EQ(ReadFile(plug_ / "real/inner.txt"), "inner");
        EXPECT_EQ(ReadFile(plug_ / "real/deeper/inner.txt"), "deeper inner");
        EXPECT_EQ(std::distance(fs::directory_iterator(plug_ / "real"), fs::directory_iterator()), 2);
        EXPECT_TRUE(fs::is_symlink(plug_ / "L"));
        EXPECT_EQ(entries_[0].status, kFileUpdating); // the failing row shows which file failed
        EXPECT_THAT(TraceLog(), ::testing::HasSubstr("failed to create destination folder - inner.txt"));
    }
}

} // namespace
