/*
 * Drives UpdateThreadProc end to end against an HTTPS download area served by the test, a plug
 * folder and a recording window. It then checks the plug's files by digest, the cache below the
 * work folder, the window's texts and row statuses, the trace log and the requests the server saw.
 * Each UpdateRunTest points a product record for id 8, version 1.2, at /area/tv/FileList.txt, and
 * replaces waits and pauses with hooks, so runs take no sleep time and their pauses can be
 * counted. Tests that need fresh state per case build their own window, flag or server and call
 * UpdateThreadProc directly. FatUpdateRunTest runs the same tests on a FatPlug at the plug folder
 * and skips when none can be set up.
 */
#include "update/update_worker.h"

#include "platform/ascii_text.h"
#include "platform/md5.h"
#include "update/plug_writer.h"

#include "support/fat_plug.h"
#include "support/download_area.h"
#include "support/https_server.h"
#include "support/recording_window.h"
#include "support/temp_dir.h"
#include "support/utf16.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;

namespace {

// Every text the window recorded for the action log, in the order the worker sent them, so a test
// can compare a whole pass line by line.
std::vector<std::string> LogEntries(const RecordingWindow& window)
{
    return window.Texts(kDownloadActionLog);
}

// The statuses that one row went through, progress left out.
std::vector<int> RowStatuses(const RecordingWindow& window, int row)
{
    std::vector<int> statuses;
    for (const FileStatusUpdate& update : window.StatusUpdates()) {
        // Progress reports are dropped, so the result holds only the state changes: for a new
        // file, for example, Missing, Downloading, Downloaded, Updating, Updated.
        if (update.row == row && update.status != kFileProgress) statuses.push_back(update.status);
    }
    return statuses;
}

// A plug, a work folder and the trace log in a temporary folder that is also the current
// directory, and a download area on an HTTPS server of the test. The pauses are counted, not slept.
class UpdateRunTest : public ::testing::Test {
protected:
    // cwd_ is declared after dir_, so the temporary folder exists before it becomes the current
    // directory; TraceLog reads err.log from that same folder.
    UpdateRunTest() : cwd_(dir_.path())
    {
        fs::create_directories(plug());
        fs::create_directories(outside());
        product_.productId = "8";
        product_.AllowedVersion = "1.2";
        // The same folder as plug(), given as a string with a trailing slash.
        product_.plugRoot = dir_.root() + "plug/";
        // The list's folder as a URL; the list itself is fetched from this folder under FileName.
        product_.FilePath = server_.url() + "/area/tv";
        product_.FileName = "FileList.txt";
        settings_.download.caBundlePath = server_.caBundlePath();
        // Any wait passed to the download step returns at once.
        settings_.download.wait = [](std::chrono::seconds) {};
        // Each pause is recorded instead of slept: a pass that writes the plug records three
        // pauses of 100 ms, and a pass with nothing to write records none.
        settings_.pause = [this](std::chrono::milliseconds pause) { pauses_.push_back(pause); };
    }

    fs::path plug() const { return dir_.path() / "plug"; }
    fs::path outside() const { return dir_.path() / "outside"; }
    // work() is not created here; the run creates the cache below it, and the tests read it back
    // from Media/.
    fs::path work() const { return dir_.path() / "work"; }

    void Serve(const std::string& path, const std::string& content) { ServeBytes(server_, path, content); }

    // Serves a list at `location` and every listed file beside it.
    void ServeList(const std::string& location, const std::vector<ListedFile>& files,
                   const std::vector<std::string>& retired = {})
    {
        ServeFileList(server_, location, files, retired);
    }

    // Runs the worker on its own thread, as the download dialog does.
    int Run()
    {
        int result = -1;
        // The window's own entry list is the list the worker fills, so Entries() read after a run
        // shows the rows of the last pass.
        const DownloadThreadParams params{&product_, &window_, &window_.Entries(), &plugFiles_, &cancel_};
        // The join below ends the thread before result and params leave scope, so capturing them
        // by reference is enough.
        std::thread worker([&] { result = UpdateThreadProc(params, work().string(), settings_); });
        worker.join();
        return result;
    }

    // Every regular file on the plug, by its path below the root, with its digest.
    std::map<std::string, std::string> PlugContents() const { return FolderDigests(plug()); }

