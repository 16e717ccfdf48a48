/*
 * Tests DownloadFile, which fetches one file with retries and resumes, and DownloadNewFiles, which
 * fetches the entries of a file list into a cache folder and checks each against its MD5. The
 * servers are local HTTPS servers whose handlers break, refuse or reshape their answers. Each
 * fixture test runs in a fresh temporary folder that is also the current directory, and Log()
 * parses the err.log trace found there text by text. The RecordingWindow collects status updates
 * and action-log texts. The settings' wait hook records each pause in seconds instead of sleeping.
 * FileSizeBound imitates a full disk through the process's file size limit.
 */
#include "update/downloader.h"

#include "platform/md5.h"
#include "update/local_state.h"

#include "support/https_server.h"
#include "support/raw_tls_server.h"
#include "support/recording_window.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Shown once for each failed attempt, the last one included (three attempts give three texts), so
// tests count it to count attempts.
constexpr char kRetry[] = "Error Occoured. Retrying...";

// Bytes that differ from offset to offset, so that a misplaced piece shows.
std::string Content(size_t size)
{
    std::string content(size, '\0');
    // The i / 251 term shifts the pattern every 251 bytes, so bytes 256 apart differ. Offset 0
    // gives 0 and offset 256 gives (1792 + 1) & 0xff = 1. Offset 251 gives (1757 + 1) & 0xff =
    // 222.
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return content;
}

