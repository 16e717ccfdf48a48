// Peak memory and time of ReadVersionMarker on a 1 MiB and a 300 MiB file, each measured in a
// child process of its own so that one run's peak does not hide the next.
//
//   bench_version_marker [folder for the two test files, default: the temporary folder]

#include "plug/version_text.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// A file of `size` bytes, mostly a hole, whose only version marker lies 1000 bytes before its end,
// so that the whole file is scanned.
void WriteMarkedFile(const fs::path& path, uint64_t size)
{
    const char marker[] = {'\x2E', '\xB7', '\x59', '\xAA', '\x49', '\xFD', '\x5A', '\x4A', '\x85', '\xCB', '\x84',
                           '\x52', '\xAC', '\x06', '\xF3', '\x43', 123,    0,      7,      2};
    std::ofstream out(path, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(size - 1000));
    out.write(marker, sizeof marker);
    out.close();
    fs::resize_file(path, size);
}

struct Measurement {
    long peakKiB = 0;
    double seconds = 0;
    bool succeeded = false;
};

// Runs `work` in a child process: its peak resident memory, the wall time and whether it
// returned true.
template <typename Work>
Measurement InChild(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) std::_Exit(work() ? 0 : 1);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return {usage.ru_maxrss, elapsed.count(), WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path folder = fs::path(argc > 1 ? argv[1] : fs::temp_directory_path()) / "kestrovane-bench-marker";
    fs::create_directories(folder);

    const Measurement idle = InChild([] { return true; });
    std::printf("%-14s %14s %10s  %s\n", "file", "peak RSS KiB", "seconds", "marker");
    std::printf("%-14s %14ld %10s\n", "(no call)", idle.peakKiB, "-");
    bool allFound = true;
    for (const uint64_t size : {1 * kMiB, 300 * kMiB}) {
        const fs::path file = folder / ("marker-" + std::to_string(size / kMiB) + "MiB.efi");
        WriteMarkedFile(file, size);
        const Measurement run = InChild([&] {
            std::string version = "--";
            ReadVersionMarker(file.string(), version);
            return version == "7.2";
        });
        allFound = allFound && run.succeeded;
        std::printf("%-14s %14ld %10.3f  %s\n", (std::to_string(size / kMiB) + " MiB").c_str(), run.peakKiB,
                    run.seconds, run.succeeded ? "found 7.2" : "NOT FOUND");
    }
    fs::remove_all(folder);
    return allFound ? 0 : 1;
}
