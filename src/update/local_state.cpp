#include "update/local_state.h"

#include "platform/durable_write.h"
#include "platform/folder_below.h"
#include "platform/md5.h"
#include "plug/folder_helpers.h"
#include "plug/trace_log.h"
#include "update/confined_path.h"
#include "update/path_search.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <utility>

namespace {

std::string JoinPath(const std::string& folder, const std::string& part)
{
    if (folder.empty() || folder.back() == '/') return folder + part;
    return folder + '/' + part;
}

template <typename Hash>
int HashInFolder(const std::string& name, const std::string& subfolder, const std::string& folder,
                 std::string& digest, std::string& foundPath, Hash&& hash)
{
    const std::string path = FilePathInFolder(folder, subfolder, name);
    foundPath.clear();
    digest.clear();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return kMd5CannotOpen;
    foundPath = path;
    return hash(path, digest);
}

// Only 32 lowercase hexadecimal digits can equal a digest; anything else matches no file, so
// nothing need be hashed to look for it.
bool CanMatchDigest(const std::string& md5)
{
    return md5.size() == 32 &&
           std::all_of(md5.begin(), md5.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Digests by path for one check, so that a file that several entries' names match is read once.
class DigestMemo {
public:
    int operator()(const std::string& path, std::string& digest)
    {
        auto [it, added] = digests_.try_emplace(path);
        if (added) it->second.first = GetFileMd5(path, it->second.second);
        digest = it->second.second;
        return it->second.first;
    }

private:
    std::unordered_map<std::string, std::pair<int, std::string>> digests_;
};

// The first path that `search` finds for the entry's name whose digest is the listed one.
std::optional<std::string> FindCopyIn(PathSearch& search, const FileListEntry& entry, DigestMemo& hash)
{
    std::string digest;
    return search.FindFirst(entry.name, [&](const std::string& path) {
        return hash(path, digest) == kMd5Done && digest == entry.md5;
    });
}

struct CheckContext {
    const std::string& plugRoot;
    const std::string& cacheFolder;
    PathSearch& plugFiles;
    PathSearch& cacheFiles;
    DigestMemo& hash;
    // Each entry's own place in the cache with its listed digest: where a download may write.
    const std::unordered_map<std::string, std::string>& downloadPlaces;
};

// Whether a download of this pass may overwrite the cache file `path`, whose digest is `md5`.
bool MayBeOverwritten(const std::string& path, const std::string& md5, const CheckContext& check)
{
    const auto place = check.downloadPlaces.find(path);
    return place != check.downloadPlaces.end() && place->second != md5;
}

// Copies the cache file `found` to the entry's own place in the cache, checking its digest on the
// way; false when that cannot be done.
bool TakeIntoOwnPlace(const FileListEntry& entry, const std::string& found, const std::string& ownPlace,
                      const CheckContext& check)
{
    if (!LiesInsideFolder(ownPlace, check.cacheFolder)) return false;
    const std::string relative = PathBelow(ownPlace, check.cacheFolder);
    const auto [folderPart, name] = SplitLastPart(relative);
    const UniqueFd cache = OpenFolder(check.cacheFolder);
    const UniqueFd folder = cache ? MakeFolderBelow(cache.get(), folderPart) : UniqueFd();
    if (!folder) return false;
    RegularFile source(found);
    std::string temporary;
    return WriteTemporaryCopy(source, folder.get(), entry.md5, temporary) == ReplaceResult::Replaced &&
           RenameOver(folder.get(), temporary, std::string(name)) == ReplaceResult::Replaced;
}

// The status of the entry's copy on the plug.
int PlugCopyStatus(const FileListEntry& entry, const CheckContext& check)
{
    // Opening the file is what tells whether it is there: no look at it beforehand.
    std::string digest;
    const int code = check.hash(FilePathInFolder(check.plugRoot, entry.subfolder, entry.name), digest);
    if (code == kMd5CannotOpen) return kFileMissing;
    if (code != kMd5Done) return kFileCannotHash;
    return digest == entry.md5 ? kFileLatest : kFileDiffers;
}

// Looks for a copy with the listed digest elsewhere on the plug, at the file's own place in the
// cache, or elsewhere in the cache, in that order, and records the first one found.
void FindCopy(FileListEntry& entry, const CheckContext& check)
{
    if (!CanMatchDigest(entry.md5)) return;
    if (std::optional<std::string> onPlug = FindCopyIn(check.plugFiles, entry, check.hash)) {
        entry.foundElsewhere = true;
        entry.sourcePath = std::move(*onPlug);
        return;
    }
    std::string digest;
    std::string cachePath;
    if (HashInFolder(entry.name, entry.subfolder, check.cacheFolder, digest, cachePath, check.hash) == kMd5Done &&
        digest == entry.md5) {
        entry.cachedCopy = true;
        entry.sourcePath = std::move(cachePath);
        return;
    }
    if (std::optional<std::string> inCache = FindCopyIn(check.cacheFiles, entry, check.hash)) {
        // The copy lies where another entry's download will write: it is taken to this entry's own
        // place before anything overwrites it, so that the list can still be written whole.
        const std::string ownPlace = FilePathInFolder(check.cacheFolder, entry.subfolder, entry.name);
        if (MayBeOverwritten(*inCache, entry.md5, check) && TakeIntoOwnPlace(entry, *inCache, ownPlace, check)) {
            entry.cachedCopy = true;
            entry.sourcePath = ownPlace;
            return;
        }
        entry.foundElsewhere = true;
        entry.sourcePath = std::move(*inCache);
    }
}

} // namespace

std::string FilePathInFolder(const std::string& folder, const std::string& subfolder, const std::string& name)
{
    // A "\" in the name, as in the subfolder, stands between folders: the maker's tools write
    // nested paths so, and a FAT plug cannot hold the character in a name.
    std::string relative = subfolder.empty() ? name : subfolder + '/' + name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return JoinPath(folder, relative);
}

int GetFileMd5InFolder(const std::string& name, const std::string& subfolder, const std::string& folder,
                       std::string& digest, std::string& foundPath)
{
    return HashInFolder(name, subfolder, folder, digest, foundPath, GetFileMd5);
}

int CheckLocalFiles(FileListEntries& entries, const std::string& plugRoot, const std::string& cacheFolder,
                    DownloadWindow& window, const std::vector<std::string>& plugFiles,
                    const std::atomic<int>& cancelFlag)
{
    std::vector<std::string> cacheListing;
    ListFilesRecursive(cacheFolder, cacheListing);
    PathSearch plugSearch(plugFiles, plugRoot);
    PathSearch cacheSearch(cacheListing, cacheFolder);
    DigestMemo hash;
    std::unordered_map<std::string, std::string> downloadPlaces;
    for (const FileListEntry& entry : entries) {
        downloadPlaces.emplace(FilePathInFolder(cacheFolder, entry.subfolder, entry.name), entry.md5);
    }
    const CheckContext check{plugRoot, cacheFolder, plugSearch, cacheSearch, hash, downloadPlaces};

    int count = 0;
    for (FileListEntry& entry : entries) {
        if (cancelFlag.load() != 0) {
            LogError("USb removed flag");
            return kCancelledResult;
        }
        const int status = PlugCopyStatus(entry, check);
        if (status != kFileLatest) {
            ++count;
            FindCopy(entry, check);
            if (entry.cachedCopy) --count;
        }
        entry.status = status;
        window.SetFileStatus(FileStatusUpdate{entry.row, status, 0, entry.cachedCopy});
    }
    return count;
}
