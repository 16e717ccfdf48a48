#include "update/local_state.h"

#include "platform/durable_write.h"
#include "platform/folder_below.h"
#include "platform/md5.h"
#include "platform/regular_file.h"
#include "plug/folder_helpers.h"
#include "plug/trace_log.h"
#include "update/confined_path.h"
#include "update/path_search.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

namespace {

namespace fs = std::filesystem;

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

// `path` relative to `root` when it lies below it as text; nothing otherwise.
std::optional<std::string> RelativeBelow(const std::string& path, const std::string& root)
{
    const fs::path relative = fs::path(path).lexically_normal().lexically_relative(fs::path(root).lexically_normal());
    if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
    return relative.string();
}

// Digests by path for one check, so that a file that several entries' names match is read once.
// A file on the plug is opened from the plug's root without following any link, as it is written.
class DigestMemo {
public:
    explicit DigestMemo(const std::string& plugRoot) : plugRoot_(plugRoot), root_(OpenFolder(plugRoot)) {}

    int operator()(const std::string& path, std::string& digest)
    {
        auto [it, added] = digests_.try_emplace(path);
        if (added) it->second.first = Hash(path, it->second.second);
        digest = it->second.second;
        return it->second.first;
    }
    // The file at `path` has been written over.
    void Forget(const std::string& path) { digests_.erase(path); }

private:
    int Hash(const std::string& path, std::string& digest) const
    {
        if (const std::optional<std::string> relative = RelativeBelow(path, plugRoot_)) {
            return GetOpenFileMd5(RegularFile(RegularFile::Below{}, root_.get(), *relative), digest);
        }
        return GetFileMd5(path, digest);
    }

    const std::string& plugRoot_;
    const UniqueFd root_;
    std::unordered_map<std::string, std::pair<int, std::string>> digests_;
};

// The first path that `search` finds for the entry's name whose digest is the listed one.
std::optional<std::string> FindCopyIn(PathSearch& search, const FileListEntry& entry, DigestMemo& hash)
{
    std::string digest;
    return search.FindFirst(entry.name, [&](const std::string& path) {
        return hash(path, digest) == kMd5Done && SameDigest(digest, entry.md5);
    });
}

struct CheckContext {
    const std::string& plugRoot;
    const std::string& cacheFolder;
    PathSearch& plugFiles;
    PathSearch& cacheFiles;
    DigestMemo& hash;
};

// Copies the cache file `found` to the entry's own place in the cache, checking its digest on the
// way; false when that cannot be done.
bool TakeIntoOwnPlace(const FileListEntry& entry, const std::string& found, const std::string& ownPlace,
                      const std::string& cacheFolder)
{
    if (!LiesInsideFolder(ownPlace, cacheFolder)) return false;
    const std::string relative = PathBelow(ownPlace, cacheFolder);
    const auto [folderPart, name] = SplitLastPart(relative);
    const UniqueFd cache = OpenFolder(cacheFolder);
    const UniqueFd folder = cache ? MakeFolderBelow(cache.get(), folderPart) : UniqueFd();
    if (!folder) return false;
    RegularFile source(found);
    std::string temporary;
    return WriteTemporaryCopy(source, folder.get(), entry.md5, temporary) == WriteResult::Done &&
           RenameOver(folder.get(), temporary, std::string(name)) == WriteResult::Done;
}

// The status of the entry's copy on the plug.
int PlugCopyStatus(const FileListEntry& entry, const CheckContext& check)
{
    // Opening the file is what tells whether it is there: no look at it beforehand.
    // A name that leads off the plug names no copy on it.
    const std::string path = FilePathInFolder(check.plugRoot, entry.subfolder, entry.name);
    if (!RelativeBelow(path, check.plugRoot)) return kFileMissing;
    std::string digest;
    const int code = check.hash(path, digest);
    if (code == kMd5CannotOpen) return kFileMissing;
    if (code != kMd5Done) return kFileCannotHash;
    return SameDigest(digest, entry.md5) ? kFileLatest : kFileDiffers;
}

// Looks for a copy with the listed digest elsewhere on the plug, at the file's own place in the
// cache, or elsewhere in the cache, in that order, and records the first one found.
void FindCopy(FileListEntry& entry, const CheckContext& check)
{
    // Only a digest text can equal a digest: for anything else nothing need be hashed.
    if (!IsDigestText(entry.md5)) return;
    if (std::optional<std::string> onPlug = FindCopyIn(check.plugFiles, entry, check.hash)) {
        entry.foundElsewhere = true;
        entry.sourcePath = std::move(*onPlug);
        return;
    }
    std::string digest;
    std::string cachePath;
    if (HashInFolder(entry.name, entry.subfolder, check.cacheFolder, digest, cachePath, check.hash) == kMd5Done &&
        SameDigest(digest, entry.md5)) {
        entry.cachedCopy = true;
        entry.sourcePath = std::move(cachePath);
        return;
    }
    if (std::optional<std::string> inCache = FindCopyIn(check.cacheFiles, entry, check.hash)) {
        entry.foundElsewhere = true;
        entry.sourcePath = std::move(*inCache);
    }
}

bool WillBeDownloaded(const FileListEntry& entry)
{
    return entry.status != kFileLatest && !entry.cachedCopy && !entry.foundElsewhere;
}

// Copies found in the cache at a place that a download of this pass will overwrite are taken to
// their entries' own places before that, so that the list can still be written whole. A move
// writes over the entry's own place, so a copy that another entry takes from there moves first.
class CacheMoves {
public:
    CacheMoves(FileListEntries& entries, const std::string& cacheFolder, DigestMemo& hash, DownloadWindow& window)
        : entries_(entries), cacheFolder_(cacheFolder), hash_(hash), window_(window)
    {
        for (FileListEntry& entry : entries_) {
            ownPlaces_.emplace(FilePathInFolder(cacheFolder_, entry.subfolder, entry.name), &entry);
        }
    }

