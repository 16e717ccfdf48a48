// A 1 GiB file downloaded with its digest check as the update run does it (DownloadNewFiles: one
// listed file into the download cache, its MD5 compared with the listed one), against the curl
// tool writing the same file (`curl -o`), both from the same in-process HTTPS server on loopback
// into the same folder, in the same run. `curl | md5sum` is shown beside them, as the plain way
// to have both the file's bytes and their digest. Prints the figures, the ratio (curl's time over
// ours) and the goal. Then the cost of a file as such: 2,000 files of 16 KiB by DownloadNewFiles
// against one curl process fetching them all (`curl -K`), per file.
//
//   bench_download [--small-only] [folder for the download cache, default: the temporary folder]

#include "update/downloader.h"

#include "platform/md5.h"
#include "support/https_server.h"
#include "support/recording_window.h"

#include "best_time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kFileSize = 1024 * kMiB;
constexpr int kRounds = 3;
constexpr double kGoal = 0.9;

// 1 GiB made of one random MiB over and over: the server holds only that MiB. Returns its MD5.
std::string ServeLargeFile(HttpsServer& server, const std::string& path)
{
    auto block = std::make_shared<std::string>(kMiB, '\0');
    std::mt19937 random(1);
    for (char& c : *block) c = static_cast<char>(random());
    server.Get(path, [block](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(kFileSize, "application/octet-stream",
                                      [block](size_t offset, size_t length, httplib::DataSink& sink) {
                                          const size_t inBlock = offset % kMiB;
                                          return sink.write(block->data() + inBlock, std::min(length, kMiB - inBlock));
                                      });
    });
    Md5Stream md5;
    for (size_t done = 0; done < kFileSize; done += kMiB) md5.Update(*block);
    return md5.Finish().value_or("");
}

void ExpectWholeFile(const fs::path& file, const char* who)
{
    std::error_code ec;
    if (fs::file_size(file, ec) != kFileSize) {
        std::fprintf(stderr, "%s did not download the whole file\n", who);
        std::exit(1);
    }
}

void Run(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

constexpr int kSmallFiles = 2000;
constexpr size_t kSmallSize = 16 * 1024;

// Many small files, where the cost of each file as such shows: ours against one curl for all.
void CompareSmallFiles(HttpsServer& server, const fs::path& cache)
{
    FileListEntries entries;
    const fs::path config = cache / "curl.conf";
    {
        std::FILE* out = std::fopen(config.c_str(), "w");
        for (int i = 0; i < kSmallFiles; ++i) {
            auto content = std::make_shared<std::string>(kSmallSize, static_cast<char>('a' + i % 26));
            content->replace(0, std::to_string(i).size(), std::to_string(i));
            const std::string name = "s" + std::to_string(i);
            server.Get("/small/" + name, [content](const httplib::Request&, httplib::Response& response) {
                response.set_content(*content, "application/octet-stream");
            });
            FileListEntry entry;
            entry.row = i;
            entry.name = name;
            entry.md5 = Md5OfBytes(*content);
            entry.status = kFileMissing;
            entries.push_back(entry);
            std::fprintf(out, "url = \"%s/small/%s\"\noutput = \"%s/curl-small/%s\"\n", server.url().c_str(),
                         name.c_str(), cache.c_str(), name.c_str());
        }
        std::fclose(out);
    }
    const std::string curlAll =
        "curl -sS --fail --create-dirs --cacert '" + server.caBundlePath() + "' -K '" + config.string() + "'";
    double ours = 1e300;
    double curl = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        fs::remove_all(cache / "curl-small");
        curl = std::min(curl, BestSeconds(1, [&] { Run(curlAll); }));
        fs::remove_all(cache / "small");
        DownloadSettings settings;
        settings.caBundlePath = server.caBundlePath();
        const std::atomic<int> cancel{0};
        RecordingWindow window;
        FileListEntries fresh = entries;
        ours = std::min(ours, BestSeconds(1, [&] {
                            if (DownloadNewFiles(fresh, server.url() + "/small", (cache / "small").string(), window,
                                                 cancel, settings) != kNewFilesDone) {
                                std::fprintf(stderr, "DownloadNewFiles failed\n");
                                std::exit(1);
                            }
                        }));
    }
    std::printf("%d files of %zu KiB, best of %d\n", kSmallFiles, kSmallSize / 1024, kRounds);
    std::printf("DownloadNewFiles:                  %.2f s  %.0f us a file\n", ours, ours / kSmallFiles * 1e6);
    std::printf("curl -K, one process (anchor):     %.2f s  %.0f us a file\n", curl, curl / kSmallFiles * 1e6);
    std::printf("ratio (curl -K time / ours):       %.2f\n", curl / ours);
}

} // namespace

int main(int argc, char** argv)
{
    const bool smallOnly = argc > 1 && std::string(argv[1]) == "--small-only";
    const int folderArg = smallOnly ? 2 : 1;
    const fs::path cache =
        (argc > folderArg ? fs::path(argv[folderArg]) : fs::temp_directory_path()) / "kestrovane-download-bench";
    fs::create_directories(cache);
    if (smallOnly) {
        HttpsServer server;
        CompareSmallFiles(server, cache);
        fs::remove_all(cache);
        return 0;
    }
    const fs::path file = cache / "big.bin";
    HttpsServer server;
    const std::string digest = ServeLargeFile(server, "/files/big.bin");

    const std::string source = server.url() + "/files/big.bin";
    const std::string curl = "curl -sS --cacert '" + server.caBundlePath() + "' '" + source + "'";
    const std::string curlToFile = curl + " -o '" + file.string() + "'";
    const std::string curlToMd5sum = curl + " | md5sum > /dev/null";

    // Rounds alternate, so that all see the same state of the machine; the best of each counts.
    double ours = 1e300;
    double curlOnly = 1e300;
    double curlAndMd5sum = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        curlOnly = std::min(curlOnly, BestSeconds(1, [&] { Run(curlToFile); }));
        ExpectWholeFile(file, "curl");
        curlAndMd5sum = std::min(curlAndMd5sum, BestSeconds(1, [&] { Run(curlToMd5sum); }));

        DownloadSettings settings;
        settings.caBundlePath = server.caBundlePath();
        const std::atomic<int> cancel{0};
        RecordingWindow window;
        FileListEntry entry;
        entry.name = "big.bin";
        entry.md5 = digest;
        entry.status = kFileMissing;
        FileListEntries entries{entry};
        ours = std::min(ours, BestSeconds(1, [&] {
                            if (DownloadNewFiles(entries, server.url() + "/files", cache.string(), window, cancel,
                                                 settings) != kNewFilesDone) {
                                std::fprintf(stderr, "DownloadNewFiles failed\n");
                                std::exit(1);
                            }
                        }));
        ExpectWholeFile(file, "DownloadNewFiles");
    }
    CompareSmallFiles(server, cache);
    fs::remove_all(cache);

    const double mib = static_cast<double>(kFileSize) / kMiB;
    std::printf("1 GiB over loopback HTTPS, best of %d\n", kRounds);
    std::printf("DownloadNewFiles (with MD5 check): %.2f s  %4.0f MiB/s\n", ours, mib / ours);
    std::printf("curl -o (anchor):                  %.2f s  %4.0f MiB/s\n", curlOnly, mib / curlOnly);
    std::printf("curl | md5sum (for comparison):    %.2f s  %4.0f MiB/s\n", curlAndMd5sum, mib / curlAndMd5sum);
    std::printf("ratio (curl -o time / ours):       %.2f  goal: at least %.1f\n", curlOnly / ours, kGoal);
    return 0;
}
