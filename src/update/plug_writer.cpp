#include "update/plug_writer.h"

#include "platform/durable_write.h"
#include "platform/folder_below.h"
#include "plug/trace_log.h"
#include "update/confined_path.h"
#include "update/local_state.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

namespace fs = std::filesystem;

namespace {

// The copy to write: the one that the local check found, else the file's own place in the cache.
std::string SourceOf(const FileListEntry& entry, const std::string& cacheFolder)
{
    if (entry.foundElsewhere || entry.cachedCopy) return entry.sourcePath;
    return FilePathInFolder(cacheFolder, entry.subfolder, entry.name);
}

// One entry to write and the copy it is written from.
struct PlannedCopy {
    FileListEntry* entry;
    std::string source;
    bool sourceOnPlug; // a copy found elsewhere on the plug itself; every other source lies in the cache
};

void ReportStatus(FileListEntry& entry, int status, DownloadWindow& window)
{
    entry.status = status;
    window.SetFileStatus(FileStatusUpdate{entry.row, status, 0, false});
}

// Files up to this size are hashed on the pool while further files are copied; larger ones while
// they are copied.
constexpr size_t kHashedLaterBytes = 16 << 20;
constexpr size_t kHashThreads = 4;
constexpr size_t kHashWaitingBytes = 64 << 20;

// A copy written under a temporary name, waiting for the sync that lets it replace its file.
struct PendingCopy {
    FileListEntry* entry;
    std::string folder; // below the plug root
    std::string temporary;
    std::string name;
    std::shared_ptr<HashPool::Digest> digest; // still to be compared with the listed one; none when it was
};

// Writes one pass's files. Every copy first goes to a temporary file beside its destination; the
// renames follow one sync of the plug's file system, so that a crash leaves each file old or new
// at the cost of one flush instead of one per file. Since no file is replaced before every copy has
// been read, a copy found on the plug is taken before an earlier entry overwrites it.
class PlugWriter {
public:
    PlugWriter(const std::string& cacheFolder, const std::string& plugRoot, DownloadWindow& window,
               const PlugSync& sync)
        : cacheFolder_(cacheFolder), plugRoot_(plugRoot), window_(window), sync_(sync), root_(OpenFolder(plugRoot))
    {
    }

    int Write(FileListEntries& entries)
    {
        for (const PlannedCopy& planned : WritingOrder(entries)) {
            if (const int result = WriteEntry(planned); result != kPlugWritten) {
                // The copies made before the failure still count, as when each was written at once.
                Commit();
                return result;
            }
        }
        return Commit();
    }

private:
    // Entries whose copy lies on the plug go first, so that they are read before any other file is
    // replaced; otherwise list order.
    std::vector<PlannedCopy> WritingOrder(FileListEntries& entries) const
    {
        std::vector<PlannedCopy> order;
        for (FileListEntry& entry : entries) {
            if (entry.status == kFileLatest) continue;
            std::string source = SourceOf(entry, cacheFolder_);
            const bool onPlug = entry.foundElsewhere && LiesInsideFolder(source, plugRoot_);
            order.push_back(PlannedCopy{&entry, std::move(source), onPlug});
        }
        std::stable_partition(order.begin(), order.end(), [](const PlannedCopy& planned) { return planned.sourceOnPlug; });
        return order;
    }

