// The local check (CheckLocalFiles) in its two extremes, the plug in the page cache:
//  - all current: 10,000 files of 16 KiB in 100 folders whose listed digests match, against
//    `md5sum -c` over the same files in the same run (best of five each); ratio md5sum's time
//    over ours, at least 0.9 wanted;
//  - all changed: 1,000, 10,000 and 50,000 files whose listed content is nowhere, so that every
//    entry searches the plug and the cache; the time per file should stay flat as the list grows.
//
//   bench_local_state [folder for the test plugs, default: the temporary folder]

#include "platform/md5.h"
#include "plug/folder_helpers.h"
#include "update/local_state.h"

#include "best_time.h"
#include "silent_window.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 100;
constexpr int kRounds = 5;

std::string NameOf(int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "file%05d.bin", n);
    return name;
}

// A plug of `files` files of `bytes` bytes each in kFolders folders, and the list of them: with
// their own digests when `current`, else with digests of content found nowhere.
FileListEntries MakePlug(const fs::path& plug, int files, size_t bytes, bool current, std::string* md5sums)
{
    fs::remove_all(plug);
    for (int folder = 0; folder < kFolders; ++folder) fs::create_directories(plug / ("dir" + std::to_string(folder)));
    FileListEntries entries;
    std::string content(bytes, 'x');
    for (int n = 0; n < files; ++n) {
        FileListEntry entry;
        entry.row = n;
        entry.name = NameOf(n);
        entry.subfolder = "dir" + std::to_string(n % kFolders);
        const std::string stamp = std::to_string(n);
        content.replace(0, stamp.size(), stamp);
        std::ofstream(plug / entry.subfolder / entry.name, std::ios::binary) << content;
        entry.md5 = current ? Md5OfBytes(content) : Md5OfBytes("content found nowhere " + stamp);
        if (md5sums != nullptr) *md5sums += entry.md5 + "  " + entry.subfolder + "/" + entry.name + "\n";
        entries.push_back(std::move(entry));
    }
    return entries;
}

double CheckSeconds(const fs::path& plug, const FileListEntries& listed, int rounds)
{
    std::vector<std::string> plugFiles;
    ListFilesRecursive(plug.string(), plugFiles);
    SilentWindow window;
    const std::atomic<int> cancel{0};
    const std::string cache = (plug.parent_path() / "cache").string();
    return BestSeconds(rounds, [&] {
        FileListEntries entries = listed;
        CheckLocalFiles(entries, plug.string() + "/", cache, window, plugFiles, cancel);
    });
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path base = (argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path()) / "kestrovane-local-state-bench";
    const fs::path plug = base / "plug";
    fs::create_directories(base / "cache");

    std::string md5sums;
    const FileListEntries current = MakePlug(plug, 10000, 16 * 1024, true, &md5sums);
    std::ofstream(base / "md5sums") << md5sums;
    const std::string md5sum = "cd '" + plug.string() + "' && md5sum --quiet -c '" + (base / "md5sums").string() + "'";
    if (std::system(md5sum.c_str()) != 0) { // also brings the files into the cache
        std::fprintf(stderr, "md5sum -c failed\n");
        return 1;
    }
    const double ours = CheckSeconds(plug, current, kRounds);
    const double theirs = BestSeconds(kRounds, [&] {
        if (std::system(md5sum.c_str()) != 0) std::abort();
    });
    std::printf("all current, 10,000 files of 16 KiB\n  CheckLocalFiles: %.1f ms\n  md5sum -c:       %.1f ms\n"
                "  ratio:           %.2f (at least 0.9 wanted)\n",
                ours * 1000, theirs * 1000, theirs / ours);

    // md5sum -c over the same files shows what reading them costs per file at each size.
    std::printf("all changed, time per file (flat wanted; md5sum -c of the same files beside it)\n");
    double first = 0;
    double last = 0;
    for (const int files : {1000, 10000, 50000}) {
        std::string sums;
        const FileListEntries changed = MakePlug(plug, files, 256, false, &sums);
        std::ofstream(base / "md5sums") << sums;
        const std::string check = "cd '" + plug.string() + "' && md5sum --status -c '" + (base / "md5sums").string() + "'";
        const int rounds = 3;
        const double md5sumPerFile = BestSeconds(rounds, [&] { (void)std::system(check.c_str()); }) / files;
        last = CheckSeconds(plug, changed, rounds) / files;
        if (first == 0) first = last;
        std::printf("  %6d files: %6.1f us per file (md5sum -c %6.1f us)\n", files, last * 1e6, md5sumPerFile * 1e6);
    }
    std::printf("  per-file time at 50,000 over that at 1,000: %.2f (1.0 is flat)\n", last / first);
    fs::remove_all(base);
    return 0;
}
