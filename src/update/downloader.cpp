#include "update/downloader.h"

#include "platform/curl_handle.h"
#include "platform/md5.h"
#include "platform/unique_fd.h"
#include "plug/trace_log.h"
#include "update/confined_path.h"
#include "update/local_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

namespace {

constexpr int kAttempts = 3;

// The file that one DownloadFile call writes. Writes always go to the end, so that cutting the
// file back makes the next write start it anew.
class OutputFile {
public:
    explicit OutputFile(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666))
    {
    }

    bool Write(const char* data, size_t size) { return fd_ && WriteAll(fd_.get(), std::string_view(data, size)); }

    curl_off_t Size() const
    {
        struct stat status {};
        return fd_ && ::fstat(fd_.get(), &status) == 0 ? status.st_size : 0;
    }

    void Clear()
    {
        // A file that cannot be cut back fails the next attempt's writes instead.
        if (fd_ && ::ftruncate(fd_.get(), 0) != 0) fd_.Reset();
    }

private:
    UniqueFd fd_;
};

// The context of one transfer's progress callback.
struct TransferProgress {
    DownloadWindow* window = nullptr; // null: no progress is shown
    int row = 0;
    const std::atomic<int>* cancelFlag = nullptr;
    int shownPercent = -1;            // sent to the window last
};

// The context of one transfer's write callback.
struct ReceivedData {
    OutputFile* file = nullptr;
    CURL* handle = nullptr;
};

bool IsFileAnswer(long responseCode)
{
    return responseCode == 200 || responseCode == 206;
}

int OnTransferProgress(void* context, curl_off_t dltotal, curl_off_t dlnow, curl_off_t /*ultotal*/,
                       curl_off_t /*ulnow*/)
{
    auto& progress = *static_cast<TransferProgress*>(context);
    if (dltotal != 0 && progress.window) {
        const int percent = std::max(0, static_cast<int>(static_cast<double>(dlnow) / static_cast<double>(dltotal) * 100.0));
        // Each report waits for the window; only a change of the shown figure is worth one.
        if (percent != progress.shownPercent) {
            progress.shownPercent = percent;
            progress.window->SetFileStatus({progress.row, kFileProgress, percent, false});
        }
    }
    return progress.cancelFlag->load() != 0 ? 1 : 0;
}

size_t WriteReceivedData(char* data, size_t size, size_t count, void* stream)
{
    auto& received = *static_cast<ReceivedData*>(stream);
    const size_t bytes = size * count;
    long responseCode = 0;
    curl_easy_getinfo(received.handle, CURLINFO_RESPONSE_CODE, &responseCode);
    // An error page is no part of the file: dropped, it neither stays in the file nor moves the
    // resume offset.
    if (!IsFileAnswer(responseCode)) return bytes;
    // Taking less than offered makes libcurl fail the transfer: data that cannot be stored is a
    // failed download, not a short file.
    return received.file->Write(data, bytes) ? bytes : 0;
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
    return ok;
}

const char* RetryText(CURLcode result)
{
    return result == CURLE_OPERATION_TIMEDOUT ? "Connected timed out. Retrying..." : "Error Occoured. Retrying...";
}

// Runs up to three attempts; true when one of them received the whole file.
bool RunAttempts(CURL* handle, OutputFile& output, DownloadWindow* window, const std::atomic<int>& cancelFlag,
                 const DownloadSettings& settings, CURLcode& lastResult)
{
    lastResult = CURLE_OK;
    for (int attempt = 1; attempt <= kAttempts && cancelFlag.load() == 0; ++attempt) {
        curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, output.Size());
        lastResult = curl_easy_perform(handle);
        if (cancelFlag.load() != 0) return false;
        long responseCode = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &responseCode);
        if (lastResult == CURLE_OK && IsFileAnswer(responseCode)) return true;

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

bool EqualIgnoringCase(const std::string& a, const std::string& b)
{
    return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

void ReportStatus(FileListEntry& entry, int status, DownloadWindow& window)
{
    entry.status = status;
    window.SetFileStatus({entry.row, status, 0, false});
}

int FailEntry(FileListEntry& entry, DownloadWindow& window)
{
    LogError("Failed to download File - " + entry.name);
    ReportStatus(entry, kFileDownloadFailed, window);
    return kNewFilesFailed;
}

} // namespace

int DownloadFile(const std::string& baseUrl, const std::string& name, const std::string& destination,
                 DownloadWindow* window, int row, const std::atomic<int>& cancelFlag,
                 const DownloadSettings& settings)
{
    if (!DeleteExisting(destination)) {
        LogError("Delete failed failed");
        return kDownloadCannotDelete;
    }
    OutputFile output(destination);
    const std::string url = baseUrl + "/" + name;

    CurlEasy handle = MakeCurlEasy();
    TransferProgress progress{window, row, &cancelFlag};
    ReceivedData received{&output, handle.get()};
    if (!handle || !SetTransferOptions(handle.get(), EscapeBlanks(url), progress, received, settings.caBundlePath)) {
        LogError("CURL init failed");
        return kDownloadNoHandle;
    }

    CURLcode lastResult = CURLE_OK;
    if (RunAttempts(handle.get(), output, window, cancelFlag, settings, lastResult)) return kDownloadDone;
    LogError("Download failed");
    LogError(url);
    LogError("CURL error - " + std::to_string(lastResult) + "\n");
    return kDownloadFailed;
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

        std::string subfolder = entry.subfolder;
        std::replace(subfolder.begin(), subfolder.end(), '\\', '/');
        const std::string folderUrl = subfolder.empty() ? baseUrl : baseUrl + "/" + subfolder;
        const std::string destination = FilePathInFolder(cacheFolder, entry.subfolder, entry.name);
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

        if (DownloadFile(folderUrl, entry.name, destination, &window, entry.row, cancelFlag, settings) !=
            kDownloadDone) {
            return FailEntry(entry, window);
        }
        const std::optional<std::string> digest = Md5OfFile(destination);
        if (!digest || !EqualIgnoringCase(*digest, entry.md5)) {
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
