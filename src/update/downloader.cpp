#include "update/downloader.h"

#include "platform/curl_handle.h"
#include "platform/md5.h"
#include "plug/trace_log.h"
#include "update/confined_path.h"
#include "update/local_state.h"
#include "update/received_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string_view>

namespace {

constexpr int kAttempts = 3;
// A larger receive buffer than libcurl's 16 KiB: a large file comes in fewer, larger pieces, each
// a call, a write and a hand-over to the digest.
constexpr long kReceiveBufferSize = 512 * 1024;

// The context of one transfer's progress callback.
struct TransferProgress {
    DownloadWindow* window = nullptr; // null: no progress is shown
    int row = 0;
    const std::atomic<int>* cancelFlag = nullptr;
    int shownPercent = -1;            // sent to the window last
};

// The context of one transfer's write callback, for one attempt.
struct ReceivedData {
    ReceivedFile* file = nullptr;
    CURL* handle = nullptr;
    std::optional<bool> keep; // the body is the file's bytes; known from its first piece on
};

bool IsFileAnswer(long responseCode)
{
    return responseCode == 200 || responseCode == 206;
}

// libcurl calls both callbacks from C frames, which no exception may cross: one raised by the
// window aborts the transfer instead, which fails the attempt; the write callback calls nothing
// that throws.
int OnTransferProgress(void* context, curl_off_t dltotal, curl_off_t dlnow, curl_off_t /*ultotal*/,
                       curl_off_t /*ulnow*/)
{
    auto& progress = *static_cast<TransferProgress*>(context);
    try {
        if (dltotal != 0 && progress.window) {
            const int percent =
                std::max(0, static_cast<int>(static_cast<double>(dlnow) / static_cast<double>(dltotal) * 100.0));
            // Each report waits for the window; only a change of the shown figure is worth one.
            if (percent != progress.shownPercent) {
                progress.shownPercent = percent;
                progress.window->SetFileStatus({progress.row, kFileProgress, percent, false});
            }
        }
    } catch (...) {
        return 1;
    }
    return progress.cancelFlag->load() != 0 ? 1 : 0;
}

size_t WriteReceivedData(char* data, size_t size, size_t count, void* stream)
{
    auto& received = *static_cast<ReceivedData*>(stream);
    const size_t bytes = size * count;
    if (!received.keep) {
        long responseCode = 0;
        curl_easy_getinfo(received.handle, CURLINFO_RESPONSE_CODE, &responseCode);
        // An encoded body is not the file: the transfer stops at once (and the attempt fails).
        if (IsFileAnswer(responseCode) && BodyCodingOf(received.handle)) return 0;
        received.keep = IsFileAnswer(responseCode);
    }
    // An error page is no part of the file: dropped, it neither stays in the file nor moves the
    // resume offset.
    if (!*received.keep) return bytes;
    // Taking less than offered makes libcurl fail the transfer: data that cannot be stored is a
    // failed download, not a short file.
    return received.file->Write(data, bytes) ? bytes : 0;
}

// `text` as a non-negative decimal number, all of it; nothing otherwise.
std::optional<curl_off_t> NumberOf(std::string_view text)
{
    curl_off_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// The total of a 206's "Content-Range: bytes first-last/total" when the range runs to the file's
// end; nothing for any other range.
std::optional<curl_off_t> TotalOfRangeToTheEnd(CURL* handle)
{
    constexpr std::string_view kUnit = "bytes ";
    const std::optional<std::string_view> range = LastAnswerHeader(handle, "Content-Range");
    if (!range || !range->starts_with(kUnit)) return std::nullopt;
    const std::string_view spec = range->substr(kUnit.size());
    const size_t dash = spec.find('-');
    const size_t slash = spec.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return std::nullopt;
    const std::optional<curl_off_t> last = NumberOf(spec.substr(dash + 1, slash - dash - 1));
    const std::optional<curl_off_t> total = NumberOf(spec.substr(slash + 1));
    if (!last || !total || *last + 1 != *total) return std::nullopt;
    return total;
}

// A completed answer of 200 or 206 has brought the whole file when the file now has the size
// that the answer announced: a server or proxy may send a part and call the transfer done. A 200
// without a Content-Length holds the whole file only when its end was marked (chunked, HTTP/2):
// one that ended with the connection may have been cut off.
bool HoldsWholeFile(CURL* handle, long responseCode, const ReceivedFile& output)
{
    std::optional<curl_off_t> total;
    if (responseCode == 200) {
        const std::optional<std::string_view> length = LastAnswerHeader(handle, "Content-Length");
        if (!length) {
            if (AnswerEndIsMarked(handle)) return true;
            LogError("The answer did not mark where it ends and may have been cut off: not taken");
            return false;
        }
        total = NumberOf(*length);
    } else {
        total = TotalOfRangeToTheEnd(handle);
    }
    return total && static_cast<uint64_t>(*total) == output.Size();
}

std::string EscapeBlanks(const std::string& url)
{
    std::string escaped;
    escaped.reserve(url.size());
    for (char c : url) {
        if (c == ' ') escaped += "%20";
        else escaped += c;
    }
    return escaped;
}

// Deletes what lies at `path`; false when something stays there. A folder is never deleted.
bool DeleteExisting(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return true;
    return ::unlink(path.c_str()) == 0;
}

bool SetTransferOptions(CURL* handle, const std::string& url, TransferProgress& progress,
                        ReceivedData& received, const std::string& caBundlePath)
{
    bool ok = curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnTransferProgress) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &progress) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    ok = ok && UseVerifiedHttps(handle, caBundlePath) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteReceivedData) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_TIMEOUT, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferSize) == CURLE_OK;
    return ok;
}

