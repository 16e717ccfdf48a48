// Files hashed by one CheckLocalFiles call for a list of 10,000 entries over a plug of 10,000
// files whose names repeat in every folder, none of them up to date, so that every entry
// searches the plug and the cache. Every file should be read once: about 10,000 hashes, not one
// per match. Opens of files are counted with inotify.
//
//   bench_local_state [folder for the test plug, default: the temporary folder]

#include "platform/md5.h"
#include "plug/folder_helpers.h"
#include "update/local_state.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 100;
constexpr int kNames = 100; // 100 folders of the same 100 names: 10,000 files

class SilentWindow : public DownloadWindow {
public:
    void AppendLog(const std::string&) override {}
    void AddFilesText(const std::string&) override {}
    void SetFileStatus(const FileStatusUpdate&) override {}
    void PassComplete(const std::string&) override {}
    void Finished(int) override {}
    void PassFailed(const std::string&) override {}
    void WritingPlug(const std::string&) override {}
};

std::string NameOf(int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "file_%03d.bin", n);
    return name;
}

// Counts the files (not folders) opened under the watched folders until stopped.
class OpenCounter {
public:
    OpenCounter() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenCounter() { ::close(fd_); }

    void Watch(const fs::path& folder) { ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN); }
    // Counts from here on: what was opened before (making the plug) is passed over.
    void Start()
    {
        Drain();
        opens_ = 0;
        thread_ = std::thread([this] { Run(); });
    }
    size_t Stop()
    {
        stop_ = true;
        thread_.join();
        Drain();
        return opens_;
    }

private:
    void Run()
    {
        while (!stop_) {
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) > 0) Drain();
        }
    }
    void Drain()
    {
        alignas(inotify_event) char buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_Q_OVERFLOW) != 0) std::fprintf(stderr, "inotify queue overflow\n");
                if ((event->mask & IN_OPEN) != 0 && (event->mask & IN_ISDIR) == 0) ++opens_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    int fd_;
    std::atomic<bool> stop_{false};
    size_t opens_ = 0;
    std::thread thread_;
};

} // namespace

int main(int argc, char** argv)
{
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const fs::path plug = base / "kestrovane-local-state-bench";
    const fs::path cache = plug / "cache";
    fs::remove_all(plug);
    fs::create_directories(cache);
    OpenCounter counter;
    counter.Watch(plug);
    counter.Watch(cache);

    FileListEntries entries;
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string subfolder = "dir" + std::to_string(folder);
        fs::create_directories(plug / subfolder);
        counter.Watch(plug / subfolder);
        for (int n = 0; n < kNames; ++n) {
            std::ofstream(plug / subfolder / NameOf(n)) << subfolder << n;
            FileListEntry entry;
            entry.row = static_cast<int32_t>(entries.size());
            entry.name = NameOf(n);
            entry.subfolder = subfolder;
            entry.md5 = Md5OfBytes("content found nowhere " + std::to_string(entry.row));
            entries.push_back(entry);
        }
    }
    std::vector<std::string> plugFiles;
    ListFilesRecursive(plug.string(), plugFiles);

    SilentWindow window;
    const std::atomic<int> cancel{0};
    counter.Start();
    const auto start = std::chrono::steady_clock::now();
    const int count = CheckLocalFiles(entries, plug.string() + "/", cache.string(), window, plugFiles, cancel);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const size_t hashed = counter.Stop();
    fs::remove_all(plug);

    const size_t matches = entries.size() * (kFolders + 1); // each entry's plug copy and every same-named file
    std::printf("entries: %zu, plug files: %zu, to fetch: %d\n", entries.size(), plugFiles.size(), count);
    std::printf("files hashed per call: %zu (%.2f per plug file; %zu without remembering digests)\n", hashed,
                static_cast<double>(hashed) / static_cast<double>(plugFiles.size()), matches);
    std::printf("time per call: %.0f ms\n", seconds * 1000);
    return 0;
}
