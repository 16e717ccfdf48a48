#include "update/retired_files.h"

#include "platform/file_identity.h"
#include "platform/folder_below.h"
#include "plug/trace_log.h"
#include "update/confined_path.h"
#include "update/local_state.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

namespace fs = std::filesystem;

namespace {

// The files on the plug that the list names, as the file system knows them.
std::map<FileKey, const FileListEntry*> ListedFilesOnPlug(const FileListEntries& listed, int root,
                                                          const std::string& plugRoot)
{
    std::map<FileKey, const FileListEntry*> files;
    for (const FileListEntry& entry : listed) {
        if (const std::optional<FileMark> file = FileBelow(root, PathOnPlug(entry, plugRoot))) {
            files.emplace(file->key, &entry);
        }
    }
    return files;
}

// The entry's path as the list writes it.
std::string ListedPath(const FileListEntry& entry)
{
    return entry.subfolder.empty() ? entry.name : entry.subfolder + "\\" + entry.name;
}

} // namespace

void DeleteRetiredFiles(const std::vector<std::string>& retiredFiles, const std::string& plugRoot,
                        const FileListEntries& listed)
{
    if (retiredFiles.empty()) return;
    const UniqueFd root = OpenFolder(plugRoot);
    if (!root) return;
    const std::map<FileKey, const FileListEntry*> listedFiles = ListedFilesOnPlug(listed, root.get(), plugRoot);
    for (const std::string& retired : retiredFiles) {
        std::string relative = retired;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        // An absolute path stands for itself, which a file list cannot know to lie on the plug.
        const fs::path path = (fs::path(plugRoot) / relative).lexically_normal();
        if (fs::path(relative).is_absolute() || !LiesInsideFolder(path.string(), plugRoot)) {
            LogError("Skipped a retired file outside the plug - " + relative);
            continue;
        }
        const std::string below = PathBelow(path.string(), plugRoot);
        const std::optional<FileMark> file = FileBelow(root.get(), below);
        if (!file) continue; // missing, or no file: passed over
        if (const auto kept = listedFiles.find(file->key); kept != listedFiles.end()) {
            LogError("Kept a retired file that is a listed file - " + retired + " and " + ListedPath(*kept->second));
            continue;
        }
        // A file that cannot go is passed over.
        RemoveFileBelow(root.get(), below);
    }
}
