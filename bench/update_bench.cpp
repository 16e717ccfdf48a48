// A whole update of one product of many files, as the download dialog's worker runs it
// (UpdateThreadProc: file list, local check, downloads, plug writing, sync), against the floor
// that the machine's own tools set for the same work: one curl process for every file, md5sum -c,
// cp -r onto the plug and sync -f. Both fetch from the same in-process HTTPS server on loopback,
// start from an empty plug and an empty download cache, and trust the same CA bundle: the
// system's trust store with the test CA appended (as on a user's machine), or with --ca-only the
// test CA alone. Rounds alternate; the best of each counts. Prints both, their ratio (floor time
// over ours) and the goal.
//
// The plug is an ext4 image on a loop device, mounted in this process's own mount namespace,
// where that can be done (as root); else a folder, and the output says so.
//
//   bench_update [--ca-only] [--rounds N] [--files N] [--mib N]

#include "platform/md5.h"
#include "plug/folder_helpers.h"
#include "plug/product_record.h"
#include "update/files_text.h"
#include "update/update_worker.h"

#include "support/download_area.h"
#include "support/https_server.h"

#include "best_time.h"
#include "silent_window.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kSystemTrustStore = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* kLocation = "/area/product";

struct Options {
    bool caOnly = false;
    int rounds = 3;
    int files = 2000;
    size_t mib = 500;
};

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--ca-only") options.caOnly = true;
        else if (arg == "--rounds" && hasValue) options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--files" && hasValue) options.files = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--mib" && hasValue) options.mib = static_cast<size_t>(std::max(1, std::atoi(argv[++i])));
        else {
            std::fprintf(stderr, "usage: bench_update [--ca-only] [--rounds N] [--files N] [--mib N]\n");
            std::exit(2);
        }
    }
    return options;
}