// While one lives, no file of the process grows beyond `bytes` (as on a full disk): a write past
// it fails instead of raising SIGXFSZ. Lift() ends the bound early.
class FileSizeBound {
public:
    // SIGXFSZ is ignored before the limit is lowered, so an over-limit write returns an error
    // instead of ending the process. The old handler is kept for the destructor.
    explicit FileSizeBound(rlim_t bytes) : previousHandler_(std::signal(SIGXFSZ, SIG_IGN))
    {
        // set_ ends up false if either getrlimit or setrlimit fails. Only the soft limit is
        // lowered and the hard limit stays as read. Tests assert set() before relying on the
        // bound.
        set_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        rlimit bound = saved_;
        bound.rlim_cur = bytes;
        set_ = set_ && ::setrlimit(RLIMIT_FSIZE, &bound) == 0;
    }
    ~FileSizeBound()
    {
        // The saved limit is restored before the old signal handler, so no write between the two
        // steps meets both the lowered limit and the default SIGXFSZ action.
        Lift();
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeBound(const FileSizeBound&) = delete;
    FileSizeBound& operator=(const FileSizeBound&) = delete;
    bool set() const { return set_; }
    // Const so that a lambda holding a const reference, as the settings' wait hook does, can lift
    // the bound. Lifting again only sets the saved limit once more.
    void Lift() const { ::setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    void (*previousHandler_)(int);
    rlimit saved_{};
    bool set_ = false;
};

// Builds a list entry in one call. Status defaults to kFileMissing, the state of the entries these
// tests expect DownloadNewFiles to fetch.
FileListEntry Entry(int32_t row, const std::string& name, const std::string& subfolder, const std::string& md5,
                    int32_t status = kFileMissing)
{
    FileListEntry entry;
    entry.row = row;
    entry.name = name;
    entry.subfolder = subfolder;
    entry.md5 = md5;
    entry.status = status;
    return entry;
}

// The Range header of a request, "(none)" without one.
std::string RangeAsked(const HttpsServer::ReceivedRequest& request)
{
    // The header is looked up under the exact name "Range".
    const auto range = request.headers.find("Range");
    return range == request.headers.end() ? "(none)" : range->second;
}

// The statuses reported for one row, in order, without progress updates, so that a check can match
// a whole sequence such as downloading then downloaded.
std::vector<int> Statuses(const std::vector<FileStatusUpdate>& updates, int row)
{
    std::vector<int> statuses;
    for (const FileStatusUpdate& update : updates) {
        if (update.row == row && update.status != kFileProgress) statuses.push_back(update.status);
    }
    return statuses;
}

// The text `back` places before the last of `texts` (0: the last), "(none)" where there is none:
// a log shorter than expected fails its check instead of being read out of bounds.
std::string TextFromEnd(const std::vector<std::string>& texts, size_t back)
{
    return back < texts.size() ? texts[texts.size() - 1 - back] : "(none)";
}

// Percent values of progress updates only, for every row, in the order reported.
std::vector<int> Percents(const std::vector<FileStatusUpdate>& updates)
{
    std::vector<int> percents;
    for (const FileStatusUpdate& update : updates) {
        if (update.status == kFileProgress) percents.push_back(update.percent);
    }
    return percents;
}

// A server, a cache folder and the trace log in a temporary folder that is also the current
// directory; the waits between attempts are recorded instead of slept.
class DownloaderTest : public ::testing::Test {
protected:
    // Members are built in declaration order. dir_ comes first, so the folder exists before cwd_
    // and cache_ are derived from it. server_ comes before settings_, so its CA bundle path can be
    // read. The cache folder is created up front because the tests hand DownloadFile a full
    // destination inside it.
    DownloaderTest() : cwd_(dir_.path()), settings_(SettingsFor(server_)) { fs::create_directories(cache_); }

    // Settings with a connection of their own, trusting `server`, whose waits are recorded. They
    // must go before the server: a connection kept open holds up the server's end.
    DownloadSettings SettingsFor(const HttpsServer& server)
    {
        DownloadSettings settings;
        settings.caBundlePath = server.caBundlePath();
        // Captures this, so every settings object from SettingsFor pushes into the fixture's one
        // waits_. Tests that build several settings clear waits_ between cases.
        settings.wait = [this](std::chrono::seconds pause) { waits_.push_back(static_cast<int>(pause.count())); };
        return settings;
    }

    void Serve(const std::string& path, const std::string& content)
    {
        // The lambda holds its own copy of content, so the handler outlives the caller's string.
        // ServeContent is given the request, which carries any Range asked.
        server_.Get(path, [content](const httplib::Request& request, httplib::Response& response) {
            ServeContent(request, response, content);
        });
    }

    int Download(const std::string& name, const fs::path& destination)
    {
        // The 3 is the row reported in every status update (the first test checks it), not a count
        // of attempts. Three attempts are made with row 0 as well.
        return DownloadFile(server_.url() + "/files", name, destination.string(), &window_, 3, cancel_, settings_);
    }

    // Fetches entries_ from below "/list" into cache_, reporting through window_ and setting each
    // entry's status in entries_ itself.
    int DownloadEntries() { return DownloadNewFiles(entries_, server_.url() + "/list", cache_.string(), window_, cancel_, settings_); }

    // The texts of the trace log, without their dates; a line without a date continues the text
    // before it.
    std::vector<std::string> Log() const
    {
        std::vector<std::string> texts;
        const std::string log = ReadFile(dir_.path() / "err.log");
        for (size_t start = 0; start < log.size();) {
            const size_t end = log.find("\r\n", start);
            const std::string line = log.substr(start, end - start);
            const size_t dash = line.find(" - ");
            // Take "<date> - CURL error - 0" followed by an empty line. The first line gives "CURL
            // error - 0", since only the first " - " splits. The empty line has no " - ", so it
            // adds "\n", which is why expectations end in "\n".
            if (dash == std::string::npos && !texts.empty()) texts.back() += "\n" + line;
            else texts.push_back(line.substr(dash + 3));
            // Skips the two bytes of "\r\n".
            start = end + 2;
        }
        return texts;
    }

    // Declared first and so destroyed last, after every member that uses the folder.
    TempDir dir_;
    ScopedCurrentDir cwd_;
    HttpsServer server_;
    // Three levels below dir_, so a subfolder of "..\\..\\.." from here names dir_ itself, as the
    // escape test checks.
    fs::path cache_ = dir_.path() / "Media" / "Tarn-Vex" / "2.1";
    RecordingWindow window_;
    // Nonzero asks the downloader to stop; tests set it beforehand or from a window callback.
    std::atomic<int> cancel_{0};
    // Declared after server_ so that it is destroyed first, as SettingsFor requires.
    DownloadSettings settings_;
    std::vector<int> waits_;
    FileListEntries entries_;
};

TEST_F(DownloaderTest, ReplacesTheDestinationAndReportsEachPercentOnce)
{
    // 3 << 20 is 3 MiB. The old file written below is 5000 bytes longer, so a download that kept
    // its tail would fail the comparison.
    const std::string content = Content(3 << 20);
    Serve("/files/a.bin", content);
    WriteFile(cache_ / "a.bin", Content((3 << 20) + 5000));

    EXPECT_EQ(Download("a.bin", cache_ / "a.bin"), kDownloadDone);

    EXPECT_TRUE(ReadFile(cache_ / "a.bin") == content);
    const std::vector<int> percents = Percents(window_.StatusUpdates());
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    // Sorted with no equal neighbours means strictly rising: each percent is sent once.
    EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end()) << "a percent sent twice";
    EXPECT_EQ(percents.back(), 100);
    for (const FileStatusUpdate& update : window_.StatusUpdates()) EXPECT_EQ(update.row, 3);
    // Success leaves the action log empty and writes no err.log at all.
    EXPECT_THAT(window_.Texts(kDownloadActionLog), IsEmpty());
    EXPECT_FALSE(fs::exists(dir_.path() / "err.log"));
}

TEST_F(DownloaderTest, NotFoundThreeTimesFailsAfterThreeRetriesAndKeepsNoErrorPage)
{
    server_.Get("/files/a.bin", [](const httplib::Request&, httplib::Response& response) {
        // Every attempt gets a 404 with a body.
        response.status = 404;
        response.set_content("no such file", "text/plain");
    });

    EXPECT_EQ(Download("a.bin", cache_ / "a.bin"), kDownloadFailed);

    EXPECT_THAT(window_.Texts(kDownloadActionLog), ElementsAre(kRetry, kRetry, kRetry));
    // A pause follows each failed attempt and grows by a second each time, the third one included
    // though no fourth attempt follows.
    EXPECT_THAT(waits_, ElementsAre(1, 2, 3));
    // The HTTP error status leaves the logged code at 0, as with a download never tried (see the
    // cancel test). The last three texts are the failure, the full URL and the code line.
    EXPECT_THAT(Log(), ElementsAre(kRetry, kRetry, kRetry, "Download failed", server_.url() + "/files/a.bin",
                                   "CURL error - 0\n"));
    EXPECT_EQ(server_.requestCount(), 3);
    // Nothing of the error pages was kept, so no attempt asked to resume after them.
    EXPECT_EQ(ReadFile(cache_ / "a.bin"), "");
    for (const auto& request : server_.requests()) EXPECT_EQ(request.headers.count("Range"), 0u);
}

TEST_F(DownloaderTest, BrokenTransferResumesAfterTheBytesReceivedAndSkipsAnErrorPageBetween)
{
    const std::string content = Content(200000);
    int calls = 0;
    server_.Get("/files/a.bin", [&](const httplib::Request& request, httplib::Response& response) {
        // The first answer stops after 70000 of 200000 bytes; the second is a 503 whose body must
        // not be appended.
        if (++calls == 1) return ServeBrokenContent(response, content, 70000);
        if (calls == 2) {
            response.status = 503;
            response.set_content("busy", "text/plain");
            return;
        }
        ServeContent(request, response, content);
    });

    EXPECT_EQ(Download("a.bin", cache_ / "a.bin"), kDownloadDone);

    EXPECT_TRUE(ReadFile(cache_ / "a.bin") == content);
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(RangeAsked(requests[1]), "bytes=70000-");
    // The third request still resumes at 70000, so the 503's four bytes were not written to the
    // file.
    EXPECT_EQ(RangeAsked(requests[2]), "bytes=70000-");
    EXPECT_THAT(window_.Texts(kDownloadActionLog), ElementsAre(kRetry, kRetry));
    // Two failed attempts, two pauses of 1 and 2 seconds.
    EXPECT_THAT(waits_, ElementsAre(1, 2));
}

TEST_F(DownloaderTest, ResumeAnsweredWithTheWholeFileStartsTheFileAnew)
{
    const std::string content = Content(200000);
    int calls = 0;
    server_.Get("/files/a.bin", [&](const httplib::Request&, httplib::Response& response) {
        if (++calls == 1) return ServeBrokenContent(response, content, 70000);
        // Every answer after the first ignores Range and sends the whole file.
        response.set_content(content, "application/octet-stream"); // 200, whatever was asked
    });

    EXPECT_EQ(Download("a.bin", cache_ / "a.bin"), kDownloadDone);

    EXPECT_TRUE(ReadFile(cache_ / "a.bin") == content);
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].headers.count("Range"), 1u);
    // The second request resumes, and after its 200 answer a third request starts from zero. The
    // file still equals the content, so no byte is doubled.
    EXPECT_EQ(requests[2].headers.count("Range"), 0u);
}

