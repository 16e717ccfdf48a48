// Writing a product's files onto a plug (UpdatePlugFiles, then the flush that comes before
// "Update complete") against `cp -r` of the same files followed by `sync -f`, on the same volume,
// in the same run: an ext4 image on a loop device and a FAT32 image through the user-space FAT
// driver, as real plugs are. 500 files, 125 MiB, each replacing an older version as in an update;
// best of several rounds each. Prints both times per volume and their ratio (ours over cp's), at
// most 1.5 wanted. Needs root (loop devices, mounts in a namespace of its own) and fusefat.
//
//   bench_plug_write [rounds, default 3]

#include "platform/durable_write.h"
#include "platform/md5.h"
#include "update/plug_writer.h"

#include "best_time.h"
#include "silent_window.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 500;
constexpr size_t kFileBytes = 256 * 1024; // 125 MiB in all
constexpr int kFolders = 20;
constexpr size_t kImageMegabytes = 400;

bool Run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The old version of every file, as the plug held it before the update.
void PutOldFiles(const fs::path& plug, const FileListEntries& entries)
{
    for (const auto& entry : fs::directory_iterator(plug)) fs::remove_all(entry.path());
    for (const FileListEntry& entry : entries) {
        fs::create_directories(plug / entry.subfolder);
        std::ofstream(plug / entry.subfolder / entry.name, std::ios::binary) << "old version";
    }
    SyncFileSystemOf(plug.string());
}

FileListEntries MakeCache(const fs::path& cache)
{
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
    return listed;
}

struct Figures {
    double ours = 1e300;
    double theirs = 1e300;
    bool written = true;
};

// `cpOptions` for the anchor: the user-space FAT driver cannot cut an existing file short, so there
// cp deletes each old file before it writes the new one.
Figures Measure(const fs::path& cache, const fs::path& plug, const FileListEntries& listed, int rounds,
                const std::string& cpOptions)
{
    SilentWindow window;
    const std::string root = plug.string() + "/";
    const std::string cp = "cp -r " + cpOptions + " '" + cache.string() + "/.' '" + plug.string() + "' && sync -f '" +
                           plug.string() + "'";
    Figures figures;
    for (int round = 0; round < rounds; ++round) {
        PutOldFiles(plug, listed);
        figures.ours = std::min(figures.ours, BestSeconds(1, [&] {
            FileListEntries entries = listed;
            figures.written = UpdatePlugFiles(entries, cache.string(), root, window) == kPlugWritten &&
                              SyncFileSystemOf(root) && figures.written;
        }));
        PutOldFiles(plug, listed);
        figures.theirs = std::min(figures.theirs, BestSeconds(1, [&] {
            if (std::system(cp.c_str()) != 0) figures.written = false;
        }));
    }
    return figures;
}

void Print(const char* volume, const Figures& figures)
{
    std::printf("%s: UpdatePlugFiles + flush %.0f ms, cp -r + sync -f %.0f ms, ratio %.2f (at most 1.5 wanted)%s\n",
                volume, figures.ours * 1000, figures.theirs * 1000, figures.ours / figures.theirs,
                figures.written ? "" : " - A COPY FAILED");
}

bool IsFuseMount(const fs::path& folder)
{
    struct statfs system {};
    return ::statfs(folder.c_str(), &system) == 0 && system.f_type == 0x65735546;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::fprintf(stderr, "needs root: mounts of its own could not be had\n");
        return 2;
    }
    const fs::path base = fs::temp_directory_path() / ("kestrovane-plug-write-bench-" + std::to_string(::getpid()));
    const fs::path cache = base / "cache";
    fs::create_directories(base);
    const FileListEntries listed = MakeCache(cache);

    bool written = true;
    const fs::path extImage = base / "ext4.img";
    const fs::path extPlug = base / "ext4-plug";
    fs::create_directories(extPlug);
    std::ofstream(extImage).close();
    fs::resize_file(extImage, kImageMegabytes << 20);
    if (Run("mkfs.ext4 -q -F '" + extImage.string() + "'") &&
        Run("mount -o loop '" + extImage.string() + "' '" + extPlug.string() + "'")) {
        const Figures figures = Measure(cache, extPlug, listed, rounds, "");
        Print("ext4 loop image ", figures);
        written = written && figures.written;
        ::umount2(extPlug.c_str(), MNT_DETACH);
    } else {
        std::printf("ext4 loop image : no loop device or mount\n");
    }

    const fs::path fatImage = base / "fat32.img";
    const fs::path fatPlug = base / "fat32-plug";
    fs::create_directories(fatPlug);
    if (Run("mkfs.vfat -F 32 -C '" + fatImage.string() + "' " + std::to_string(kImageMegabytes * 1024)) &&
        Run("fusefat -o rw+,use_ino '" + fatImage.string() + "' '" + fatPlug.string() + "'")) {
        for (int i = 0; i < 200 && !IsFuseMount(fatPlug); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const Figures figures = Measure(cache, fatPlug, listed, rounds, "--remove-destination");
        Print("FAT32 image     ", figures);
        written = written && figures.written;
        Run("fusermount -u '" + fatPlug.string() + "'");
    } else {
        std::printf("FAT32 image     : no FUSE or fusefat\n");
    }
    fs::remove_all(base);
    return written ? 0 : 1;
}
