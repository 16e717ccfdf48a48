// Writing a product's files onto a plug (UpdatePlugFiles, then the flush that comes before
// "Update complete") against `cp -r` of the same files followed by `sync -f`, in the same run,
// best of five each. Every file replaces an older one, as in an update. Prints both times and
// their ratio (our time over cp's), at most 1.5 wanted.
//
//   bench_plug_write [folder on the plug's file system, default: the temporary folder]

#include "platform/durable_write.h"
#include "platform/md5.h"
#include "update/plug_writer.h"

#include "best_time.h"
#include "silent_window.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 500;
constexpr size_t kFileBytes = 256 * 1024; // 125 MiB in all
constexpr int kFolders = 20;
constexpr int kRounds = 5;

// The old version of every file, as the plug held it before the update.
void PutOldFiles(const fs::path& plug, const FileListEntries& entries)
{
    fs::remove_all(plug);
    for (const FileListEntry& entry : entries) {
        fs::create_directories(plug / entry.subfolder);
        std::ofstream(plug / entry.subfolder / entry.name, std::ios::binary) << "old version";
    }
    SyncFileSystemOf(plug.string());
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path base = (argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path()) / "kestrovane-plug-write-bench";
    const fs::path cache = base / "cache";
    const fs::path plug = base / "plug";
    fs::remove_all(base);

    FileListEntries listed;
    std::string content(kFileBytes, 'x');
    for (int n = 0; n < kFiles; ++n) {
        FileListEntry entry;
        entry.row = n;
        entry.name = "file" + std::to_string(n) + ".bin";
        entry.subfolder = "dir" + std::to_string(n % kFolders);
        entry.status = kFileDiffers;
        for (size_t at = 0; at < content.size(); at += 4096) content[at] = static_cast<char>(n + at / 4096);
        fs::create_directories(cache / entry.subfolder);
        std::ofstream(cache / entry.subfolder / entry.name, std::ios::binary) << content;
        entry.md5 = Md5OfBytes(content);
        listed.push_back(std::move(entry));
    }

    SilentWindow window;
    const std::string root = plug.string() + "/";
    bool written = true;
    double ours = 1e300;
    double theirs = 1e300;
    const std::string cp = "cp -r '" + cache.string() + "/.' '" + plug.string() + "' && sync -f '" + plug.string() + "'";
    for (int round = 0; round < kRounds; ++round) {
        PutOldFiles(plug, listed);
        ours = std::min(ours, BestSeconds(1, [&] {
            FileListEntries entries = listed;
            written = UpdatePlugFiles(entries, cache.string(), root, window) == kPlugWritten &&
                      SyncFileSystemOf(root) && written;
        }));
        PutOldFiles(plug, listed);
        theirs = std::min(theirs, BestSeconds(1, [&] {
            if (std::system(cp.c_str()) != 0) std::abort();
        }));
    }
    fs::remove_all(base);

    std::printf("UpdatePlugFiles + flush: %d files, %zu MiB in %.0f ms\ncp -r + sync -f:         %.0f ms\n"
                "ratio:                   %.2f (at most 1.5 wanted)\n",
                kFiles, kFiles * kFileBytes >> 20, ours * 1000, theirs * 1000, ours / theirs);
    return written ? 0 : 1;
}