TEST_F(DownloaderTest, AnAnswerShortOfTheAnnouncedFileIsAFailedAttemptResumedAfterIt)
{
    const std::string content = Content(200000);
    struct Case {
        const char* what;
        std::string contentRange; // of a first answer of 206 with the first 1000 bytes; empty: none
        // With again false, only the first answer is the short one.
        bool again;               // every later answer is that short one too
    };
    const std::vector<Case> cases = {
        {"a range that stops short of the end", "bytes 0-999/200000", false},
        {"a range whose total is unknown", "bytes 0-999/*", false},
        {"no Content-Range at all", "", false},
        {"a short range at every attempt", "bytes 0-999/200000", true},
    };
    // Each case has its own server and window, so request lists and texts start empty. waits_
    // belongs to the fixture and is cleared by hand.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpsServer server;
        int calls = 0;
        server.Get("/files/a.bin", [&](const httplib::Request& request, httplib::Response& response) {
            if (++calls > 1 && !c.again) return ServeContent(request, response, content);
            response.status = 206;
            if (!c.contentRange.empty()) response.set_header("Content-Range", c.contentRange);
            response.set_content(content.substr(0, 1000), "application/octet-stream");
        });
        RecordingWindow window;
        // Built after server so that it is destroyed first, as SettingsFor requires.
        const DownloadSettings settings = SettingsFor(server);
        waits_.clear();

        const int result =
            DownloadFile(server.url() + "/files", "a.bin", (cache_ / "a.bin").string(), &window, 0, cancel_, settings);

        // Every attempt gets 1000 of 200000 bytes, so all three fail and each shows a retry.
        if (c.again) {
            EXPECT_EQ(result, kDownloadFailed);
            EXPECT_THAT(window.Texts(kDownloadActionLog), ElementsAre(kRetry, kRetry, kRetry));
            continue;
        }
        EXPECT_EQ(result, kDownloadDone);
        EXPECT_TRUE(ReadFile(cache_ / "a.bin") == content);
        EXPECT_THAT(window.Texts(kDownloadActionLog), ElementsAre(kRetry));
        EXPECT_THAT(waits_, ElementsAre(1));
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        // The 1000 bytes already received are kept and the retry asks for the rest, whether the
        // short answer named a total, no total or no range at all.
        EXPECT_EQ(RangeAsked(requests[1]), "bytes=1000-");
    }
}

TEST_F(DownloaderTest, AWindowThatThrowsFailsTheAttemptsInsteadOfEndingTheProcess)
{
    // 16 << 20 is 16 MiB, enough for progress updates during the transfer.
    Serve("/files/a.bin", Content(16 << 20));
    window_.SetOnCall([](const WindowCall& call) {
        // Throwing on every progress update makes each of the three attempts fail.
        if (call.update.status == kFileProgress) throw std::runtime_error("the window is gone");
    });

    EXPECT_EQ(Download("a.bin", cache_ / "a.bin"), kDownloadFailed);

    EXPECT_EQ(server_.requestCount(), 3);
    // The same code is logged as for a transfer ended by the cancel flag.
    EXPECT_EQ(TextFromEnd(Log(), 0), "CURL error - 42\n");
}