void Run(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

std::string Quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// The product's files: random content in nested folders, as a real product has them. Sizes run
// from a quarter to seven quarters of the mean, in pairs that add up to twice the mean.
std::vector<ListedFile> MakeProductFiles(const Options& options)
{
    std::mt19937_64 random(7);
    const size_t mean = options.mib * 1024 * 1024 / static_cast<size_t>(options.files);
    std::vector<ListedFile> files;
    files.reserve(static_cast<size_t>(options.files));
    size_t pairedSize = 0;
    for (int i = 0; i < options.files; ++i) {
        const size_t size = i % 2 == 0 ? mean / 4 + random() % (mean * 3 / 4) : 2 * mean - pairedSize;
        pairedSize = size;
        ListedFile file{"file" + std::to_string(i) + ".bin",
                        "Group" + std::to_string(i % 40) + "\\Part" + std::to_string(i % 7), std::string(size, '\0')};
        for (size_t at = 0; at + 8 <= size; at += 8) {
            const uint64_t word = random();
            std::copy_n(reinterpret_cast<const char*>(&word), 8, file.content.data() + at);
        }
        files.push_back(std::move(file));
    }
    return files;
}

std::string RelativePath(const ListedFile& file)
{
    std::string folder = file.folder;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    return folder + "/" + file.name;
}

// What the floor's tools take: curl's configuration of every transfer, and md5sum's list.
void WriteFloorInputs(const std::vector<ListedFile>& files, const std::string& baseUrl, const fs::path& cache,
                      const fs::path& curlConfig, const fs::path& sums)
{
    std::ofstream config(curlConfig);
    std::ofstream digests(sums);
    config << "url = \"" << baseUrl << "/FileList.txt\"\noutput = \"" << (cache / "FileList.txt").string() << "\"\n";
    for (const ListedFile& file : files) {
        config << "url = \"" << baseUrl << "/" << RelativePath(file) << "\"\n";
        config << "output = \"" << (cache / RelativePath(file)).string() << "\"\n";
        digests << Md5OfBytes(file.content) << "  " << RelativePath(file) << "\n";
    }
}

void EmptyFolder(const fs::path& folder)
{
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
}

// Where the plug lies: an ext4 image mounted here when this process may mount, else a folder.
std::string MountPlugImage(const fs::path& scratch, const fs::path& mountPoint, size_t mib)
{
    if (::geteuid() != 0) return "a folder (not root: no image can be mounted)";
    const fs::path image = scratch / "plug.img";
    const std::string size = std::to_string(mib * 2 + 256) + "M";
    if (std::system(("truncate -s " + size + " " + Quoted(image) + " && mkfs.ext4 -q -F " + Quoted(image)).c_str()) != 0 ||
        std::system(("mount -o loop " + Quoted(image) + " " + Quoted(mountPoint)).c_str()) != 0) {
        return "a folder (the image could not be mounted)";
    }
    return "an ext4 image on a loop device";
}

// The dialog's part without a dialog: rows become entries, a failure is told, the rest is dropped.
class QuietWindow : public SilentWindow {
public:
    explicit QuietWindow(FileListEntries& entries) : entries_(entries) {}

    void AddFilesText(const std::string& text) override
    {
        for (const FilesLine& line : ParseFilesText(text)) entries_.push_back(MakeFileListEntry(line, rows_++));
    }
    void PassFailed(const std::string& text) override { std::fprintf(stderr, "pass failed: %s\n", text.c_str()); }

private:
    FileListEntries& entries_;
    int32_t rows_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const Options options = ParseOptions(argc, argv);
    // Mounts made here stay here; the kernel allows this only before any thread starts.
    const bool ownMounts = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;

    const fs::path scratch = fs::temp_directory_path() / ("kestrovane-update-bench-" + std::to_string(::getpid()));
    const fs::path plug = scratch / "plug";
    const fs::path work = scratch / "work";
    const fs::path floorCache = scratch / "floor-cache";
    fs::create_directories(plug);
    const std::string plugKind = ownMounts ? MountPlugImage(scratch, plug, options.mib)
                                           : "a folder (no mount namespace of its own)";

    std::printf("Preparing %d files, %zu MiB...\n", options.files, options.mib);
    std::fflush(stdout);
    HttpsServer server;
    std::vector<ListedFile> files = MakeProductFiles(options);
    ServeFileList(server, kLocation, files);
    const std::string baseUrl = server.url() + kLocation;

    // The CA bundle that both trust.
    const fs::path bundle = scratch / "ca-bundle.pem";
    Run((options.caOnly ? std::string("cat ") : std::string("cat ") + kSystemTrustStore + " ") +
        Quoted(server.caBundlePath()) + " > " + Quoted(bundle));
    const fs::path curlConfig = scratch / "curl.conf";
    const fs::path sums = scratch / "md5sums";
    WriteFloorInputs(files, baseUrl, floorCache, curlConfig, sums);
    files.clear();
    files.shrink_to_fit();

    // The floor's steps, each timed, so that the output shows where its time goes.
    const std::vector<std::pair<const char*, std::string>> floorSteps = {
        {"curl -K", "curl -sS --fail --create-dirs --cacert " + Quoted(bundle) + " -K " + Quoted(curlConfig)},
        {"md5sum -c", "cd " + Quoted(floorCache) + " && md5sum --quiet -c " + Quoted(sums)},
        {"cp -r", "cp -r " + Quoted(floorCache / ".") + " " + Quoted(plug)},
        {"sync -f", "sync -f " + Quoted(plug)},
    };
    std::vector<double> bestSteps(floorSteps.size(), 1e300);

    ProductRecord product;
    product.productId = "512";
    product.AllowedVersion = "1.0.0.0";
    product.plugRoot = plug.string() + "/";
    product.FilePath = baseUrl;
    product.FileName = "FileList.txt";

    double ours = 1e300;
    double theirs = 1e300;
    for (int round = 0; round < options.rounds; ++round) {
        EmptyFolder(plug);
        EmptyFolder(floorCache);
        Run("sync -f " + Quoted(plug));
        double floorTime = 0;
        for (size_t step = 0; step < floorSteps.size(); ++step) {
            const double seconds = BestSeconds(1, [&] { Run(floorSteps[step].second); });
            bestSteps[step] = std::min(bestSteps[step], seconds);
            floorTime += seconds;
        }
        theirs = std::min(theirs, floorTime);

        EmptyFolder(plug);
        EmptyFolder(work);
        Run("sync -f " + Quoted(plug));
        FileListEntries entries;
        QuietWindow window(entries);
        std::atomic<int> cancel{0};
        // Fresh settings each round, as each download dialog has: no connection is kept from before.
        UpdateSettings settings;
        settings.download.caBundlePath = bundle.string();
        ours = std::min(ours, BestSeconds(1, [&] {
                            std::vector<std::string> plugFiles;
                            ListFilesRecursive(product.plugRoot, plugFiles);
                            const DownloadThreadParams params{&product, &window, &entries, &plugFiles, &cancel};
                            if (UpdateThreadProc(params, work.string(), settings) != 1) {
                                std::fprintf(stderr, "the update failed\n");
                                std::exit(1);
                            }
                        }));
        Run("cd " + Quoted(plug) + " && md5sum --quiet -c " + Quoted(sums));
    }

    if (plugKind.rfind("an ext4", 0) == 0) ::umount2(plug.c_str(), MNT_DETACH);
    fs::remove_all(scratch);

    std::printf("plug: %s; trust: %s\n", plugKind.c_str(),
                options.caOnly ? "the test CA alone" : "the system's trust store and the test CA");
    std::printf("UpdateThreadProc:                        %.2f s\n", ours);
    std::printf("floor (curl -K, md5sum -c, cp -r, sync): %.2f s (", theirs);
    for (size_t step = 0; step < floorSteps.size(); ++step) {
        std::printf("%s%s %.2f s", step == 0 ? "" : ", ", floorSteps[step].first, bestSteps[step]);
    }
    std::printf(")\n");
    std::printf("ratio (floor / ours):                    %.2f (at least 0.8 wanted)\n",
                theirs / ours);
    return 0;
}