    int WriteEntry(const PlannedCopy& planned)
    {
        FileListEntry& entry = *planned.entry;
        const std::string& source = planned.source;
        const std::string destination = FilePathInFolder(plugRoot_, entry.subfolder, entry.name);
        if (!LiesInsideFolder(destination, plugRoot_) ||
            !(planned.sourceOnPlug || LiesInsideFolder(source, cacheFolder_))) {
            LogError("Skipped a file whose path leaves the plug or the cache - " + entry.name);
            return kPlugWritten;
        }

        window_.AppendLog("Updating file " + entry.name);
        ReportStatus(entry, kFileUpdating, window_);

        const std::string relative = PathBelow(destination, plugRoot_);
        const auto [folderPart, namePart] = SplitLastPart(relative);
        const std::string folderPath(folderPart);
        const std::string name(namePart);
        const std::shared_ptr<UniqueFd> folderFd = Folder(folderPath);
        const int folder = folderFd ? folderFd->get() : -1;
        if (folder < 0) {
            LogError("failed to create destination folder");
            return kPlugNoFolder;
        }
        // What a stopped write left here goes before anything new is written beside it.
        if (cleaned_.insert(folderPath).second) RemoveTemporaryCopies(folder);
        if (KindOfEntry(folder, name) == EntryKind::Folder) {
            LogError("Failed to delete file");
            return kPlugCannotReplace;
        }

        std::string temporary;
        std::shared_ptr<HashPool::Digest> digest;
        bool inPlace = false;
        const ReplaceResult result = CopyWhereThereIsRoom(planned, folder, name, temporary, digest, inPlace);
        if (result == ReplaceResult::Replaced && inPlace) {
            ReportStatus(entry, kFileUpdated, window_);
            return kPlugWritten;
        }
        if (result == ReplaceResult::CannotReplace) {
            LogError("Failed to delete file");
            return kPlugCannotReplace;
        }
        if (result != ReplaceResult::Replaced) {
            LogError("Failed to copy file");
            return kPlugCopyFailed;
        }
        pending_.push_back(PendingCopy{&entry, folderPath, std::move(temporary), name, std::move(digest)});
        return kPlugWritten;
    }

    // Writes the entry's copy under a temporary name in `folder`. When there is no room for it, the
    // copies written so far replace their files, which frees the room their old versions took, and
    // it is tried again; when there is still no room, the copy is written in place of the old file
    // (`inPlace`), as a plain copy would have it: the cache keeps the new file for another run should
    // that fail too.
    ReplaceResult CopyWhereThereIsRoom(const PlannedCopy& planned, int folder, const std::string& name,
                                       std::string& temporary, std::shared_ptr<HashPool::Digest>& digest, bool& inPlace)
    {
        const std::string& md5 = planned.entry->md5;
        RegularFile input = OpenSource(planned);
        ReplaceResult result = WriteCopy(input, folder, md5, temporary, digest);
        if (result == ReplaceResult::NoSpace && !pending_.empty()) {
            if (Commit() != kPlugWritten) return ReplaceResult::CopyFailed;
            result = input.Rewind() ? WriteCopy(input, folder, md5, temporary, digest) : ReplaceResult::CopyFailed;
        }
        if (result != ReplaceResult::NoSpace) return result;
        LogError("No room for a temporary copy, replacing in place - " + planned.entry->name);
        inPlace = true;
        return input.Rewind() ? ReplaceInPlace(input, folder, name, md5) : ReplaceResult::CopyFailed;
    }

    ReplaceResult WriteCopy(RegularFile& input, int folder, const std::string& md5, std::string& temporary,
                            std::shared_ptr<HashPool::Digest>& digest)
    {
        if (input.size() <= kHashedLaterBytes) {
            return WriteTemporaryCopyHashedLater(input, folder, temporary, hashPool_, digest);
        }
        digest.reset();
        return WriteTemporaryCopy(input, folder, md5, temporary);
    }

    // A copy found on the plug is opened from the plug's root, following no link on the way.
    RegularFile OpenSource(const PlannedCopy& planned)
    {
        if (!planned.sourceOnPlug) return RegularFile(planned.source);
        const std::string relative = PathBelow(planned.source, plugRoot_);
        const auto [folderPart, name] = SplitLastPart(relative);
        const std::shared_ptr<UniqueFd> folder = Folder(std::string(folderPart), false);
        return RegularFile(folder ? folder->get() : -1, std::string(name));
    }