const char* RetryText(CURLcode result)
{
    return result == CURLE_OPERATION_TIMEDOUT ? "Connected timed out. Retrying..." : "Error Occoured. Retrying...";
}

// Runs up to three attempts; true when one of them received the whole file.
bool RunAttempts(CURL* handle, ReceivedFile& output, ReceivedData& received, DownloadWindow* window,
                 const std::atomic<int>& cancelFlag, const DownloadSettings& settings, CURLcode& lastResult)
{
    lastResult = CURLE_OK;
    for (int attempt = 1; attempt <= kAttempts && cancelFlag.load() == 0; ++attempt) {
        output.PrepareAttempt();
        curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(output.Size()));
        received.keep.reset();
        {
            // A download carries no secret: what libcurl frees during it need not be overwritten.
            const CurlFreesUnwiped publicTransfer;
            lastResult = curl_easy_perform(handle);
        }
        if (cancelFlag.load() != 0) return false;
        long responseCode = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &responseCode);
        const std::optional<std::string> coding = IsFileAnswer(responseCode) ? BodyCodingOf(handle) : std::nullopt;
        if (coding) {
            LogError("The answer is encoded (" + *coding + "), not the file itself: not taken");
        } else if (lastResult == CURLE_OK && IsFileAnswer(responseCode) &&
                   HoldsWholeFile(handle, responseCode, output)) {
            return true;
        }

        const char* text = RetryText(lastResult);
        LogError(text);
        if (window) window->AppendLog(text);
        // The server sent the file but not from where it was asked to (a whole file for a resume,
        // say), and libcurl refused it: start the file anew, so that the bytes kept so far cannot
        // end up in front of it. An error page does not say that the server ignores resumes.
        if (lastResult == CURLE_RANGE_ERROR && IsFileAnswer(responseCode)) output.Clear();
        settings.wait(std::chrono::seconds(attempt));
    }
    return false;
}

