#include "update/plug_writer.h"

#include "platform/durable_write.h"
#include "platform/folder_below.h"
#include "plug/trace_log.h"
#include "update/confined_path.h"
#include "update/downloader.h"
#include "update/local_state.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The copy to write: the one that the local check found, else the file's own place in the cache.
std::string SourceOf(const FileListEntry& entry, const std::string& cacheFolder)
{
    if (entry.foundElsewhere || entry.cachedCopy) return entry.sourcePath;
    return FilePathInFolder(cacheFolder, entry.subfolder, entry.name);
}

// A copy found elsewhere may lie on the plug itself; every other source lies in the cache.
bool SourceAllowed(const FileListEntry& entry, const std::string& source, const std::string& cacheFolder,
                   const std::string& plugRoot)
{
    return LiesInsideFolder(source, cacheFolder) || (entry.foundElsewhere && LiesInsideFolder(source, plugRoot));
}

void ReportStatus(FileListEntry& entry, int status, DownloadWindow& window)
{
    entry.status = status;
    window.SetFileStatus(FileStatusUpdate{entry.row, status, 0, false});
}

int WriteEntry(FileListEntry& entry, const std::string& cacheFolder, const std::string& plugRoot,
               DownloadWindow& window)
{
    const std::string source = SourceOf(entry, cacheFolder);
    const fs::path destination = fs::path(FilePathInFolder(plugRoot, entry.subfolder, entry.name)).lexically_normal();
    if (!LiesInsideFolder(destination.string(), plugRoot) ||
        !SourceAllowed(entry, source, cacheFolder, plugRoot)) {
        LogError("Skipped a file whose path leaves the plug or the cache - " + entry.name);
        return kPlugWritten;
    }

    window.AppendLog("Updating file " + entry.name);
    ReportStatus(entry, kFileUpdating, window);

    const std::string folder = destination.parent_path().string();
    std::error_code ec;
    if (!fs::is_directory(folder, ec) && !CreateFolderPath(folder)) {
        LogError("failed to create destination folder");
        return kPlugNoFolder;
    }
    switch (ReplaceWithCopy(source, destination.string())) {
    case ReplaceResult::Replaced: break;
    case ReplaceResult::CannotReplace: LogError("Failed to delete file"); return kPlugCannotReplace;
    case ReplaceResult::CopyFailed: LogError("Failed to copy file"); return kPlugCopyFailed;
    }
    ReportStatus(entry, kFileUpdated, window);
    return kPlugWritten;
}

} // namespace

int UpdatePlugFiles(FileListEntries& entries, const std::string& cacheFolder, const std::string& plugRoot,
                    DownloadWindow& window)
{
    for (FileListEntry& entry : entries) {
        if (entry.status == kFileLatest) continue;
        if (const int result = WriteEntry(entry, cacheFolder, plugRoot, window); result != kPlugWritten) {
            return result;
        }
    }
    return kPlugWritten;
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
        RemoveFileBelow(root.get(), path.lexically_relative(plugRoot).native());
    }
}