    std::vector<std::string> TraceLog() const
    {
        std::vector<std::string> lines;
        // err.log lands in the temporary folder because that folder is the current directory.
        const std::string log = ReadFile(dir_.path() / "err.log");
        // Lines end in CRLF; text after the last CRLF is not returned.
        for (size_t start = 0, end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
            const std::string line = log.substr(start, end - start);
            // Only the part after the first " - " is kept, which drops the line's prefix: "prefix
            // - Skipped a retired file outside the plug - x.txt" becomes "Skipped a retired file
            // outside the plug - x.txt". A line with no " - " is kept whole.
            lines.push_back(line.find(" - ") == std::string::npos ? line : line.substr(line.find(" - ") + 3));
        }
        return lines;
    }

    bool Received(const std::string& path) const
    {
        for (const auto& request : server_.requests()) {
            // An exact match on the request path.
            if (request.path == path) return true;
        }
        return false;
    }

    // Declared first, so it is destroyed last, after every member that works inside the folder.
    TempDir dir_;
    ScopedCurrentDir cwd_;
    HttpsServer server_;
    RecordingWindow window_;
    ProductRecord product_;
    std::vector<std::string> plugFiles_;
    // Shared with the worker; a nonzero value asks it to stop. Every test that stops or fails a
    // pass expects it to be back at 0 afterwards.
    std::atomic<int> cancel_{0};
    UpdateSettings settings_;
    std::vector<std::chrono::milliseconds> pauses_;
};

TEST_F(UpdateRunTest, OnePassBringsThePlugToTheListedFiles)
{
    // A blank folder, " ", puts the file at the plug root.
    const ListedFile a{"a.txt", " ", "new a"};
    // The backslash folder becomes bin/x64, both on the plug and in the cache.
    const ListedFile b{"b.dll", "bin\\x64", "new b"};
    // missing.txt is retired but was never on the plug, and the pass still completes.
    ServeList("/area/tv", {a, b}, {"old\\gone.txt", "missing.txt"});
    WriteFile(plug() / "a.txt", "old a");
    WriteFile(plug() / "old" / "gone.txt", "retired");
    // x86/legacy.exe is neither listed nor retired, and the expected plug contents below do not
    // include it.
    WriteFile(plug() / "x86" / "legacy.exe", "legacy");
    fs::create_directories(plug() / "empty" / "deeper");

    // 1 is the result of a completed run; the other outcomes have named constants.
    EXPECT_EQ(Run(), 1);

    EXPECT_EQ(PlugContents(), (std::map<std::string, std::string>{{"a.txt", Md5OfBytes(a.content)},
                                                                   {"bin/x64/b.dll", Md5OfBytes(b.content)}}));
    EXPECT_FALSE(fs::exists(plug() / "empty")); // empty folders go after the update
    // The cache layout is work/Media/<product folder for id 8>/<AllowedVersion>/<listed
    // folder>/<name>.
    EXPECT_EQ(ReadFile(work() / "Media" / "Tarn-Vex" / "1.2" / "bin" / "x64" / "b.dll"), "new b");
    EXPECT_FALSE(fs::exists(work() / "FileList.txt")); // the list is deleted once read

    EXPECT_THAT(LogEntries(window_),
                ElementsAre("Downloading file list", "Parsing file list", "Checking local file status",
                            "Downloading new files", "Downloading file a.txt", "Downloading file b.dll",
                            "File download complete", "Updating USB plug", "Updating file a.txt",
                            "Updating file b.dll", "Update complete"));
    EXPECT_THAT(window_.Texts(kDownloadActionWritingPlug), ElementsAre("Updating USB plug"));
    EXPECT_THAT(window_.Texts(kDownloadActionPassComplete), ElementsAre("Update complete"));
    EXPECT_THAT(window_.Texts(kDownloadActionPassFailed), IsEmpty());
    EXPECT_EQ(window_.Calls().back().action, kDownloadActionFinished);
    EXPECT_EQ(window_.Calls().back().result, 0);
    // a.txt was on the plug with other bytes and b.dll was absent, so their first statuses differ;
    // after that both go through the same four steps.
    EXPECT_THAT(RowStatuses(window_, 0), ElementsAre(kFileDiffers, kFileDownloading, kFileDownloaded, kFileUpdating,
                                                     kFileUpdated));
    EXPECT_THAT(RowStatuses(window_, 1), ElementsAre(kFileMissing, kFileDownloading, kFileDownloaded, kFileUpdating,
                                                     kFileUpdated));
    // Three pauses here, against none at all in a pass that never writes the plug.
    EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(100)));
    // IsSupersetOf leaves the other trace lines and their order unchecked.
    EXPECT_THAT(TraceLog(),
                IsSupersetOf({"Going to download", "file list downloaded", "Parsing file list",
                              "Checking local file status", "Checking update plug", "Need to update plug"}));
}

