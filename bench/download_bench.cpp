// Throughput of DownloadFile against the curl tool, both fetching the same 1 GiB file over HTTPS
// on loopback from the same in-process server into the same folder, measured in the same run.
// Prints both and their ratio (ours over curl's).
//
//   bench_download [folder for the downloaded file, default: the temporary folder]

#include "update/downloader.h"

#include "support/https_server.h"
#include "support/recording_window.h"

#include "best_time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kFileSize = 1024 * kMiB;
constexpr int kRounds = 3;

// 1 GiB made of one random MiB over and over: the server holds only that MiB.
void ServeLargeFile(HttpsServer& server, const std::string& path)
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
}

void ExpectWholeFile(const fs::path& file, const char* who)
{
    std::error_code ec;
    if (fs::file_size(file, ec) != kFileSize) {
        std::fprintf(stderr, "%s did not download the whole file\n", who);
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const fs::path file = folder / "kestrovane-download-bench.bin";
    HttpsServer server;
    ServeLargeFile(server, "/files/big.bin");

    const std::string curl = "curl -sS --cacert '" + server.caBundlePath() + "' -o '" + file.string() + "' '" +
                             server.url() + "/files/big.bin'";
    DownloadSettings settings;
    settings.caBundlePath = server.caBundlePath();
    std::atomic<int> cancel{0};

    // Rounds alternate, so that both see the same state of the machine; the best of each counts.
    double ours = 1e300;
    double theirs = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        theirs = std::min(theirs, BestSeconds(1, [&] {
                              if (std::system(curl.c_str()) != 0) std::exit(1);
                          }));
        ExpectWholeFile(file, "curl");
        RecordingWindow window;
        ours = std::min(ours, BestSeconds(1, [&] {
                            if (DownloadFile(server.url() + "/files", "big.bin", file.string(), &window, 0, cancel,
                                             settings) != kDownloadDone) {
                                std::exit(1);
                            }
                        }));
        ExpectWholeFile(file, "DownloadFile");
    }
    fs::remove(file);

    const double mib = static_cast<double>(kFileSize) / kMiB;
    std::printf("DownloadFile: %.0f MiB/s\ncurl:         %.0f MiB/s\nratio:        %.2f (at least 0.9 wanted)\n",
                mib / ours, mib / theirs, theirs / ours);
    return 0;
}
