#include "update/plug_writer.h"

#include "platform/ascii_text.h"
#include "platform/durable_write.h"
#include "platform/file_identity.h"
#include "platform/folder_below.h"
#include "platform/md5.h"
#include "plug/trace_log.h"
#include "update/confined_path.h"
#include "update/local_state.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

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

// Files up to this size are hashed on the pool while further files are copied; larger ones while
// they are copied.
constexpr size_t kHashedLaterBytes = 16 << 20;
constexpr size_t kHashThreads = 4;
constexpr size_t kHashWaitingBytes = 64 << 20;
// Well below any limit on open files; a batch ends when it would need more.
constexpr size_t kOpenFolders = 256;

// The folders of one pass below the plug root, each open once and known by what it is.
class PlugFolders {
public:
    explicit PlugFolders(const std::string& plugRoot) : root_(OpenFolder(plugRoot)) {}

    // The folder `path` below the root, reached (and with `make` made) without following a link.
    std::optional<NodeId> Reach(const std::string& path, bool make)
    {
        if (!root_) return std::nullopt;
        UniqueFd fd = make ? MakeFolderBelow(root_.get(), path) : OpenFolderBelow(root_.get(), path);
        const std::optional<NodeId> id = fd ? IdOf(fd.get()) : std::nullopt;
        if (id && !open_.contains(*id)) open_.emplace(*id, std::move(fd));
        return id;
    }
    int Fd(const NodeId& id) const { return open_.at(id).get(); }
    // True only the first time a folder is met in the pass.
    bool FirstMet(const NodeId& id) { return met_.insert(id).second; }
    bool Full() const { return open_.size() >= kOpenFolders; }
    void CloseAll() { open_.clear(); }
    int Root() const { return root_.get(); }

private:
    UniqueFd root_;
    std::map<NodeId, UniqueFd> open_;
    std::set<NodeId> met_;
};

// A copy written under a temporary name, waiting for the sync that lets it replace its file.
struct PendingCopy {
    FileListEntry* entry;
    NodeId folder;
    std::string temporary;
    std::string name;
    std::shared_ptr<HashPool::Digest> digest; // still to be compared with the listed one; none when it was
    int statusBefore;
};

// What became of one entry's copy.
struct CopyOutcome {
    enum Kind { Pending, WrittenInPlace, NoRoom, TooLarge, CannotReplace, Failed } kind;
    std::string temporary;
    std::shared_ptr<HashPool::Digest> digest;
};

// Writes one pass's files. Every copy first goes to a temporary file beside its destination; the
// renames of a batch follow one sync of the plug's file system, so that a crash leaves each file
// old or new at the cost of one flush per batch instead of one per file. Copies found on the plug
// are read before any file they could stand in is replaced.
class PlugWriter {
public:
    PlugWriter(const std::string& cacheFolder, const std::string& plugRoot, DownloadWindow& window,
               const PlugSync& sync, const PlugBatch& batch)
        : cacheFolder_(cacheFolder), plugRoot_(plugRoot), window_(window), sync_(sync), batch_(batch),
          folders_(plugRoot)
    {
    }

