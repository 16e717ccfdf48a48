#include "plug/folder_helpers.h"

#include <deque>
#include <filesystem>
#include <new>
#include <system_error>

namespace fs = std::filesystem;

std::vector<std::string> g_plugFileList;

namespace {

enum class EntryKind { Folder, File, Other };

// The kind of an entry without following links: a link is Other, so that nothing behind it
// is entered, listed or deleted through it. The type that the folder listing already gave is
// used, so that most entries cost no call of their own.
EntryKind KindOf(const fs::directory_entry& entry)
{
    std::error_code ec;
    if (entry.is_symlink(ec) || ec) return EntryKind::Other;
    if (entry.is_directory(ec)) return EntryKind::Folder;
    if (!ec && entry.is_regular_file(ec)) return EntryKind::File;
    return EntryKind::Other;
}

bool IsRealFolder(const fs::path& path)
{
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

bool IsEmptyFolder(const fs::path& path)
{
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    return !ec && it == fs::directory_iterator();
}

// Calls `visit` for each entry of `folder` in file-system order; false when it cannot be listed.
template <typename Visit>
bool ForEachEntry(const fs::path& folder, Visit visit)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        visit(*it);
    }
    return true;
}

} // namespace

void ListFilesRecursive(const std::string& folder, std::vector<std::string>& files)
{
    std::string root = folder;
    if (root.empty() || root.back() != '/') root += '/';

    // Paths are taken as the listing gives them (the folder, "/", the name), which saves
    // building each one anew on a plug of many files.
    std::deque<std::string> queue; // folders still to list, as full paths
    const auto list = [&](const std::string& current, bool top) {
        ForEachEntry(current, [&](const fs::directory_entry& entry) {
            const std::string& path = entry.path().native();
            if (top && entry.path().filename() == "FileList.txt") return;
            switch (KindOf(entry)) {
            case EntryKind::Folder: queue.push_back(path); break;
            case EntryKind::File: files.push_back(path); break;
            case EntryKind::Other: break;
            }
        });
    };
    list(root, true);
    while (!queue.empty()) {
        const std::string current = std::move(queue.front());
        queue.pop_front();
        list(current, false);
    }
}

void DeleteFolderTree(const std::string& folder)
{
    const fs::path root(folder);
    ForEachEntry(root, [](const fs::directory_entry& entry) {
        std::error_code ec;
        if (KindOf(entry) == EntryKind::Folder && !IsEmptyFolder(entry.path())) {
            DeleteFolderTree(entry.path().string());
        } else {
            fs::remove(entry.path(), ec); // a file, a link itself, or an empty folder
        }
    });
    std::error_code ec;
    fs::remove(root, ec); // only succeeds when everything below went
}

int CleanFolder(const std::string& folder, bool keepFiles)
{
    try {
        const bool listed = ForEachEntry(folder, [keepFiles](const fs::directory_entry& entry) {
            if (entry.path().filename() == "System Volume Information") return;
            std::error_code ec;
            if (KindOf(entry) != EntryKind::Folder) {
                if (!keepFiles) fs::remove(entry.path(), ec);
                return;
            }
            if (!IsEmptyFolder(entry.path())) {
                CleanFolder(entry.path().string(), keepFiles);
            }
            if (IsEmptyFolder(entry.path())) {
                fs::remove(entry.path(), ec);
            }
        });
        return listed ? kCleanFolderDone : kCleanFolderCannotList;
    } catch (const std::bad_alloc&) {
        return kCleanFolderOutOfMemory;
    }
}

void RemoveLegacyFolders(const std::string& plugRoot, int productType, int featureValue)
{
    std::vector<std::string> names = {"MyApplications", "x86", "x64"};
    if (productType != 512) {
        names.push_back("XQJ");
    } else if ((featureValue & 1) == 0) {
        names.push_back("XQJ/UEFI");
    }
    for (const std::string& name : names) {
        const std::string path = plugRoot + name;
        // A plain file or a link that bears one of these names stays.
        if (!IsRealFolder(path)) continue;
        CleanFolder(path, false);
        DeleteFolderTree(path);
    }
}