TEST_F(DownloaderTest, CancelBeforeTheCallMakesNoAttempt)
{
    Serve("/files/a.bin", "x");
    // Set before the call: nothing is requested or shown, yet the trace log gets the same three
    // closing texts with code 0.
    cancel_ = 1;

    EXPECT_EQ(Download("a.bin", cache_ / "a.bin"), kDownloadFailed);

    EXPECT_EQ(server_.requestCount(), 0);
    EXPECT_THAT(Log(), ElementsAre("Download failed", server_.url() + "/files/a.bin", "CURL error - 0\n"));
    EXPECT_THAT(window_.Calls(), IsEmpty());
}

TEST_F(DownloaderTest, CancelDuringATransferAbortsItWithoutRetry)
{
    Serve("/files/a.bin", Content(16 << 20));
    window_.SetOnCall([this](const WindowCall& call) {
        // Set at the first progress update, in the middle of the transfer.
        if (call.update.status == kFileProgress) cancel_ = 1;
    });

    EXPECT_EQ(Download("a.bin", cache_ / "a.bin"), kDownloadFailed);

    EXPECT_THAT(window_.Texts(kDownloadActionLog), IsEmpty());
    EXPECT_THAT(waits_, IsEmpty());
    // Cancel ends the download at once: one request, no retry text, no pause.
    EXPECT_EQ(server_.requestCount(), 1);
    EXPECT_EQ(TextFromEnd(Log(), 0), "CURL error - 42\n");
}

TEST_F(DownloaderTest, UnknownSizeShowsNoProgress)
{
    const std::string content = Content(100000);
    server_.Get("/files/a.bin", [content](const httplib::Request&, httplib::Response& response) {
        // A chunked answer of 8192 bytes per call and no Content-Length, so the total size is
        // never announced.
        response.set_chunked_content_provider("application/octet-stream",
                                              [content](size_t offset, httplib::DataSink& sink) {
                                                  if (offset < content.size()) {
                                                      sink.write(content.data() + offset,
                                                                 std::min<size_t>(8192, content.size() - offset));
                                                  } else {
                                                      sink.done();
                                                  }
                                                  return true;
                                              });
    });

    EXPECT_EQ(Download("a.bin", cache_ / "a.bin"), kDownloadDone);

    EXPECT_TRUE(ReadFile(cache_ / "a.bin") == content);
    // Without a size no percent can be computed, so none is sent, yet the file arrives complete.
    EXPECT_THAT(Percents(window_.StatusUpdates()), IsEmpty());
}