    // Returns how many entries now need no download.
    int Run()
    {
        int moved = 0;
        for (FileListEntry& entry : entries_) {
            if (!FoundInCache(entry)) continue;
            const auto owner = ownPlaces_.find(entry.sourcePath);
            if (owner == ownPlaces_.end() || owner->second == &entry || !WillBeDownloaded(*owner->second) ||
                SameDigest(owner->second->md5, entry.md5)) {
                continue;
            }
            moved += Move(entry);
        }
        return moved;
    }

private:
    bool FoundInCache(const FileListEntry& entry) const
    {
        return entry.foundElsewhere && RelativeBelow(entry.sourcePath, cacheFolder_).has_value();
    }

    int Move(FileListEntry& entry)
    {
        if (!moving_.insert(&entry).second) return 0; // a ring of places: left as it is
        const std::string ownPlace = FilePathInFolder(cacheFolder_, entry.subfolder, entry.name);
        int moved = 0;
        for (FileListEntry& other : entries_) {
            if (&other != &entry && FoundInCache(other) && other.sourcePath == ownPlace &&
                !SameDigest(other.md5, entry.md5)) {
                moved += Move(other);
                if (other.sourcePath == ownPlace) return moved; // it could not move: this place stays
            }
        }
        if (!TakeIntoOwnPlace(entry, entry.sourcePath, ownPlace, cacheFolder_)) return moved;
        hash_.Forget(ownPlace);
        entry.foundElsewhere = false;
        entry.cachedCopy = true;
        entry.sourcePath = ownPlace;
        ReportStatus(entry, entry.status, window_);
        return moved + 1;
    }

    FileListEntries& entries_;
    const std::string& cacheFolder_;
    DigestMemo& hash_;
    DownloadWindow& window_;
    std::unordered_map<std::string, FileListEntry*> ownPlaces_;
    std::set<const FileListEntry*> moving_;
};

} // namespace

std::string FilePathInFolder(const std::string& folder, const std::string& subfolder, const std::string& name)
{
    // A "\" in the name, as in the subfolder, stands between folders: the maker's tools write
    // nested paths so, and a FAT plug cannot hold the character in a name.
    std::string relative = subfolder.empty() ? name : subfolder + '/' + name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return JoinPath(folder, relative);
}

std::string PathOnPlug(const FileListEntry& entry, const std::string& plugRoot)
{
    return PathBelow(FilePathInFolder(plugRoot, entry.subfolder, entry.name), plugRoot);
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
    DigestMemo hash(plugRoot);
    const CheckContext check{plugRoot, cacheFolder, plugSearch, cacheSearch, hash};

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
        ReportStatus(entry, status, window);
    }
    // Which downloads will happen is known only now.
    return count - CacheMoves(entries, cacheFolder, hash, window).Run();
}