// A subfolder or name of a file list as part of a URL: "\" between folders becomes "/".
std::string UrlPath(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

int FailEntry(FileListEntry& entry, DownloadWindow& window)
{
    LogError("Failed to download File - " + entry.name);
    ReportStatus(entry, kFileDownloadFailed, window);
    return kNewFilesFailed;
}

// DownloadFile, and the MD5 of the file as its bytes arrived when `digest` is given.
int Fetch(const std::string& baseUrl, const std::string& name, const std::string& destination, DownloadWindow* window,
          int row, const std::atomic<int>& cancelFlag, const DownloadSettings& settings,
          std::optional<std::string>* digest)
{
    if (!DeleteExisting(destination)) {
        LogError("Delete failed failed");
        return kDownloadCannotDelete;
    }
    const DownloadConnection::Lease lease = settings.connection->Take();
    ReceivedFile output(destination, digest ? &lease.Md5() : nullptr);
    const std::string url = baseUrl + "/" + name;

    CURL* handle = lease.get();
    TransferProgress progress{window, row, &cancelFlag};
    ReceivedData received{&output, handle, std::nullopt};
    if (!handle || !SetTransferOptions(handle, EscapeBlanks(url), progress, received, settings.caBundlePath)) {
        LogError("CURL init failed");
        return kDownloadNoHandle;
    }

    CURLcode lastResult = CURLE_OK;
    if (RunAttempts(handle, output, received, window, cancelFlag, settings, lastResult)) {
        if (digest) *digest = output.Digest();
        return kDownloadDone;
    }
    LogError("Download failed");
    LogError(url);
    LogError("CURL error - " + std::to_string(lastResult) + "\n");
    return kDownloadFailed;
}

} // namespace

int DownloadFile(const std::string& baseUrl, const std::string& name, const std::string& destination,
                 DownloadWindow* window, int row, const std::atomic<int>& cancelFlag,
                 const DownloadSettings& settings)
{
    return Fetch(baseUrl, name, destination, window, row, cancelFlag, settings, nullptr);
}

int DownloadNewFiles(FileListEntries& entries, const std::string& baseUrl, const std::string& cacheFolder,
                     DownloadWindow& window, const std::atomic<int>& cancelFlag, const DownloadSettings& settings)
{
    for (FileListEntry& entry : entries) {
        if (cancelFlag.load() != 0) {
            LogError("USb removed flag");
            return kCancelledResult;
        }
        if (entry.status == kFileLatest || entry.cachedCopy || entry.foundElsewhere) continue;

        const std::string subfolder = UrlPath(entry.subfolder);
        const std::string folderUrl = subfolder.empty() ? baseUrl : baseUrl + "/" + subfolder;
        // The path is checked and opened as the same text: a ".." after a link in the cache must
        // not lead the file elsewhere than the check saw.
        const std::string destination =
            std::filesystem::path(FilePathInFolder(cacheFolder, entry.subfolder, entry.name)).lexically_normal();
        if (!LiesInsideFolder(destination, cacheFolder)) {
            LogError("Skipped a file outside the download folder - " + destination);
            continue;
        }

        window.AppendLog("Downloading file " + entry.name);
        ReportStatus(entry, kFileDownloading, window);
        const std::string downloadFolder = std::filesystem::path(destination).parent_path().string();
        std::error_code ec;
        if (!std::filesystem::is_directory(downloadFolder, ec) && !CreateFolderPath(downloadFolder)) {
            LogError("Failed to create download folder");
            return kNewFilesNoFolder;
        }

        std::optional<std::string> digest;
        if (Fetch(folderUrl, UrlPath(entry.name), destination, &window, entry.row, cancelFlag, settings, &digest) !=
            kDownloadDone) {
            return FailEntry(entry, window);
        }
        if (!digest || !SameDigest(*digest, entry.md5)) {
            // Nothing unverified may reach the plug, nor stay in the cache to be taken later.
            LogError("Downloaded file does not match its MD5 - " + entry.name);
            std::filesystem::remove(destination, ec);
            return FailEntry(entry, window);
        }
        ReportStatus(entry, kFileDownloaded, window);
    }
    return kNewFilesDone;
}

int CreateFolderPath(const std::string& path)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) {
        LogError("Create directory failed");
        return 0;
    }
    return 1;
}