    // Syncs the plug (while the last digests are computed), then puts every pending copy in place of
    // its file, in order, up to the first whose digest is not the listed one.
    int Commit()
    {
        std::vector<PendingCopy> pending = std::exchange(pending_, {});
        if (pending.empty()) return kPlugWritten;
        const bool flushed = sync_(plugRoot_);
        size_t verified = 0;
        for (const PendingCopy& copy : pending) {
            if (copy.digest && copy.digest->Wait() != copy.entry->md5) break;
            ++verified;
        }
        if (!flushed) {
            // A copy that may not be whole on the device must not replace anything.
            LogError("Failed to flush the plug");
            Discard(pending, 0);
            return kPlugCopyFailed;
        }
        for (size_t i = 0; i < pending.size(); ++i) {
            if (i == verified) {
                LogError("Failed to copy file");
                Discard(pending, i);
                return kPlugCopyFailed;
            }
            const PendingCopy& copy = pending[i];
            const std::shared_ptr<UniqueFd> folder = Folder(copy.folder);
            const ReplaceResult result =
                folder ? RenameOver(folder->get(), copy.temporary, copy.name) : ReplaceResult::CopyFailed;
            if (result != ReplaceResult::Replaced) {
                LogError(result == ReplaceResult::CannotReplace ? "Failed to delete file" : "Failed to copy file");
                Discard(pending, i + 1);
                return result == ReplaceResult::CannotReplace ? kPlugCannotReplace : kPlugCopyFailed;
            }
            ReportStatus(*copy.entry, kFileUpdated, window_);
        }
        return kPlugWritten;
    }

    void Discard(const std::vector<PendingCopy>& pending, size_t from)
    {
        for (size_t i = from; i < pending.size(); ++i) {
            if (const std::shared_ptr<UniqueFd> folder = Folder(pending[i].folder)) {
                RemoveFileBelow(folder->get(), pending[i].temporary);
            }
        }
    }

    // The folder `path` below the root, reached (and with `make` made) once and then kept open for
    // a while; nothing when it cannot be had.
    std::shared_ptr<UniqueFd> Folder(const std::string& path, bool make = true)
    {
        if (const auto known = folders_.find(path); known != folders_.end()) return known->second;
        if (!root_) return nullptr;
        auto fd = std::make_shared<UniqueFd>(make ? MakeFolderBelow(root_.get(), path) : OpenFolderBelow(root_.get(), path));
        if (!*fd) return nullptr;
        constexpr size_t kOpenFolders = 256; // well below any limit on open files; a holder keeps its own
        if (folders_.size() >= kOpenFolders) folders_.clear();
        folders_.emplace(path, fd);
        return fd;
    }

    const std::string& cacheFolder_;
    const std::string& plugRoot_;
    DownloadWindow& window_;
    const PlugSync& sync_;
    UniqueFd root_;
    HashPool hashPool_{kHashThreads, kHashWaitingBytes};
    std::vector<PendingCopy> pending_;
    std::set<std::string> cleaned_; // folders already rid of left-over temporary files
    std::map<std::string, std::shared_ptr<UniqueFd>> folders_;
};

} // namespace

int UpdatePlugFiles(FileListEntries& entries, const std::string& cacheFolder, const std::string& plugRoot,
                    DownloadWindow& window, const PlugSync& sync)
{
    return PlugWriter(cacheFolder, plugRoot, window, sync).Write(entries);
}

void DeleteRetiredFiles(const std::vector<std::string>& retiredFiles, const std::string& plugRoot)
{
    const UniqueFd root = OpenFolder(plugRoot);
    if (!root) return;
    for (std::string relative : retiredFiles) {
        std::replace(relative.begin(), relative.end(), '\\', '/');
        // An absolute path stands for itself, which a file list cannot know to lie on the plug.
        const fs::path path = (fs::path(plugRoot) / relative).lexically_normal();
        if (fs::path(relative).is_absolute() || !LiesInsideFolder(path.string(), plugRoot)) {
            LogError("Skipped a retired file outside the plug - " + relative);
            continue;
        }
        // A missing file, or one that cannot go, is passed over.
        RemoveFileBelow(root.get(), PathBelow(path.string(), plugRoot));
    }
}