TEST_F(UpdateRunTest, AdditionalFilesRunASecondPassWithTheirOwnCache)
{
    const ListedFile a{"a.txt", " ", "a"};
    const ListedFile c{"c.bin", "feature", "c"};
    ServeList("/area/tv", {a});
    ServeList("/area/extra", {c});
    // Only the folder of AdditionalFiles is used, with FileName in place of its last part, so the
    // second list is fetched from /area/extra/FileList.txt.
    product_.AdditionalFiles = server_.url() + "/area/extra/anything.txt";

    EXPECT_EQ(Run(), 1);

    EXPECT_TRUE(Received("/area/extra/FileList.txt"));
    EXPECT_EQ(PlugContents(), (std::map<std::string, std::string>{{"a.txt", Md5OfBytes(a.content)},
                                                                   {"feature/c.bin", Md5OfBytes(c.content)}}));
    // The second pass caches under its own product folder, with an extra "1" level before the
    // version.
    EXPECT_EQ(ReadFile(work() / "Media" / "Tarn-Vex-Feature" / "1" / "1.2" / "feature" / "c.bin"), "c");
    // Rows() keeps the rows of both passes: a.txt is row 0 and c.bin is row 1.
    ASSERT_EQ(window_.Rows().size(), 2u);
    EXPECT_EQ(window_.Rows()[1].file, "c.bin");
    // Entries are refilled by each pass, so only c.bin's entry is left, with its row number 1
    // carried over.
    ASSERT_EQ(window_.Entries().size(), 1u); // the second pass's entries alone
    EXPECT_EQ(window_.Entries()[0].row, 1);
    EXPECT_EQ(window_.Entries()[0].status, kFileUpdated);
    EXPECT_THAT(window_.Texts(kDownloadActionPassComplete), ElementsAre("Update complete", "Update complete"));
    EXPECT_EQ(window_.Calls().back().action, kDownloadActionFinished);
}

TEST_F(UpdateRunTest, AdditionalFilesWithoutASlashFailAsAListThatCannotBeDownloaded)
{
    ServeList("/area/tv", {{"a.txt", " ", "a"}});
    // With no slash there is no folder to take, so the second list cannot be fetched.
    product_.AdditionalFiles = "FileList.txt";

    // The result stays 1 because the first pass completed; the failed second pass only stops
    // Finished from being sent.
    EXPECT_EQ(Run(), 1);

    EXPECT_EQ(PlugContents().size(), 1u); // the first pass stands
    EXPECT_THAT(window_.Texts(kDownloadActionPassFailed), ElementsAre("Downloading file list failed"));
    EXPECT_TRUE(window_.Entries().empty());
    EXPECT_NE(window_.Calls().back().action, kDownloadActionFinished);
    EXPECT_THAT(TraceLog(), IsSupersetOf({"Downloading file list failed", "Download additional files failed"}));
}

TEST_F(UpdateRunTest, AListWithoutFilesSucceedsWithoutTouchingThePlug)
{
    // The retired kept.txt is left alone, because a list with no files ends the pass before the
    // plug is touched.
    ServeList("/area/tv", {}, {"kept.txt"});
    WriteFile(plug() / "kept.txt", "kept");

    EXPECT_EQ(Run(), 1);

    EXPECT_EQ(ReadFile(plug() / "kept.txt"), "kept");
    EXPECT_THAT(LogEntries(window_), ElementsAre("Downloading file list", "Parsing file list",
                                                 "Checking local file status", "No need to download"));
    EXPECT_THAT(window_.Texts(kDownloadActionWritingPlug), IsEmpty());
    EXPECT_THAT(window_.Texts(kDownloadActionPassComplete), IsEmpty());
    EXPECT_EQ(window_.Calls().back().action, kDownloadActionFinished);
    // No pauses at all, because the plug is never written.
    EXPECT_TRUE(pauses_.empty());
}