TEST_F(DownloaderTest, OnlyAnAnswerWhoseEndIsMarkedAndWhoseBodyIsTheFileIsTaken)
{
    const std::string content = Content(300000);
    const std::string length = "Content-Length: " + std::to_string(content.size());
    struct Case {
        const char* what;
        RawTlsServer::Answer answer; // to every request
        bool taken;
        const char* reason; // the trace log's line for a refused answer
    };
    const char* kCut = "The answer did not mark where it ends and may have been cut off: not taken";
    const std::vector<Case> cases = {
        {"ended by the connection after close_notify",
         {AnswerHead(200, {}) + content, RawTlsServer::End::CloseNotify}, false, kCut},
        {"ended by the connection without close_notify",
         {AnswerHead(200, {}) + content, RawTlsServer::End::Cut}, false, kCut},
        {"chunked", {AnswerHead(200, {"Transfer-Encoding: chunked"}) + ChunkedBody(content)}, true, nullptr},
        {"with its length", {AnswerHead(200, {length}) + content}, true, nullptr},
        {"with its length, gzip-encoded",
         {AnswerHead(200, {length, "Content-Encoding: gzip"}) + content}, false,
         "The answer is encoded (gzip), not the file itself: not taken"},
        {"with its length, encoded as identity",
         {AnswerHead(200, {length, "Content-Encoding: identity"}) + content}, true, nullptr},
        // Each Content-Encoding header adds its codings to the ones before.
        {"with its length, identity in one Content-Encoding header and gzip in a second",
         {AnswerHead(200, {length, "Content-Encoding: identity", "Content-Encoding: gzip"}) + content}, false,
         "The answer is encoded (gzip), not the file itself: not taken"},
        // HTTP/1.0 has no chunked framing: its answer without a length ends with the connection.
        {"HTTP/1.0, ended by the connection after close_notify",
         {AnswerHead(200, {}, "HTTP/1.0") + content, RawTlsServer::End::CloseNotify}, false, kCut},
        {"HTTP/1.0 with its length", {AnswerHead(200, {length}, "HTTP/1.0") + content}, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every request gets the same answer, whatever was asked.
        RawTlsServer server([&](const std::string&) { return c.answer; });
        DownloadSettings settings;
        settings.caBundlePath = server.caBundlePath();
        // No pauses are needed here, so they are dropped rather than recorded.
        settings.wait = [](std::chrono::seconds) {};
        // Removed per case so that Log() holds only this case's texts.
        fs::remove(dir_.path() / "err.log");

        // A null window is accepted; results show only in the return value, the file and the trace
        // log.
        const int result =
            DownloadFile(server.url() + "/files", "a.bin", (cache_ / "a.bin").string(), nullptr, 0, cancel_, settings);

        if (c.taken) {
            EXPECT_EQ(result, kDownloadDone);
            EXPECT_TRUE(ReadFile(cache_ / "a.bin") == content);
            // One request: the answer is taken at once.
            EXPECT_EQ(server.heads().size(), 1u);
            continue;
        }
        EXPECT_EQ(result, kDownloadFailed);
        // A refused answer counts as a failed attempt, so all three are made.
        EXPECT_EQ(server.heads().size(), 3u);
        const std::vector<std::string> log = Log();
        EXPECT_THAT(log, Contains(c.reason));
        // The third text from the end is "Download failed", followed by the URL and the code line.
        EXPECT_EQ(TextFromEnd(log, 2), "Download failed");
    }
}

TEST_F(DownloaderTest, OverHttp2AnAnswerWithoutALengthIsTakenUnlessEncoded)
{
    // HTTP/2 frames its streams: the end of the DATA that ends the stream is the end of the file.
    const std::string content = Content(12000);
    for (const bool gzip : {false, true}) {
        SCOPED_TRACE(gzip ? "gzip" : "plain");
        RawTlsServer server(RawTlsServer::Http2Answer{content, gzip});
        DownloadSettings settings;
        settings.caBundlePath = server.caBundlePath();
        settings.wait = [](std::chrono::seconds) {};

        const int result =
            DownloadFile(server.url() + "/files", "a.bin", (cache_ / "a.bin").string(), nullptr, 0, cancel_, settings);

        ASSERT_FALSE(server.heads().empty());
        // Confirms the transfer went over HTTP/2 and not over an HTTP/1 framing.
        EXPECT_EQ(server.heads()[0], "HTTP/2 request on stream 1");
        if (!gzip) {
            // Without an encoding the file is taken although no length was sent.
            EXPECT_EQ(result, kDownloadDone);
            EXPECT_TRUE(ReadFile(cache_ / "a.bin") == content);
            continue;
        }
        EXPECT_EQ(result, kDownloadFailed);
        const std::vector<std::string> log = Log();
        EXPECT_NE(std::find(log.begin(), log.end(), "The answer is encoded (gzip), not the file itself: not taken"),
                  log.end());
    }
}

TEST_F(DownloaderTest, UntrustedServerIsRefusedAndNothingIsWritten)
{
    HttpsServer untrusted(HttpsServer::Certificate::Untrusted);
    untrusted.Get("/files/a.bin", [](const httplib::Request& request, httplib::Response& response) {
        ServeContent(request, response, "payload");
    });

    // settings_ points at server_'s CA bundle, which does not vouch for this server's certificate.
    EXPECT_EQ(DownloadFile(untrusted.url() + "/files", "a.bin", (cache_ / "a.bin").string(), &window_, 0, cancel_,
                           settings_),
              kDownloadFailed);

    // The TLS handshake fails before any request is sent.
    EXPECT_EQ(untrusted.requestCount(), 0);
    EXPECT_EQ(ReadFile(cache_ / "a.bin"), "");
    // Certificate refusal is logged as code 60.
    EXPECT_EQ(TextFromEnd(Log(), 0), "CURL error - 60\n");
}

TEST_F(DownloaderTest, DestinationThatCannotBeDeletedStopsEverything)
{
    Serve("/files/a.bin", "x");
    // Makes the destination a folder with a file inside, which the downloader cannot delete.
    WriteFile(cache_ / "a.bin" / "inside", "keep");

    // The delete is tried before any request, and its failure has a result of its own instead of
    // kDownloadFailed.
    EXPECT_EQ(Download("a.bin", cache_ / "a.bin"), kDownloadCannotDelete);

    EXPECT_EQ(server_.requestCount(), 0);
    // The only text: no attempt or retry follows.
    EXPECT_THAT(Log(), ElementsAre("Delete failed failed"));
    EXPECT_EQ(ReadFile(cache_ / "a.bin" / "inside"), "keep");
}

TEST_F(DownloaderTest, NewFilesKeepTheirSubfoldersWithBlanksEscapedInTheUrl)
{
    const std::string deep = "deep file";
    const std::string top = "top+file";
    const std::string named = "named in a subfolder";
    // Served at the URL path that the subfolder "bin\\x64" and the name map to.
    Serve("/list/bin/x64/a b.dll", deep);
    Serve("/list/c+d.txt", top);
    Serve("/list/sub/deeper/named.txt", named);
    // Entry 2 carries its subfolders inside its name, with an empty subfolder.
    entries_ = {Entry(0, "a b.dll", "bin\\x64", Md5OfBytes(deep)), Entry(1, "c+d.txt", "", Md5OfBytes(top)),
                Entry(2, "sub\\deeper\\named.txt", "", Md5OfBytes(named))};

    EXPECT_EQ(DownloadEntries(), kNewFilesDone);

    EXPECT_EQ(ReadFile(cache_ / "bin" / "x64" / "a b.dll"), deep);
    EXPECT_EQ(ReadFile(cache_ / "c+d.txt"), top);
    // A "\" in a name names a subfolder too, in the URL as in the cache.
    EXPECT_EQ(ReadFile(FilePathInFolder(cache_.string(), "", entries_[2].name)), named);
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 3u);
    // A blank is sent as %20, while "+" in the next request is sent as is.
    EXPECT_EQ(requests[0].target, "/list/bin/x64/a%20b.dll");
    EXPECT_EQ(requests[1].target, "/list/c+d.txt");
    EXPECT_EQ(requests[2].target, "/list/sub/deeper/named.txt");
    // Action-log texts use each entry's name as given, backslashes and all.
    EXPECT_THAT(window_.Texts(kDownloadActionLog),
                ElementsAre("Downloading file a b.dll", "Downloading file c+d.txt", "Downloading file sub\\deeper\\named.txt"));
    EXPECT_THAT(Statuses(window_.StatusUpdates(), 0), ElementsAre(kFileDownloading, kFileDownloaded));
    EXPECT_THAT(Statuses(window_.StatusUpdates(), 1), ElementsAre(kFileDownloading, kFileDownloaded));
    EXPECT_EQ(entries_[0].status, kFileDownloaded);
}

