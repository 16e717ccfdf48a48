#include "plug/folder_helpers.h"

#include "platform/folder_below.h"

#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <new>

std::vector<std::string> g_plugFileList;

namespace {

// Deletes everything in `folder`, depth first. What cannot be deleted stays, with the folders
// above it. Links are deleted themselves, never followed.
void EmptyTree(int folder)
{
    ForEachEntry(folder, [folder](const std::string& name, EntryKind kind) {
        if (kind == EntryKind::Folder) {
            if (const UniqueFd below = OpenSubfolder(folder, name)) EmptyTree(below.get());
            ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(folder, name.c_str(), 0);
        }
    });
}

int CleanTree(int folder, bool keepFiles)
{
    const bool listed = ForEachEntry(folder, [folder, keepFiles](const std::string& name, EntryKind kind) {
        if (name == "System Volume Information") return;
        if (kind != EntryKind::Folder) {
            if (!keepFiles) ::unlinkat(folder, name.c_str(), 0);
            return;
        }
        if (const UniqueFd below = OpenSubfolder(folder, name)) CleanTree(below.get(), keepFiles);
        // Goes only when it is empty now.
        ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    });
    return listed ? kCleanFolderDone : kCleanFolderCannotList;
}

} // namespace

void ListFilesRecursive(const std::string& folder, std::vector<std::string>& files)
{
    std::string root = folder;
    if (root.empty() || root.back() != '/') root += '/';
    const UniqueFd rootFd = OpenFolder(root);
    if (!rootFd) return;

    std::deque<std::string> queue; // folders still to list, relative to the root, each ending with "/"
    const auto list = [&](int fd, const std::string& relative) {
        // The folder's own part of every path is made once; each file then costs one allocation.
        const std::string folderPath = root + relative;
        ForEachEntry(fd, [&](const std::string& name, EntryKind kind) {
            if (relative.empty() && name == "FileList.txt") return;
            if (kind == EntryKind::Folder) {
                queue.push_back(relative + name + '/');
            } else if (kind == EntryKind::File) {
                std::string& path = files.emplace_back();
                path.reserve(folderPath.size() + name.size());
                path.append(folderPath).append(name);
            }
        });
    };
    list(rootFd.get(), std::string());
    while (!queue.empty()) {
        const std::string relative = std::move(queue.front());
        queue.pop_front();
        // Reached anew from the root, so that a folder turned into a link since it was seen is
        // not entered.
        if (const UniqueFd fd = OpenFolderBelow(rootFd.get(), relative)) list(fd.get(), relative);
    }
}

void DeleteFolderTree(const std::string& folder)
{
    if (const UniqueFd fd = OpenFolder(folder)) EmptyTree(fd.get());
    ::rmdir(folder.c_str()); // only succeeds when everything below went
}

int CleanFolder(const std::string& folder, bool keepFiles)
{
    try {
        const UniqueFd fd = OpenFolder(folder);
        if (!fd) return kCleanFolderCannotList;
        return CleanTree(fd.get(), keepFiles);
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
    const UniqueFd root = OpenFolder(plugRoot);
    if (!root) return;
    for (const std::string& name : names) {
        const auto [parentPart, leaf] = SplitLastPart(name);
        const UniqueFd parent = OpenFolderBelow(root.get(), parentPart);
        if (!parent) continue;
        const std::string leafName(leaf);
        // A plain file or a link that bears one of these names stays, as does all behind a link.
        const UniqueFd legacy = OpenSubfolder(parent.get(), leafName);
        if (!legacy) continue;
        CleanTree(legacy.get(), false);
        EmptyTree(legacy.get());
        ::unlinkat(parent.get(), leafName.c_str(), AT_REMOVEDIR);
    }
}
