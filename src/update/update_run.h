#pragma once

#include "update/download_window.h"
#include "update/downloader.h"
#include "update/file_list_entry.h"
#include "update/plug_writer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum RunUpdateResult : int {
    kPassDone = 0,
    kPassNoList = 1,        // the file list was not obtained
    kPassCannotReadList = 2,
    kPassCancelled = 3,     // the cancel flag was found set; the pass cleared it
    // any other: the failure of the download step or of UpdatePlugFiles
};

// The pauses that let the dialog show a step before the next one begins.
using StepPause = std::function<void(std::chrono::milliseconds)>;
void SleepStepPause(std::chrono::milliseconds pause);

// What every pass of one product's update shares.
struct UpdateContext {
    DownloadWindow& window;
    std::atomic<int>& cancelFlag; // set by Cancel or the plug's removal; cleared by the pass that stops on it
    FileListEntries& entries;     // the dialog's entry list, filled by the list reader
    const std::vector<std::string>& plugFiles;
    std::string workFolder;
    std::string plugRoot;         // the plug's mount point, ending with "/"
    DownloadSettings download;
    StepPause pause = SleepStepPause;
    PlugSync sync = SyncFileSystemOf; // puts what was written to the plug on its device
};

// One pass: a file list and the download cache of its files.
struct UpdatePass {
    std::string listPath;                // where the list is downloaded to, in the work folder
    std::optional<std::string> listBase; // the list's location; none when it has none
    std::string listName;
    std::string productFolderName;       // "Tarn-Vex", ...; "-Feature/1" appended for additional files
    std::string targetVersion;
};

// "<work folder>/Media/<product folder name>/<target version>".
std::string CacheFolderPath(const std::string& workFolder, const std::string& productFolderName,
                            const std::string& targetVersion);

// One update pass: downloads and reads the file list, compares its files with the plug and the
// cache, downloads what is nowhere at hand, writes every missing or changed file onto the plug,
// deletes the files the list retires and makes sure all of it is on the device before it reports
// "Update complete"; a pass that stops or fails once it has begun to write the plug syncs it too
// before it shows its end. A list without files ends the pass with success before the plug is touched.
// Every end other than success sends one text as a failed pass.
int RunUpdate(const UpdatePass& pass, UpdateContext& context);