    int Write(FileListEntries& entries)
    {
        NoteListedFiles(entries);
        const std::vector<PlannedCopy> order = WritingOrder(entries);
        NotePlugSources(order);
        batchStart_ = batch_.clock();
        for (size_t i = 0; i < order.size(); ++i) {
            const PlannedCopy& planned = order[i];
            if (const std::optional<FileKey> source = planned.sourceOnPlug ? SourceKeyOf(planned) : std::nullopt) {
                plugSources_.erase(*source);
            }
            if (const int result = WriteEntry(planned); result != kPlugWritten) {
                // The copies made before the failure still count, as when each was written at once.
                Commit();
                return result;
            }
            if (BatchIsDue() && !CommitWouldReplaceASource()) {
                if (const int result = Commit(); result != kPlugWritten) return result;
                // Between entries, with nothing pending, no folder descriptor is in use.
                if (folders_.Full()) folders_.CloseAll();
            }
        }
        return Commit();
    }

private:
    // A file that an entry found up to date is that entry's as much as one it writes, so a later
    // entry that lands on it must list the same bytes. No listed name is ever taken for a left-over
    // temporary copy.
    void NoteListedFiles(FileListEntries& entries)
    {
        for (FileListEntry& entry : entries) {
            const std::string relative = PathOnPlug(entry, plugRoot_);
            listedNames_.insert(LowerAscii(SplitLastPart(relative).second));
            if (entry.status != kFileLatest) continue;
            if (const std::optional<FileMark> file = FileBelow(folders_.Root(), relative)) {
                written_[file->key] = Written{&entry, file->size};
            }
        }
    }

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

    std::optional<FileKey> SourceKeyOf(const PlannedCopy& planned) const
    {
        const std::optional<FileMark> file = FileBelow(folders_.Root(), PathBelow(planned.source, plugRoot_));
        return file ? std::optional(file->key) : std::nullopt;
    }

    void NotePlugSources(const std::vector<PlannedCopy>& order)
    {
        for (const PlannedCopy& planned : order) {
            if (!planned.sourceOnPlug) break;
            if (const std::optional<FileKey> key = SourceKeyOf(planned)) plugSources_.insert(*key);
        }
    }

    // A batch's renames could replace a copy found on the plug that is still to be read.
    bool CommitWouldReplaceASource() const
    {
        if (plugSources_.empty()) return false;
        return std::ranges::any_of(pending_, [&](const PendingCopy& copy) {
            const std::optional<FileMark> file = FileAt(folders_.Fd(copy.folder), copy.folder, copy.name);
            return file && plugSources_.contains(file->key);
        });
    }

    bool BatchIsDue() const
    {
        return !pending_.empty() && (batchBytes_ >= batch_.bytes || folders_.Full() ||
                                     batch_.clock() - batchStart_ >= batch_.time);
    }

    // One entry: its paths checked, its folder reached, what lies at its place looked at, its copy
    // written, and the result reported.
    int WriteEntry(const PlannedCopy& planned)
    {
        FileListEntry& entry = *planned.entry;
        const std::string destination = FilePathInFolder(plugRoot_, entry.subfolder, entry.name);
        if (const std::optional<int> refused = CheckPaths(planned, destination)) return *refused;

        window_.AppendLog("Updating file " + entry.name);
        const int statusBefore = entry.status;
        ReportStatus(entry, kFileUpdating, window_);

        const std::string relative = PathBelow(destination, plugRoot_);
        const auto [folderPart, namePart] = SplitLastPart(relative);
        const std::string name(namePart);
        const std::optional<NodeId> folder = ReachFolder(std::string(folderPart));
        if (!folder) return Failed(entry, "failed to create destination folder", kPlugNoFolder);
        if (const std::optional<int> taken = CheckWhatLiesThere(entry, *folder, name)) return *taken;
        return Result(entry, *folder, name, statusBefore, CopyWhereThereIsRoom(planned, *folder, name));
    }

    // Nothing when both paths stay where they belong; else what becomes of the entry.
    std::optional<int> CheckPaths(const PlannedCopy& planned, const std::string& destination)
    {
        std::string why;
        PathPlace place = PlaceOfPath(destination, plugRoot_, &why);
        if (place == PathPlace::Inside && !planned.sourceOnPlug) place = PlaceOfPath(planned.source, cacheFolder_, &why);
        if (place == PathPlace::Inside) return std::nullopt;
        // An entry whose path leads off the plug or the cache is skipped; one whose path cannot be
        // told fails: a listed file is never left out of a pass that ends well.
        if (place == PathPlace::Outside) {
            LogError("Skipped a file whose path leaves the plug or the cache - " + planned.entry->name);
            return kPlugWritten;
        }
        LogError("Cannot check the path of a file (" + why + ") - " + planned.entry->name);
        return kPlugCopyFailed;
    }