TEST_F(DownloaderTest, EntriesWithACopyToTakeOrOutsideTheCacheAreNotFetched)
{
    Serve("/list/wanted.txt", "wanted");
    // Of six entries only row 5 is fetched. Entry 0 is already latest, 1 has a cached copy and 2
    // was found elsewhere. Entry 3's subfolder climbs three levels, to dir_ itself, and entry 4's
    // name climbs one level.
    entries_ = {Entry(0, "latest.txt", "", Md5OfBytes("x"), kFileLatest),
                Entry(1, "cached.txt", "", Md5OfBytes("x")),
                Entry(2, "elsewhere.txt", "", Md5OfBytes("x")),
                Entry(3, "evil.txt", "..\\..\\..", Md5OfBytes("x")),
                Entry(4, "../escape.txt", "", Md5OfBytes("x")),
                Entry(5, "wanted.txt", "", Md5OfBytes("wanted"))};
    entries_[1].cachedCopy = true;
    entries_[2].foundElsewhere = true;

    EXPECT_EQ(DownloadEntries(), kNewFilesDone);

    ASSERT_EQ(server_.requestCount(), 1);
    EXPECT_EQ(server_.requests()[0].path, "/list/wanted.txt");
    for (const FileStatusUpdate& update : window_.StatusUpdates()) EXPECT_EQ(update.row, 5);
    EXPECT_THAT(window_.Texts(kDownloadActionLog), ElementsAre("Downloading file wanted.txt"));
    // An entry refused for leaving the cache keeps its status.
    EXPECT_EQ(entries_[3].status, kFileMissing);
    const std::vector<std::string> log = Log();
    // One trace text for each refused path, in list order. The three entries skipped for having a
    // copy log nothing.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("evil.txt"), std::string::npos);
    EXPECT_NE(log[1].find("escape.txt"), std::string::npos);
    // The cache is three levels below dir_, so this is where entry 3 would have landed.
    EXPECT_FALSE(fs::exists(dir_.path() / "evil.txt"));
}

TEST_F(DownloaderTest, TheFilesOfOneWorkerShareOneConnectionWithARequestEach)
{
    for (int i = 0; i < 20; ++i) {
        const std::string name = "f" + std::to_string(i);
        Serve("/list/sub/" + name, Content(1000 + i));
        entries_.push_back(Entry(i, name, "sub", Md5OfBytes(Content(1000 + i))));
    }

    EXPECT_EQ(DownloadEntries(), kNewFilesDone);

    EXPECT_EQ(server_.requestCount(), 20);
    // All twenty requests went over one connection of the shared settings.
    EXPECT_EQ(server_.connectionCount(), 1);
    for (const FileListEntry& entry : entries_) EXPECT_EQ(entry.status, kFileDownloaded) << entry.name;
}