TEST_F(UpdateRunTest, MatchingFilesAreKeptAndRetiredOnesInsideThePlugDeleted)
{
    const ListedFile a{"a.txt", " ", "a"};
    WriteFile(plug() / "a.txt", a.content);
    WriteFile(plug() / "sub" / "retired.txt", "r");
    WriteFile(outside() / "absolute.txt", "x");
    WriteFile(outside() / "climbed.txt", "x");
    // The retired entries are a plain path inside the plug, a file that was never there, an
    // absolute path, a path rooted by a leading backslash, and a path that climbs out through
    // "..". Only the first may be deleted.
    ServeList("/area/tv", {a},
              {"sub\\retired.txt", "never-there.txt", (outside() / "absolute.txt").string(), "\\outside-root.txt",
               "sub\\..\\..\\outside\\climbed.txt"});

    EXPECT_EQ(Run(), 1);

    EXPECT_EQ(PlugContents(), (std::map<std::string, std::string>{{"a.txt", Md5OfBytes(a.content)}}));
    EXPECT_TRUE(fs::exists(outside() / "absolute.txt"));
    EXPECT_TRUE(fs::exists(outside() / "climbed.txt"));
    EXPECT_THAT(LogEntries(window_), ElementsAre("Downloading file list", "Parsing file list",
                                                 "Checking local file status", "No need to download",
                                                 "Updating USB plug", "Update complete"));
    // A matching file shows only Latest: it is neither downloaded nor copied, yet the plug step
    // still runs to delete the retired file.
    EXPECT_THAT(RowStatuses(window_, 0), ElementsAre(kFileLatest));
    // Retired paths are traced with slashes in place of the list's backslashes.
    EXPECT_THAT(TraceLog(), IsSupersetOf(std::vector<std::string>{
                            "Skipped a retired file outside the plug - " + (outside() / "absolute.txt").string(),
                            "Skipped a retired file outside the plug - /outside-root.txt",
                            "Skipped a retired file outside the plug - sub/../../outside/climbed.txt"}));
}

TEST_F(UpdateRunTest, CancelDuringTheCheckStopsAndClearsTheFlag)
{
    ServeList("/area/tv", {{"a.txt", " ", "a"}, {"b.txt", " ", "b"}});
    // The hook runs inside the worker's window call, so the flag is already set when the worker
    // moves on to the next file.
    window_.SetOnCall([this](const WindowCall& call) {
        // as if Cancel were pressed at the first file's report
        if (call.action == kDownloadActionFileStatus && call.update.status != kFileProgress) cancel_ = 1;
    });

    // The worker resets the flag to 0 on its way out, and row 1 is never checked.
    EXPECT_EQ(Run(), kPassCancelled);

    EXPECT_EQ(cancel_.load(), 0);
    EXPECT_THAT(RowStatuses(window_, 0), ElementsAre(kFileMissing));
    EXPECT_THAT(RowStatuses(window_, 1), IsEmpty());
    EXPECT_THAT(window_.Texts(kDownloadActionPassFailed), ElementsAre("Download cancelled"));
    EXPECT_TRUE(PlugContents().empty());
    EXPECT_THAT(TraceLog(), IsSupersetOf({"download cancelled", "Download files failed"}));
}

