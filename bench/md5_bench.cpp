// GetFileMd5 against md5sum on the same 1 GiB file, already in the page cache, measured in the
// same run. Prints both, the ratio (md5sum's time over ours) and the goal.
//
//   bench_md5 [folder for the test file, default: the temporary folder]

#include "platform/md5.h"

#include "best_time.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kFileSize = 1024 * kMiB;
constexpr int kRounds = 5;
// Hashing a file already in the page cache at least nine tenths as fast as md5sum.
constexpr double kGoal = 0.9;

void WriteRandomFile(const fs::path& path)
{
    std::mt19937_64 random(1);
    std::vector<uint64_t> block(kMiB / sizeof(uint64_t));
    std::ofstream out(path, std::ios::binary);
    for (uint64_t written = 0; written < kFileSize; written += kMiB) {
        for (uint64_t& word : block) word = random();
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(kMiB));
    }
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const fs::path file = folder / "kestrovane-md5-bench.bin";
    WriteRandomFile(file);
    const std::string md5sum = "md5sum '" + file.string() + "' > /dev/null";
    if (std::system(md5sum.c_str()) != 0) { // also brings the file into the page cache
        std::fprintf(stderr, "md5sum failed\n");
        return 1;
    }

    std::string digest;
    const double ours = BestSeconds(kRounds, [&] {
        if (GetFileMd5(file.string(), digest) != kMd5Done) std::abort();
    });
    const double theirs = BestSeconds(kRounds, [&] {
        if (std::system(md5sum.c_str()) != 0) std::abort();
    });
    fs::remove(file);

    const double mib = static_cast<double>(kFileSize) / kMiB;
    std::printf("1 GiB in the page cache, best of %d\n", kRounds);
    std::printf("GetFileMd5:               %.2f s  %4.0f MiB/s\n", ours, mib / ours);
    std::printf("md5sum (anchor):          %.2f s  %4.0f MiB/s\n", theirs, mib / theirs);
    std::printf("ratio (md5sum time / ours): %.2f  goal: at least %.1f\n", theirs / ours, kGoal);
    return 0;
}
