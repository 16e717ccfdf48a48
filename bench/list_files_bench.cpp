// ListFilesRecursive over 100,000 files in 2,000 folders against `find -type f` on the same
// tree, measured in the same run (best of five each, the tree in the page cache). Prints both
// times and their ratio (find's time over ours).
//
//   bench_list_files [folder for the test tree, default: the temporary folder]

#include "plug/folder_helpers.h"

#include "best_time.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kTopFolders = 40;
constexpr int kFoldersEach = 49; // 40 + 40 * 49 = 2,000 folders
constexpr int kFiles = 100000;
constexpr int kRounds = 5;

void MakeTree(const fs::path& root)
{
    std::vector<fs::path> folders;
    for (int top = 0; top < kTopFolders; ++top) {
        const fs::path topFolder = root / ("top" + std::to_string(top));
        folders.push_back(topFolder);
        for (int sub = 0; sub < kFoldersEach; ++sub) folders.push_back(topFolder / ("sub" + std::to_string(sub)));
    }
    for (const fs::path& folder : folders) fs::create_directories(folder);
    for (int i = 0; i < kFiles; ++i) {
        std::ofstream(folders[static_cast<size_t>(i) % folders.size()] / ("file" + std::to_string(i) + ".bin"));
    }
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const fs::path root = base / "kestrovane-list-bench";
    fs::remove_all(root);
    MakeTree(root);
    const std::string find = "find '" + root.string() + "' -type f > /dev/null";
    if (std::system(find.c_str()) != 0) { // also brings the tree into the cache
        std::fprintf(stderr, "find failed\n");
        return 1;
    }

    size_t listed = 0;
    const double ours = BestSeconds(kRounds, [&] {
        std::vector<std::string> files;
        ListFilesRecursive(root.string(), files);
        listed = files.size();
    });
    const double theirs = BestSeconds(kRounds, [&] {
        if (std::system(find.c_str()) != 0) std::abort();
    });
    fs::remove_all(root);

    std::printf("ListFilesRecursive: %zu files in %.1f ms\nfind -type f:       %.1f ms\nratio:              %.2f (at "
                "least 1.0 wanted, 1.5 aimed for)\n",
                listed, ours * 1000, theirs * 1000, theirs / ours);
    return listed == kFiles ? 0 : 1;
}