TEST_F(DownloaderTest, TheDigestOfAResumedFileCoversThePartKeptFromEarlierAttempts)
{
    // Several of the digest's blocks, and breaks inside them.
    const std::string content = Content((3 << 20) + 12345);
    // 1048576 + 70000 = 1118576 bytes of 3158073.
    const size_t breakAt = (1 << 20) + 70000;
    struct Case {
        const char* what;
        std::function<void(int call, const httplib::Request&, httplib::Response&)> serve;
    };
    const std::vector<Case> cases = {
        {"broken, then resumed",
         [&](int call, const httplib::Request& request, httplib::Response& response) {
             if (call == 1) return ServeBrokenContent(response, content, breakAt);
             ServeContent(request, response, content);
         }},
        {"broken, then the whole file for the resume",
         [&](int call, const httplib::Request&, httplib::Response& response) {
             if (call == 1) return ServeBrokenContent(response, content, breakAt);
             response.set_content(content, "application/octet-stream");
         }},
        {"broken twice at other places, then resumed",
         [&](int call, const httplib::Request& request, httplib::Response& response) {
             // In this case call 1 has no Range (start 0) and breaks after 1118576 bytes. Call 2
             // asks from 1118576, gets a 206 with "bytes 1118576-3158072/3158073" and breaks
             // 1118576 bytes later, at 2237152. Call 3 serves the rest.
             const size_t start = RangeStart(request).value_or(0);
             if (call < 3) {
                 response.status = call == 1 ? 200 : 206;
                 if (call == 2) {
                     response.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                              std::to_string(content.size() - 1) + "/" +
                                                              std::to_string(content.size()));
                 }
                 return ServeBrokenContent(response, content.substr(start), breakAt);
             }
             ServeContent(request, response, content);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpsServer server;
        int calls = 0;
        // Each case counts its own calls from 1, so the serve functions see 1 for the first
        // request.
        server.Get("/list/a.bin", [&](const httplib::Request& request, httplib::Response& response) {
            c.serve(++calls, request, response);
        });
        const DownloadSettings settings = SettingsFor(server);
        FileListEntries entries = {Entry(0, "a.bin", "", Md5OfBytes(content))};

        // kNewFilesDone needs the MD5 of the whole file to match, bytes kept from earlier attempts
        // included.
        EXPECT_EQ(DownloadNewFiles(entries, server.url() + "/list", cache_.string(), window_, cancel_, settings),
                  kNewFilesDone);

        EXPECT_EQ(entries[0].status, kFileDownloaded);
        EXPECT_TRUE(ReadFile(cache_ / "a.bin") == content);
        // At least two requests, since the first one always breaks.
        EXPECT_GE(server.requestCount(), 2);
    }
}

TEST_F(DownloaderTest, AWriteThatFailedPartWayIsHashedFromTheFileBeforeTheResume)
{
    // The first attempt may store only 100000 bytes (a full disk, as the process's file size
    // limit); the pause before the next attempt lifts the limit.
    const std::string content = Content(300000);
    Serve("/list/a.bin", content);
    entries_ = {Entry(0, "a.bin", "", Md5OfBytes(content))};
    int result = 0;
    {
        // The first attempt's writes past 100000 bytes fail.
        const FileSizeBound bound(100000);
        ASSERT_TRUE(bound.set());
        // The first pause lifts the bound, so the second attempt can write the rest.
        settings_.wait = [&](std::chrono::seconds) { bound.Lift(); };
        result = DownloadEntries();
        // Replaced before the bound is destroyed, since the lambda holds a reference to it.
        settings_.wait = [](std::chrono::seconds) {};
    }

    EXPECT_EQ(result, kNewFilesDone);
    EXPECT_EQ(entries_[0].status, kFileDownloaded);
    EXPECT_TRUE(ReadFile(cache_ / "a.bin") == content);
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The resume starts at the bytes stored, not at the bytes received.
    EXPECT_EQ(RangeAsked(requests[1]), "bytes=100000-");
}

TEST_F(DownloaderTest, AWriteThatKeepsFailingEndsEachTransfer)
{
    // No more than 100000 bytes can be stored (as on a full disk): each attempt stops at its first
    // refused write instead of receiving the rest of the file for nothing.
    Serve("/files/a.bin", Content(4 << 20));
    int result = 0;
    {
        // The bound stays through every attempt, so all three fail.
        const FileSizeBound bound(100000);
        ASSERT_TRUE(bound.set());
        result = Download("a.bin", cache_ / "a.bin");
    }

    EXPECT_EQ(result, kDownloadFailed);
    EXPECT_EQ(server_.requestCount(), 3);
    // A refused write is logged as code 23.
    EXPECT_EQ(TextFromEnd(Log(), 0), "CURL error - 23\n");
}

TEST_F(DownloaderTest, AFileWithBytesThatWereNotHashedIsRefused)
{
    // Something else appends to the file while it arrives, in an answer whose end is marked but
    // whose size is not announced: the digest of what arrived matches, the file does not.
    const std::string content = Content(300000);
    const fs::path destination = cache_ / "a.bin";
    server_.Get("/list/a.bin", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream",
                                              [&](size_t offset, httplib::DataSink& sink) {
                                                  // The call at offset 100000 comes after two
                                                  // 50000-byte chunks, and the "x" it appends to the
                                                  // partial file was never received.
                                                  if (offset == 100000) {
                                                      std::ofstream(destination, std::ios::app) << "x";
                                                  }
                                                  if (offset >= content.size()) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  // 300000 is six chunks of 50000, so every write is
                                                  // full-sized and stays inside content.
                                                  sink.write(content.data() + offset, 50000);
                                                  return true;
                                              });
    });
    entries_ = {Entry(0, "a.bin", "", Md5OfBytes(content))};

    EXPECT_EQ(DownloadEntries(), kNewFilesFailed);

    EXPECT_EQ(entries_[0].status, kFileDownloadFailed);
    // A file that fails its digest is deleted, and its failure fails the list.
    EXPECT_FALSE(fs::exists(destination));
    const std::vector<std::string> log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "Downloaded file does not match its MD5 - a.bin");
}

TEST_F(DownloaderTest, ALinkInTheCacheCannotLeadADotDotPathOutOfIt)
{
    // "link/../y" passes the check as "<cache>/y"; opened as written it would be "outside/y".
    const fs::path outside = dir_.path() / "outside";
    fs::create_directories(outside / "inner");
    // cache/link points at outside/inner, so "link/.." resolved through the link is outside
    // itself.
    fs::create_directory_symlink(outside / "inner", cache_ / "link");
    Serve("/list/y", "payload");
    entries_ = {Entry(0, "y", "link\\..", Md5OfBytes("payload"))};

    EXPECT_EQ(DownloadEntries(), kNewFilesDone);

    // The file lands where the lexical path names, not where the link leads.
    EXPECT_EQ(ReadFile(cache_ / "y"), "payload");
    EXPECT_FALSE(fs::exists(outside / "y"));
}

TEST_F(DownloaderTest, SecondOfFiveFailingStopsTheRest)
{
    // "2" has no handler, so every attempt for it fails.
    for (const char* name : {"1", "3", "4", "5"}) Serve(std::string("/list/") + name, name);
    for (int i = 1; i <= 5; ++i) {
        const std::string name = std::to_string(i);
        entries_.push_back(Entry(i - 1, name, "", Md5OfBytes(name)));
    }

    EXPECT_EQ(DownloadEntries(), kNewFilesFailed);

    EXPECT_EQ(entries_[0].status, kFileDownloaded);
    EXPECT_EQ(entries_[1].status, kFileDownloadFailed);
    // The entries after the failed one are never started and keep kFileMissing.
    for (int i = 2; i < 5; ++i) EXPECT_EQ(entries_[i].status, kFileMissing);
    EXPECT_THAT(Statuses(window_.StatusUpdates(), 1), ElementsAre(kFileDownloading, kFileDownloadFailed));
    EXPECT_THAT(Statuses(window_.StatusUpdates(), 2), IsEmpty());
    EXPECT_EQ(TextFromEnd(Log(), 0), "Failed to download File - 2");
    // 4 = one request for "1" plus three failed attempts for "2"; none for "3" to "5".
    EXPECT_EQ(server_.requestCount(), 4);
}