TEST_F(UpdateRunTest, FailedDownloadsEndThePassAndClearTheFlag)
{
    struct Case {
        const char* what;
        bool serveList;
        bool serveFile;
        int cancelAtStart;
        int result;
        const char* text;
    };
    // A cancel already set at the start shows up as a list that could not be fetched, not as
    // kPassCancelled.
    const Case cases[] = {
        {"no list", false, false, 0, kPassNoList, "Downloading file list failed"},
        {"cancelled before the list", true, true, 1, kPassNoList, "Downloading file list failed"},
        {"no listed file", true, false, 0, kNewFilesFailed, "File download failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own server, window and flag, so no texts or requests carry over to the
        // next case; product_ and settings_ are pointed at this server.
        HttpsServer server;
        RecordingWindow window;
        FileListEntries entries;
        std::atomic<int> cancel{c.cancelAtStart};
        // The list is served as UTF-16LE text, just as ServeList serves it.
        const std::string list = AsciiToUtf16Le(FileListText({{"a.txt", " ", "a"}}));
        if (c.serveList) server.Get("/tv/FileList.txt", [&](const auto& rq, auto& rs) { ServeContent(rq, rs, list); });
        if (c.serveFile) server.Get("/tv/a.txt", [](const auto& rq, auto& rs) { ServeContent(rq, rs, "a"); });
        product_.FilePath = server.url() + "/tv";
        settings_.download.caBundlePath = server.caBundlePath();

        const DownloadThreadParams params{&product_, &window, &window.Entries(), &plugFiles_, &cancel};
        EXPECT_EQ(UpdateThreadProc(params, work().string(), settings_), c.result);

        EXPECT_EQ(cancel.load(), 0);
        EXPECT_THAT(window.Texts(kDownloadActionPassFailed), ElementsAre(c.text));
        EXPECT_NE(window.Calls().back().action, kDownloadActionFinished);
        // The fixture's plug stays empty in every case.
        EXPECT_TRUE(PlugContents().empty());
    }
}

TEST_F(UpdateRunTest, ADestinationThatCannotBeReplacedFailsThePass)
{
    ServeList("/area/tv", {{"a.txt", " ", "a"}, {"b.txt", " ", "b"}});
    // A folder named a.txt holds the place where the file must go, so the file cannot be replaced
    // there.
    WriteFile(plug() / "a.txt" / "inner.txt", "in the way");

    EXPECT_EQ(Run(), kPlugCannotReplace);

    EXPECT_EQ(ReadFile(plug() / "a.txt" / "inner.txt"), "in the way");
    EXPECT_FALSE(fs::exists(plug() / "b.txt"));
    // The failing row keeps "Updating" and the failure line names its file; the row after it was
    // never started.
    EXPECT_THAT(RowStatuses(window_, 0), ElementsAre(kFileMissing, kFileDownloading, kFileDownloaded, kFileUpdating));
    // b.txt is downloaded but never copied: the pass stops at the first file it cannot write.
    EXPECT_THAT(RowStatuses(window_, 1), ElementsAre(kFileMissing, kFileDownloading, kFileDownloaded));
    EXPECT_THAT(window_.Texts(kDownloadActionPassFailed), ElementsAre("Plug update failed"));
    EXPECT_THAT(TraceLog(), IsSupersetOf({"Failed to delete file - a.txt", "Plug update failed", "Download files failed"}));
}

TEST_F(UpdateRunTest, AProductTypeOutsideTheTableCachesWithoutAProductFolder)
{
    // An id with no entry in the product table, so the cache goes straight into Media/<version>.
    product_.productId = "77";
    ServeList("/area/tv", {{"a.txt", " ", "a"}});

    EXPECT_EQ(Run(), 1);

    EXPECT_EQ(ReadFile(work() / "Media" / "1.2" / "a.txt"), "a");
    EXPECT_EQ(ReadFile(plug() / "a.txt"), "a");
}

TEST_F(UpdateRunTest, LinksOnThePlugThatLeadOutAreNeitherWrittenNorDeletedThrough)
{
    // bin on the plug links to the outside folder and link.txt links to a file there; writing or
    // deleting through either link would change files outside the plug.
    fs::create_directory_symlink(outside(), plug() / "bin");
    fs::create_symlink(outside() / "target.txt", plug() / "link.txt");
    WriteFile(outside() / "target.txt", "outside");
    WriteFile(outside() / "victim.txt", "outside");
    const ListedFile inside{"fine.txt", " ", "fine"};
    ServeList("/area/tv", {{"evil.dll", "bin", "evil"}, {"link.txt", " ", "replaced"}, inside},
              {"bin\\victim.txt", "link.txt"});

    EXPECT_EQ(Run(), 1);

    EXPECT_EQ(ReadFile(outside() / "target.txt"), "outside");
    EXPECT_EQ(ReadFile(outside() / "victim.txt"), "outside");
    EXPECT_FALSE(fs::exists(outside() / "evil.dll"));
    // link.txt is still the link, not a file holding the listed bytes.
    EXPECT_TRUE(fs::is_symlink(plug() / "link.txt"));
    // The file that stays inside the plug is written as usual, and the run still returns 1.
    EXPECT_EQ(ReadFile(plug() / "fine.txt"), "fine");
    EXPECT_THAT(LogEntries(window_), ::testing::Not(::testing::Contains("Updating file evil.dll")));
    EXPECT_THAT(TraceLog(), IsSupersetOf({"Skipped a file whose path leaves the plug or the cache - evil.dll",
                                          "Skipped a file whose path leaves the plug or the cache - link.txt",
                                          "Skipped a retired file outside the plug - bin/victim.txt",
                                          "Skipped a retired file outside the plug - link.txt"}));
}

TEST_F(UpdateRunTest, ServiceValuesCannotMoveTheListOrTheCacheOutOfTheWorkFolder)
{
    struct Case {
        const char* fileName;
        const char* version;
        const char* text;
    };
    const Case cases[] = {
        {"../escaped.txt", "1.2", "Downloading file list failed"},
        {"FileList.txt", "../../..", "File download failed"},
    };
    ServeList("/area/tv", {{"a.txt", " ", "a"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        RecordingWindow window;
        product_.FileName = c.fileName;
        product_.AllowedVersion = c.version;
        const DownloadThreadParams params{&product_, &window, &window.Entries(), &plugFiles_, &cancel_};

        // The result is not checked here, only what was written and where.
        UpdateThreadProc(params, work().string(), settings_);

        EXPECT_THAT(window.Texts(kDownloadActionPassFailed), ElementsAre(c.text));
        EXPECT_NE(window.Calls().back().action, kDownloadActionFinished);
        EXPECT_FALSE(fs::exists(dir_.path() / "escaped.txt"));
        EXPECT_FALSE(fs::exists(dir_.path() / "a.txt"));
        EXPECT_TRUE(PlugContents().empty());
    }
}

// A stale cache copy that a later entry needs lies where an earlier entry is downloaded to: it is
// taken before the download overwrites it, so both files reach the plug with their listed bytes.
TEST_F(UpdateRunTest, ACacheCopyIsTakenBeforeADownloadOverwritesIt)
{
    // A stale copy holding the y entry's bytes, C1, sits at the x entry's cache path.
    WriteFile(work() / "Media" / "Tarn-Vex" / "1.2" / "x" / "a.dll", "C1");
    // Entry x needs C2 and downloads onto that path; entry y needs C1, which the stale copy
    // already holds.
    ServeList("/area/tv", {{"a.dll", "x", "C2"}, {"a.dll", "y", "C1"}});

    EXPECT_EQ(Run(), 1);

    EXPECT_EQ(PlugContents(), (std::map<std::string, std::string>{{"x/a.dll", Md5OfBytes("C2")},
                                                                   {"y/a.dll", Md5OfBytes("C1")}}));
    // Its row first reads "Need to download", then, once the copy is in its own place, "Need to update".
    EXPECT_THAT(RowStatuses(window_, 1), ElementsAre(kFileMissing, kFileMissing, kFileUpdating, kFileUpdated));
}

// Users pull the plug on any end of the pass: a pass that stops or fails after it wrote to the
// plug flushes it before it shows its end.
TEST_F(UpdateRunTest, AnEndAfterWritingThePlugFlushesItFirst)
{
    struct Case {
        const char* what;
        bool cancel;  // Cancel pressed once the first file is written
        bool blocked; // the second file's place is taken by a folder
        int result;
        const char* text;
    };
    const Case cases[] = {
        {"stopped", true, false, kPassCancelled, "Download cancelled"},
        {"failed", false, true, kPlugCannotReplace, "Plug update failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh plug holding only keep.txt and, when blocked, a folder
        // where b.txt must go.
        fs::remove_all(plug());
        WriteFile(plug() / "keep.txt", "k");
        if (c.blocked) WriteFile(plug() / "b.txt" / "inner.txt", "in the way");
        ServeList("/area/tv", {{"a.txt", " ", "a"}, {"b.txt", " ", "b"}});
        RecordingWindow window;
        std::vector<std::string> sequence; // the flushes among the window's texts
        // cancel_ is the fixture's flag; because the worker clears it at every end, the second
        // case also starts at 0.
        window.SetOnCall([&](const WindowCall& call) {
            // Cancel is pressed once the first file reaches Updated.
            if (c.cancel && call.action == kDownloadActionFileStatus && call.update.status == kFileUpdated) cancel_ = 1;
            if (call.action == kDownloadActionPassFailed) sequence.push_back(call.text);
        });
        // Each flush is recorded in the same sequence as the failure texts and reports success.
        settings_.sync = [&](const std::string&) {
            sequence.push_back("flush");
            return true;
        };
        const DownloadThreadParams params{&product_, &window, &window.Entries(), &plugFiles_, &cancel_};

        EXPECT_EQ(UpdateThreadProc(params, work().string(), settings_), c.result);

        EXPECT_EQ(ReadFile(plug() / "a.txt"), "a");
        // One flush before the copies replace their files, one before the end is shown.
        EXPECT_THAT(sequence, ElementsAre("flush", "flush", c.text));
    }
}

TEST_F(UpdateRunTest, ABackslashInANameIsASubfolderOnThePlugAndInTheCache)
{
    // The name itself holds the backslashes, and the folder is blank.
    const std::string list = AsciiToUtf16Le(FileListText({{"sub\\deeper\\named.txt", " ", "named"}}));
    Serve("/area/tv/FileList.txt", list);
    // The file is served under the slash form of the name, which is where the run fetches it.
    Serve("/area/tv/sub/deeper/named.txt", "named");

    EXPECT_EQ(Run(), 1);

    EXPECT_EQ(PlugContents(), (std::map<std::string, std::string>{{"sub/deeper/named.txt", Md5OfBytes("named")}}));
    EXPECT_EQ(ReadFile(work() / "Media" / "Tarn-Vex" / "1.2" / "sub" / "deeper" / "named.txt"), "named");
}

} // namespace

namespace {

// A listed file that cannot be stored (a name longer than the file systems take) never lets the
// pass end with "Update complete".
TEST_F(UpdateRunTest, AListedFileThatCannotBeStoredFailsThePass)
{
    // 300 characters plus ".txt" is past the 255-character limit that common file systems set on
    // one name.
    ServeList("/area/tv", {{"a.txt", " ", "a"}, {std::string(300, 'n') + ".txt", " ", "long"}});

    // Any result but 1 is accepted.
    EXPECT_NE(Run(), 1);

    EXPECT_THAT(window_.Texts(kDownloadActionPassComplete), ::testing::IsEmpty());
    EXPECT_EQ(window_.Texts(kDownloadActionPassFailed).size(), 1u);
}

} // namespace

namespace {

// The same road onto a FAT32 plug, the file system real plugs have.
class FatUpdateRunTest : public UpdateRunTest {
protected:
    // unavailable() holds the reason when no FAT plug could be set up, and the test is skipped
    // with that reason.
    void SetUp() override
    {
        if (!fat_.unavailable().empty()) GTEST_SKIP() << fat_.unavailable();
    }

    // The base class is built first, so the plug folder already exists when fat_ is made.
    FatPlug fat_{plug(), 40};
};

// One folder listed in two spellings is one folder on FAT: every run writes both files.
TEST_F(FatUpdateRunTest, OneFolderInTwoSpellingsIsWrittenOnEveryRun)
{
    WriteFile(plug() / "EFI/Boot/bootx64.efi", "old boot");
    // The second run goes over the plug that the first run left behind.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ServeList("/area/tv", {{"bootx64.efi", "EFI\\Boot", "new boot"}, {"grub.cfg", "efi\\boot", "grub"}});

        EXPECT_EQ(Run(), 1);

        EXPECT_EQ(ReadFile(plug() / "EFI/Boot/bootx64.efi"), "new boot");
        EXPECT_EQ(ReadFile(plug() / "EFI/Boot/grub.cfg"), "grub");
        EXPECT_THAT(window_.Texts(kDownloadActionPassFailed), IsEmpty());
    }
}

// Paths below the plug as a file system that ignores case sees them.
std::set<std::string> CaseFoldedPaths(const std::map<std::string, std::string>& files)
{
    // LowerAscii folds only ASCII letters, which covers every name used here.
    std::set<std::string> paths;
    for (const auto& [path, digest] : files) paths.insert(LowerAscii(path));
    return paths;
}

// What the list retires never takes what it lists, however the two are spelled; a listed name
// shaped like a temporary copy is the list's; retired files that are not listed still go, and
// nothing else changes.
TEST_F(FatUpdateRunTest, EveryListedFileHoldsItsBytesWhateverTheListRetires)
{
    WriteFile(plug() / "README.TXT", "readme 1");
    WriteFile(plug() / "EFI/BOOT/X.EFI", "boot 1");
    WriteFile(plug() / "keep.txt", "keep");
    WriteFile(plug() / "sub/.kestrovane-0123456789abcdef.tmp", "listed");
    WriteFile(plug() / "old.txt", "retired");
    WriteFile(plug() / "user.txt", "the user's own");
    // Three of the retired entries are listed files in another spelling, one of them reached
    // through "sub\..", while old.txt is only retired.
    const std::vector<ListedFile> listed = {{"Readme.txt", " ", "readme 2"},
                                            {"x.efi", "EFI\\BOOT", "boot 2"},
                                            {"keep.txt", " ", "keep"},
                                            {".kestrovane-0123456789abcdef.tmp", "sub", "listed"},
                                            {"a.txt", "sub", "a"}};
    ServeList("/area/tv", listed, {"README.TXT", "efi\\boot\\X.EFI", "sub\\..\\keep.txt", "old.txt"});

    EXPECT_EQ(Run(), 1);

    EXPECT_EQ(ReadFile(plug() / "Readme.txt"), "readme 2");
    EXPECT_EQ(ReadFile(plug() / "EFI/BOOT/x.efi"), "boot 2");
    EXPECT_EQ(ReadFile(plug() / "keep.txt"), "keep");
    EXPECT_EQ(ReadFile(plug() / "sub/.kestrovane-0123456789abcdef.tmp"), "listed");
    EXPECT_EQ(ReadFile(plug() / "sub/a.txt"), "a");
    EXPECT_EQ(ReadFile(plug() / "user.txt"), "the user's own");
    // Paths are compared case-folded, so the check holds whichever spelling FAT reports; old.txt
    // is gone and user.txt remains.
    EXPECT_EQ(CaseFoldedPaths(PlugContents()),
              (std::set<std::string>{"readme.txt", "efi/boot/x.efi", "keep.txt", "sub/.kestrovane-0123456789abcdef.tmp",
                                     "sub/a.txt", "user.txt"}));
    EXPECT_THAT(TraceLog(), IsSupersetOf({"Kept a retired file that is a listed file - README.TXT and Readme.txt",
                                          "Kept a retired file that is a listed file - efi\\boot\\X.EFI and EFI\\BOOT\\x.efi",
                                          "Kept a retired file that is a listed file - sub\\..\\keep.txt and keep.txt"}));
}

// Two spellings of one file with two contents, one of them already on the plug: the pass fails
// with a line naming both, and the file keeps the bytes it had.
TEST_F(FatUpdateRunTest, TwoSpellingsOfOneFileWithTwoContentsFailThePass)
{
    WriteFile(plug() / "Dir/a.txt", "A");
    // a.txt in Dir and A.TXT in DIR are one file on FAT, listed with different bytes, A and B.
    ServeList("/area/tv", {{"a.txt", "Dir", "A"}, {"A.TXT", "DIR", "B"}});

    EXPECT_EQ(Run(), kPlugCopyFailed);

    // The plug copy already held A, and it keeps A.
    EXPECT_EQ(ReadFile(plug() / "Dir/a.txt"), "A");
    EXPECT_THAT(window_.Texts(kDownloadActionPassFailed), ElementsAre("Plug update failed"));
    EXPECT_THAT(TraceLog(), IsSupersetOf({"Two listed files are one file on the plug, with different contents - a.txt "
                                          "and A.TXT",
                                          "Plug update failed"}));
}

// A nearly full plug: the new file fits neither beside nor in place of the old one. The old one
// stays whole, the pass says "Plug update failed", and nothing else is touched.
TEST_F(FatUpdateRunTest, ANearlyFullPlugKeepsTheOldFileWhole)
{
    const std::string oldBig(1 << 20, 'o');
    WriteFile(plug() / "Docs/big.bin", oldBig);
    WriteFile(plug() / "keep.txt", "the user's own");
    // Fill the plug, then leave 1.5 MiB free.
    uint64_t room = 0;
    {
        // Write 64 KiB blocks until a write or a flush falls short, and count only the blocks that
        // went through whole.
        std::FILE* filler = std::fopen((plug() / "filler.bin").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::string block(1 << 16, 'f');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
            room += block.size();
        }
        std::fclose(filler);
    }
    // 3 << 19 is 1,572,864 bytes. Even with the 1 MiB old file freed, 2.5 MiB would be free, which
    // is short of the 3 MiB (3 << 20) new file.
    fs::resize_file(plug() / "filler.bin", room - (3 << 19));
    // The snapshot is taken after the filler is shrunk, so filler.bin at its shrunk size is part
    // of the comparison.
    const std::map<std::string, std::string> before = PlugContents();
    ServeList("/area/tv", {{"big.bin", "Docs", std::string(3 << 20, 'n')}});

    EXPECT_EQ(Run(), kPlugCopyFailed);

    EXPECT_EQ(PlugContents(), before);
    EXPECT_THAT(window_.Texts(kDownloadActionPassFailed), ElementsAre("Plug update failed"));
}

// The plug is pulled while its files are written, as the flush before the renames begins: each
// file is old or new when it comes back, and the next run brings it up to date.
TEST_F(FatUpdateRunTest, APlugPulledDuringTheWritingHoldsEachFileOldOrNew)
{
    WriteFile(plug() / "a.txt", "old a");
    WriteFile(plug() / "sub/b.txt", "old b");
    const std::map<std::string, std::string> before = PlugContents();
    ServeList("/area/tv", {{"a.txt", " ", "new a"}, {"b.txt", "sub", "new b"}});
    settings_.sync = [&](const std::string&) {
        // Pull takes the plug away inside the flush; returning false reports the flush as failed.
        fat_.Pull();
        return false;
    };

    EXPECT_NE(Run(), 1);
    // Insert brings the plug back, and the files read below are what came back.
    ASSERT_TRUE(fat_.Insert());

    for (const auto& [path, digest] : PlugContents()) {
        if (path.find(".kestrovane-") != std::string::npos) continue; // cleared by the next run
        SCOPED_TRACE(path);
        // Old means the path existed before the run with the same digest; new means the listed
        // bytes for that path.
        const bool isOld = before.contains(path) && before.at(path) == digest;
        const bool isNew = digest == Md5OfBytes(path == "a.txt" ? "new a" : "new b");
        EXPECT_TRUE(isOld || isNew);
    }

    // Real flushing is restored for the run that has to finish the update.
    settings_.sync = SyncFileSystemOf;
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(PlugContents(), (std::map<std::string, std::string>{{"a.txt", Md5OfBytes("new a")},
                                                                   {"sub/b.txt", Md5OfBytes("new b")}}));
}

} // namespace