    // The destination folder, made where missing. What a stopped write left there goes before
    // anything new is written beside it; the copies of this pass stay, whatever spelling of the
    // folder led here, and so does a file that bears a listed name.
    std::optional<NodeId> ReachFolder(const std::string& path)
    {
        const std::optional<NodeId> folder = folders_.Reach(path, true);
        if (folder && folders_.FirstMet(*folder)) {
            RemoveTemporaryCopies(folders_.Fd(*folder), [&](const std::string& temporary) {
                return ownTemporaries_.contains(temporary) || listedNames_.contains(LowerAscii(temporary));
            });
        }
        return folder;
    }

    // Nothing when the entry may be written over what lies at its place: no folder, and no file
    // that another entry of the pass wrote or found up to date.
    std::optional<int> CheckWhatLiesThere(FileListEntry& entry, const NodeId& folder, const std::string& name)
    {
        const int fd = folders_.Fd(folder);
        struct stat status {};
        if (::fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        if (S_ISDIR(status.st_mode)) return Failed(entry, "Failed to delete file", kPlugCannotReplace);
        const std::optional<FileMark> file = FileAt(fd, folder, name, status);
        return file ? OnAListedFile(entry, *file) : std::nullopt;
    }

    // An entry that lands on the file that another entry of the pass wrote or found up to date (two
    // spellings of one name, where the file system ignores case) stands only when both list the
    // same bytes: then it is up to date, else it fails. Nothing when no other entry holds that
    // file: another file, or one that has since changed size, whatever number it bears.
    std::optional<int> OnAListedFile(FileListEntry& entry, const FileMark& file)
    {
        const auto found = written_.find(file.key);
        if (found == written_.end() || found->second.size != file.size) return std::nullopt;
        const FileListEntry* const earlier = found->second.entry;
        if (SameDigest(earlier->md5, entry.md5)) {
            ReportStatus(entry, kFileUpdated, window_);
            return kPlugWritten;
        }
        LogError("Two listed files are one file on the plug, with different contents - " + earlier->name + " and " +
                 entry.name);
        return kPlugCopyFailed;
    }

    int Result(FileListEntry& entry, const NodeId& folder, const std::string& name, int statusBefore,
               CopyOutcome outcome)
    {
        switch (outcome.kind) {
        case CopyOutcome::Pending:
            ownTemporaries_.insert(outcome.temporary);
            pending_.push_back(PendingCopy{&entry, folder, std::move(outcome.temporary), name, std::move(outcome.digest),
                                           statusBefore});
            return kPlugWritten;
        case CopyOutcome::WrittenInPlace:
            NoteWritten(entry, folder, name);
            ReportStatus(entry, kFileUpdated, window_);
            return kPlugWritten;
        case CopyOutcome::NoRoom:
            return Failed(entry, "No room on the plug for the new file, the old one is kept", kPlugCopyFailed);
        case CopyOutcome::TooLarge:
            return Failed(entry, "File too large for the plug's file system, the old one is kept", kPlugCopyFailed);
        case CopyOutcome::CannotReplace:
            return Failed(entry, "Failed to delete file", kPlugCannotReplace);
        case CopyOutcome::Failed:
            break;
        }
        return Failed(entry, "Failed to copy file", kPlugCopyFailed);
    }

    // Writes the entry's copy under a temporary name. When there is no room for it, the copies
    // written so far replace their files, which frees the room their old versions took, and it is
    // tried again; when there is still no room, the copy is written in place of the old file, but
    // only when the room that frees holds it: otherwise the old file stays and the entry fails.
    CopyOutcome CopyWhereThereIsRoom(const PlannedCopy& planned, const NodeId& folderId, const std::string& name)
    {
        const int folder = folders_.Fd(folderId);
        const std::string& md5 = planned.entry->md5;
        RegularFile input = OpenSource(planned);
        if (const std::optional<uint64_t> largest = LargestFile(folder); largest && input.size() > *largest) {
            return {CopyOutcome::TooLarge, {}, {}};
        }
        CopyOutcome outcome = WriteCopy(input, folder, md5);
        if (outcome.kind == CopyOutcome::NoRoom && !pending_.empty() && !CommitWouldReplaceASource()) {
            if (Commit() != kPlugWritten) return {CopyOutcome::Failed, {}, {}};
            outcome = input.Rewind() ? WriteCopy(input, folder, md5) : CopyOutcome{CopyOutcome::Failed, {}, {}};
        }
        if (outcome.kind != CopyOutcome::NoRoom) return outcome;
        if (!HasRoomInPlaceOf(folder, name, input.size())) return outcome;
        LogError("No room for a temporary copy, replacing in place - " + planned.entry->name);
        if (!input.Rewind()) return {CopyOutcome::Failed, {}, {}};
        switch (ReplaceInPlace(input, folder, name, md5)) {
        case WriteResult::Done: return {CopyOutcome::WrittenInPlace, {}, {}};
        case WriteResult::CannotReplace: return {CopyOutcome::CannotReplace, {}, {}};
        case WriteResult::TooLarge: return {CopyOutcome::TooLarge, {}, {}};
        default: return {CopyOutcome::Failed, {}, {}};
        }
    }

    CopyOutcome WriteCopy(RegularFile& input, int folder, const std::string& md5)
    {
        CopyOutcome outcome{CopyOutcome::Failed, {}, {}};
        WriteResult result;
        if (input.size() <= kHashedLaterBytes) {
            result = WriteTemporaryCopyHashedLater(input, folder, outcome.temporary, hashPool_, outcome.digest);
        } else {
            result = WriteTemporaryCopy(input, folder, md5, outcome.temporary);
        }
        switch (result) {
        case WriteResult::Done:
            outcome.kind = CopyOutcome::Pending;
            batchBytes_ += input.size();
            break;
        case WriteResult::NoSpace: outcome.kind = CopyOutcome::NoRoom; break;
        case WriteResult::TooLarge: outcome.kind = CopyOutcome::TooLarge; break;
        case WriteResult::CannotReplace: outcome.kind = CopyOutcome::CannotReplace; break;
        case WriteResult::CopyFailed: break;
        }
        return outcome;
    }

    // A copy found on the plug is opened from the plug's root, following no link on the way.
    RegularFile OpenSource(const PlannedCopy& planned) const
    {
        if (!planned.sourceOnPlug) return RegularFile(planned.source);
        return RegularFile(RegularFile::Below{}, folders_.Root(), PathBelow(planned.source, plugRoot_));
    }

    // Syncs the plug (while the last digests are computed), then puts every pending copy in place of
    // its file, in order, up to the first that fails: a digest that is not the listed one, or a
    // rename that does not go. The failing row keeps "Updating", so that the dialog shows which file
    // failed; every entry after it was not written and goes back to the status it had.
    int Commit()
    {
        std::vector<PendingCopy> pending = std::exchange(pending_, {});
        batchBytes_ = 0;
        batchStart_ = batch_.clock();
        if (pending.empty()) return kPlugWritten;
        const bool flushed = sync_(plugRoot_);
        const size_t verified = VerifiedCopies(pending);
        if (!flushed) {
            // A copy that may not be whole on the device must not replace anything.
            LogError("Failed to flush the plug - " + pending.front().entry->name);
            return Abandon(pending, 0, kPlugCopyFailed);
        }
        for (size_t i = 0; i < pending.size(); ++i) {
            if (i == verified) {
                LogError("Failed to copy file - " + pending[i].entry->name);
                return Abandon(pending, i, kPlugCopyFailed);
            }
            if (const int result = PutInPlace(pending[i]); result != kPlugWritten) return Abandon(pending, i, result);
        }
        return kPlugWritten;
    }

    // How many copies, from the first, hold their listed digests.
    static size_t VerifiedCopies(const std::vector<PendingCopy>& pending)
    {
        size_t verified = 0;
        for (const PendingCopy& copy : pending) {
            if (copy.digest) {
                const std::optional<std::string> digest = copy.digest->Wait();
                if (!digest || !SameDigest(*digest, copy.entry->md5)) break;
            }
            ++verified;
        }
        return verified;
    }

    int PutInPlace(const PendingCopy& copy)
    {
        const int folder = folders_.Fd(copy.folder);
        // Two copies of one batch may land on one file as well.
        if (const std::optional<FileMark> there = FileAt(folder, copy.folder, copy.name)) {
            if (const std::optional<int> same = OnAListedFile(*copy.entry, *there)) {
                if (*same == kPlugWritten) Forget(copy);
                return *same;
            }
        }
        const WriteResult renamed = RenameOver(folder, copy.temporary, copy.name);
        ownTemporaries_.erase(copy.temporary);
        if (renamed != WriteResult::Done) {
            const bool cannot = renamed == WriteResult::CannotReplace;
            LogError((cannot ? "Failed to delete file - " : "Failed to copy file - ") + copy.entry->name);
            return cannot ? kPlugCannotReplace : kPlugCopyFailed;
        }
        NoteWritten(*copy.entry, copy.folder, copy.name);
        ReportStatus(*copy.entry, kFileUpdated, window_);
        return kPlugWritten;
    }

    // Ends a batch at the copy `failing`: it and every copy after it are removed, and the entries
    // after it show what they showed before.
    int Abandon(const std::vector<PendingCopy>& pending, size_t failing, int result)
    {
        for (size_t i = failing; i < pending.size(); ++i) {
            Forget(pending[i]);
            if (i != failing) ReportStatus(*pending[i].entry, pending[i].statusBefore, window_);
        }
        return result;
    }

    // Removes a copy that will not be put in place.
    void Forget(const PendingCopy& copy)
    {
        RemoveFileBelow(folders_.Fd(copy.folder), copy.temporary);
        ownTemporaries_.erase(copy.temporary);
    }

    void NoteWritten(FileListEntry& entry, const NodeId& folder, const std::string& name)
    {
        if (const std::optional<FileMark> file = FileAt(folders_.Fd(folder), folder, name)) {
            written_[file->key] = Written{&entry, file->size};
        }
    }

    // An entry that fails keeps "Updating", so that the dialog shows which file failed.
    int Failed(const FileListEntry& entry, const std::string& line, int result)
    {
        LogError(line + " - " + entry.name);
        return result;
    }

    const std::string& cacheFolder_;
    const std::string& plugRoot_;
    DownloadWindow& window_;
    const PlugSync& sync_;
    const PlugBatch batch_;
    PlugFolders folders_;
    HashPool hashPool_{kHashThreads, kHashWaitingBytes};
    std::vector<PendingCopy> pending_;
    std::set<std::string> ownTemporaries_; // temporary names of this pass's copies not yet in place
    struct Written {
        const FileListEntry* entry;
        off_t size;
    };
    // The files this pass has written or found up to date, by which entry, and their size.
    std::map<FileKey, Written> written_;
    std::set<FileKey> plugSources_;       // copies found on the plug, still to be read
    std::set<std::string> listedNames_;   // every listed name, in lower case
    uint64_t batchBytes_ = 0;
    std::chrono::steady_clock::time_point batchStart_;
};

} // namespace

int UpdatePlugFiles(FileListEntries& entries, const std::string& cacheFolder, const std::string& plugRoot,
                    DownloadWindow& window, const PlugSync& sync, const PlugBatch& batch)
{
    return PlugWriter(cacheFolder, plugRoot, window, sync, batch).Write(entries);
}
