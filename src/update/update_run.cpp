#include "update/update_run.h"

#include "plug/trace_log.h"
#include "update/confined_path.h"
#include "update/file_list.h"
#include "update/local_state.h"
#include "update/plug_writer.h"
#include "update/retired_files.h"

#include <chrono>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>

namespace {

constexpr std::chrono::milliseconds kStepPause{100};

// Ends a pass that failed. A transfer aborted by the cancel flag fails its download, so the flag
// may be set here too; it is cleared, as after a stop, before the failure enables OK: a Cancel
// pressed after that stays set.
int Fail(UpdateContext& context, std::string_view logLine, const std::string& text, int result)
{
    LogError(logLine);
    context.cancelFlag.store(0);
    context.window.PassFailed(text);
    return result;
}

// Ends a pass that found the cancel flag set.
int Stop(UpdateContext& context, std::string_view logLine)
{
    context.cancelFlag.store(0);
    LogError(logLine);
    context.window.PassFailed("Download cancelled");
    return kPassCancelled;
}

bool Cancelled(const UpdateContext& context)
{
    return context.cancelFlag.load() != 0;
}

// Users pull the plug as soon as a pass shows its end, whatever the end.
bool FlushPlug(UpdateContext& context)
{
    if (context.sync(context.plugRoot)) return true;
    LogError("Failed to flush the plug");
    return false;
}

void LogAndShow(UpdateContext& context, const std::string& text)
{
    LogError(text);
    context.window.AppendLog(text);
}

// Downloads the list to its local path, which a list name from the service must not move out of
// the work folder.
bool DownloadList(const UpdatePass& pass, UpdateContext& context)
{
    if (!pass.listBase) return false;
    if (!LiesInsideFolder(pass.listPath, context.workFolder)) {
        LogError("File list path outside the work folder - " + pass.listPath);
        return false;
    }
    return DownloadFile(*pass.listBase, pass.listName, pass.listPath, &context.window, 0, context.cancelFlag,
                        context.download) == kDownloadDone;
}

// Steps after the list has been read: fetch what is nowhere at hand, then write the plug.
int UpdateFromList(const UpdatePass& pass, UpdateContext& context, const std::vector<std::string>& retiredFiles)
{
    const std::string cacheFolder = CacheFolderPath(context.workFolder, pass.productFolderName, pass.targetVersion);
    // The target version comes from the service: it must not move the cache out of the work folder.
    if (!LiesInsideFolder(cacheFolder, context.workFolder + "/Media")) {
        return Fail(context, "Cache folder outside the work folder - " + cacheFolder, "File download failed",
                    kNewFilesNoFolder);
    }

    LogAndShow(context, "Checking local file status");
    const int count = CheckLocalFiles(context.entries, context.plugRoot, cacheFolder, context.window,
                                      context.plugFiles, context.cancelFlag);
    if (count > 0) {
        if (Cancelled(context)) return Stop(context, "download cancelled");
        context.window.AppendLog("Downloading new files");
        const int downloaded = DownloadNewFiles(context.entries, *pass.listBase, cacheFolder, context.window,
                                                context.cancelFlag, context.download);
        if (Cancelled(context)) return Stop(context, "download cancelled");
        if (downloaded != kNewFilesDone) {
            return Fail(context, "File download failed", "File download failed", downloaded);
        }
        context.window.AppendLog("File download complete");
    } else {
        LogError("no need to download");
        context.window.AppendLog("No need to download");
    }

    LogError("Checking update plug");
    if (context.entries.empty()) return kPassDone;

    LogError("Need to update plug");
    context.window.WritingPlug("Updating USB plug");
    context.pause(kStepPause);
    context.window.AppendLog("Updating USB plug");
    const int written = UpdatePlugFiles(context.entries, cacheFolder, context.plugRoot, context.window, context.sync);
    if (written != kPlugWritten) {
        FlushPlug(context);
        return Fail(context, "Plug update failed", "Plug update failed", written);
    }
    if (Cancelled(context)) {
        FlushPlug(context);
        return Stop(context, "USb removed flag");
    }

    context.pause(kStepPause);
    DeleteRetiredFiles(retiredFiles, context.plugRoot, context.entries);
    if (!FlushPlug(context)) return Fail(context, "Plug update failed", "Plug update failed", kPlugCopyFailed);
    context.window.PassComplete("Update complete");
    context.pause(kStepPause);
    context.window.AppendLog("Update complete");
    return kPassDone;
}

} // namespace

void SleepStepPause(std::chrono::milliseconds pause)
{
    std::this_thread::sleep_for(pause);
}

std::string CacheFolderPath(const std::string& workFolder, const std::string& productFolderName,
                            const std::string& targetVersion)
{
    return workFolder + "/Media/" + productFolderName + "/" + targetVersion;
}

int RunUpdate(const UpdatePass& pass, UpdateContext& context)
{
    LogError("Going to download");
    if (!DownloadList(pass, context)) {
        return Fail(context, "Downloading file list failed", "Downloading file list failed", kPassNoList);
    }
    LogError("file list downloaded");
    if (Cancelled(context)) return Stop(context, "Download cancelled");
    std::error_code ec;
    if (!std::filesystem::exists(pass.listPath, ec)) {
        return Fail(context, "File was not downloaded", "Downloading file list failed", kPassNoList);
    }

    LogAndShow(context, "Parsing file list");
    std::vector<std::string> retiredFiles;
    if (ParseFileList(pass.listPath, context.window, retiredFiles) != kFileListRead) {
        return Fail(context, "Could not parse the file list", "Could not parse file list", kPassCannotReadList);
    }
    if (Cancelled(context)) return Stop(context, "USb removed flag");
    std::filesystem::remove(pass.listPath, ec);

    return UpdateFromList(pass, context, retiredFiles);
}
