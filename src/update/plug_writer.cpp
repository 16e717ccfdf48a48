#include "update/plug_writer.h"

#include "platform/durable_write.h"
#include "platform/folder_below.h"
#include "plug/trace_log.h"
#include "update/confined_path.h"
#include "update/local_state.h"

#include <algorithm>
#include <filesystem>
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

bool OnPlug(const FileListEntry& entry, const std::string& source, const std::string& plugRoot)
{
    return entry.foundElsewhere && LiesInsideFolder(source, plugRoot);
}

// A copy found elsewhere may lie on the plug itself; every other source lies in the cache.
bool SourceAllowed(const FileListEntry& entry, const std::string& source, const std::string& cacheFolder,
                   const std::string& plugRoot)
{
    return LiesInsideFolder(source, cacheFolder) || OnPlug(entry, source, plugRoot);
}

void ReportStatus(FileListEntry& entry, int status, DownloadWindow& window)
{
    entry.status = status;
    window.SetFileStatus(FileStatusUpdate{entry.row, status, 0, false});
}

// `path` below `root`, with "/" between its parts.
std::string RelativeTo(const std::string& path, const std::string& root)
{
    return fs::path(path).lexically_normal().lexically_relative(fs::path(root).lexically_normal()).native();
}

// A copy written under a temporary name, waiting for the sync that lets it replace its file.
struct PendingCopy {
    FileListEntry* entry;
    std::string folder; // below the plug root
    std::string temporary;
    std::string name;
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
        for (FileListEntry* entry : WritingOrder(entries)) {
            if (const int result = WriteEntry(*entry); result != kPlugWritten) {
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
    std::vector<FileListEntry*> WritingOrder(FileListEntries& entries) const
    {
        std::vector<FileListEntry*> order;
        for (FileListEntry& entry : entries) {
            if (entry.status != kFileLatest) order.push_back(&entry);
        }
        std::stable_partition(order.begin(), order.end(), [this](const FileListEntry* entry) {
            return OnPlug(*entry, SourceOf(*entry, cacheFolder_), plugRoot_);
        });
        return order;
    }

    int WriteEntry(FileListEntry& entry)
    {
        const std::string source = SourceOf(entry, cacheFolder_);
        const std::string destination = FilePathInFolder(plugRoot_, entry.subfolder, entry.name);
        if (!LiesInsideFolder(destination, plugRoot_) || !SourceAllowed(entry, source, cacheFolder_, plugRoot_)) {
            LogError("Skipped a file whose path leaves the plug or the cache - " + entry.name);
            return kPlugWritten;
        }

        window_.AppendLog("Updating file " + entry.name);
        ReportStatus(entry, kFileUpdating, window_);

        const std::string relative = RelativeTo(destination, plugRoot_);
        const auto [folderPart, namePart] = SplitLastPart(relative);
        const std::string folderPath(folderPart);
        const std::string name(namePart);
        const UniqueFd folder = root_ ? MakeFolderBelow(root_.get(), folderPath) : UniqueFd();
        if (!folder) {
            LogError("failed to create destination folder");
            return kPlugNoFolder;
        }
        // What a stopped write left here goes before anything new is written beside it.
        if (cleaned_.insert(folderPath).second) RemoveTemporaryCopies(folder.get());
        if (KindOfEntry(folder.get(), name) == EntryKind::Folder) {
            LogError("Failed to delete file");
            return kPlugCannotReplace;
        }

        RegularFile input = OpenSource(entry, source);
        std::string temporary;
        ReplaceResult result = WriteTemporaryCopy(input, folder.get(), entry.md5, temporary);
        if (result == ReplaceResult::NoSpace && !pending_.empty()) {
            // Replacing the files written so far frees the room their old versions took.
            if (const int committed = Commit(); committed != kPlugWritten) return committed;
            result = input.Rewind() ? WriteTemporaryCopy(input, folder.get(), entry.md5, temporary)
                                    : ReplaceResult::CopyFailed;
        }
        if (result == ReplaceResult::NoSpace) {
            // The new file fits only where the old one is: the old one goes first, as a plain copy
            // would have it; the cache keeps the new one for another run should this fail too.
            LogError("No room for a temporary copy, replacing in place - " + entry.name);
            result = input.Rewind() ? ReplaceInPlace(input, folder.get(), name, entry.md5) : ReplaceResult::CopyFailed;
            if (result == ReplaceResult::Replaced) {
                ReportStatus(entry, kFileUpdated, window_);
                return kPlugWritten;
            }
        }
        if (result == ReplaceResult::CannotReplace) {
            LogError("Failed to delete file");
            return kPlugCannotReplace;
        }
        if (result != ReplaceResult::Replaced) {
            LogError("Failed to copy file");
            return kPlugCopyFailed;
        }
        pending_.push_back(PendingCopy{&entry, folderPath, std::move(temporary), name});
        return kPlugWritten;
    }

    // A copy found on the plug is opened from the plug's root, following no link on the way.
    RegularFile OpenSource(const FileListEntry& entry, const std::string& source) const
    {
        if (!OnPlug(entry, source, plugRoot_)) return RegularFile(source);
        const std::string relative = RelativeTo(source, plugRoot_);
        const auto [folderPart, name] = SplitLastPart(relative);
        const UniqueFd folder = OpenFolderBelow(root_.get(), folderPart);
        return folder ? RegularFile(folder.get(), std::string(name)) : RegularFile(-1, std::string());
    }

    // Syncs the plug, then puts every pending copy in place of its file.
    int Commit()
    {
        std::vector<PendingCopy> pending = std::exchange(pending_, {});
        if (pending.empty()) return kPlugWritten;
        if (!sync_(plugRoot_)) {
            // A copy that may not be whole on the device must not replace anything.
            LogError("Failed to flush the plug");
            Discard(pending, 0);
            return kPlugCopyFailed;
        }
        for (size_t i = 0; i < pending.size(); ++i) {
            const PendingCopy& copy = pending[i];
            const UniqueFd folder = OpenFolderBelow(root_.get(), copy.folder);
            const ReplaceResult result =
                folder ? RenameOver(folder.get(), copy.temporary, copy.name) : ReplaceResult::CopyFailed;
            if (result != ReplaceResult::Replaced) {
                LogError(result == ReplaceResult::CannotReplace ? "Failed to delete file" : "Failed to copy file");
                Discard(pending, i + 1);
                return result == ReplaceResult::CannotReplace ? kPlugCannotReplace : kPlugCopyFailed;
            }
            ReportStatus(*copy.entry, kFileUpdated, window_);
        }
        return kPlugWritten;
    }

    void Discard(const std::vector<PendingCopy>& pending, size_t from) const
    {
        for (size_t i = from; i < pending.size(); ++i) {
            if (const UniqueFd folder = OpenFolderBelow(root_.get(), pending[i].folder)) {
                RemoveFileBelow(folder.get(), pending[i].temporary);
            }
        }
    }

    const std::string& cacheFolder_;
    const std::string& plugRoot_;
    DownloadWindow& window_;
    const PlugSync& sync_;
    UniqueFd root_;
    std::vector<PendingCopy> pending_;
    std::set<std::string> cleaned_; // folders already rid of left-over temporary files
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
        RemoveFileBelow(root.get(), RelativeTo(path.string(), plugRoot));
    }
}