TEST_F(DownloaderTest, DigestMismatchIsAFailedDownloadAndLeavesNothingInTheCache)
{
    Serve("/list/a.txt", "tampered");
    Serve("/list/b.txt", "fine");
    std::string upper = Md5OfBytes("fine");
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // b.txt comes first, so its upper-case digest is checked before a.txt fails. a.txt's digest is
    // that of other bytes than those served.
    entries_ = {Entry(0, "b.txt", "", upper), Entry(1, "a.txt", "", Md5OfBytes("original"))};

    EXPECT_EQ(DownloadEntries(), kNewFilesFailed);

    EXPECT_EQ(entries_[0].status, kFileDownloaded) << "the digest is compared without regard to case";
    EXPECT_EQ(entries_[1].status, kFileDownloadFailed);
    EXPECT_FALSE(fs::exists(cache_ / "a.txt"));
    // The mismatch is logged first, then the list's failure text naming the file.
    EXPECT_THAT(Log(), ElementsAre("Downloaded file does not match its MD5 - a.txt", "Failed to download File - a.txt"));
}

TEST_F(DownloaderTest, CancelFlagStopsBeforeTheNextEntry)
{
    Serve("/list/a", "a");
    entries_ = {Entry(0, "a", "", Md5OfBytes("a")), Entry(1, "b", "", Md5OfBytes("b"))};
    window_.SetOnCall([this](const WindowCall& call) {
        // Set as the first entry completes, so the flag is seen before the second starts.
        if (call.update.status == kFileDownloaded) cancel_ = 1;
    });

    // "b" has no handler, but it is never requested because the flag stops the list first.
    EXPECT_EQ(DownloadEntries(), kCancelledResult);

    EXPECT_EQ(entries_[1].status, kFileMissing);
    EXPECT_THAT(Log(), ElementsAre("USb removed flag"));
}

TEST_F(DownloaderTest, EmptyListSucceedsWithoutLookingAtTheCancelFlag)
{
    // Set before the call, yet an empty list returns done and logs nothing.
    cancel_ = 1;
    EXPECT_EQ(DownloadEntries(), kNewFilesDone);
    EXPECT_FALSE(fs::exists(dir_.path() / "err.log"));
}

TEST_F(DownloaderTest, DownloadFolderThatCannotBeCreatedStopsTheList)
{
    // A plain file named bin blocks creation of the bin\\x64 folder.
    WriteFile(cache_ / "bin", "a file where a folder belongs");
    entries_ = {Entry(0, "a.dll", "bin\\x64", Md5OfBytes("a"))};

    EXPECT_EQ(DownloadEntries(), kNewFilesNoFolder);

    // The status is set to downloading before the folder is tried and is left there.
    EXPECT_EQ(entries_[0].status, kFileDownloading);
    EXPECT_THAT(Log(), ElementsAre("Create directory failed", "Failed to create download folder"));
    EXPECT_EQ(server_.requestCount(), 0);
}

// One digest serves every file of a connection: a file that failed part-way (cut at every
// attempt, within the digest's first block or after a block went to its thread) leaves nothing in
// the digest of the next file, which a later list fetches over the same connection.
TEST_F(DownloaderTest, AFileAfterOneThatFailedPartWayIsHashedFromAFreshStart)
{
    const std::string cut = Content((3 << 20) + 12345);
    const std::string small = Content(5000);
    const std::string large = Content((2 << 20) + 777);
    Serve("/list/small.bin", small);
    Serve("/list/large.bin", large);
    for (const auto& [name, cutAt] :
         {std::pair{"cut-early.bin", size_t{70000}}, {"cut-late.bin", (size_t{1} << 20) + 70000}}) {
        SCOPED_TRACE(name);
        // Registered afresh in each iteration. cut is captured by reference and lives to the
        // test's end, cutAt by value.
        server_.Get(std::string("/list/") + name, [&cut, cutAt](const httplib::Request&, httplib::Response& response) {
            ServeBrokenContent(response, cut, cutAt);
        });
        entries_ = {Entry(0, name, "", Md5OfBytes(cut))};
        // Every attempt is cut, so the file fails after its retries.
        ASSERT_EQ(DownloadEntries(), kNewFilesFailed);

        entries_ = {Entry(0, "small.bin", "", Md5OfBytes(small)), Entry(1, "large.bin", "", Md5OfBytes(large))};
        // The same settings_ as the failed list, and with them the same connection.
        EXPECT_EQ(DownloadEntries(), kNewFilesDone);

        EXPECT_EQ(entries_[0].status, kFileDownloaded);
        EXPECT_EQ(entries_[1].status, kFileDownloaded);
        EXPECT_TRUE(ReadFile(cache_ / "large.bin") == large);
    }
}

TEST(CreateFolderPath, CreatesEveryMissingFolder)
{
    TempDir dir;
    const fs::path path = dir.path() / "a" / "b" / "c";
    // Returns 1 after making the folders, and 1 again when they exist already.
    EXPECT_EQ(CreateFolderPath(path.string()), 1);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(CreateFolderPath(path.string()), 1);
}

} // namespace
