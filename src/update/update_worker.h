#pragma once

#include "plug/product_record.h"
#include "update/download_window.h"
#include "update/file_list_entry.h"
#include "update/update_run.h"

#include <atomic>
#include <string>
#include <vector>

// What the download dialog hands its worker. Everything pointed to belongs to the dialog and must
// outlive the worker.
struct DownloadThreadParams {
    const ProductRecord* product = nullptr;             // the dialog's copy of the product to update
    DownloadWindow* window = nullptr;                   // the dialog
    FileListEntries* entries = nullptr;                 // the dialog's entry list, empty at the start
    const std::vector<std::string>* plugFiles = nullptr; // g_plugFileList
    std::atomic<int>* cancelFlag = nullptr;             // g_plugRemoved
};

// How the worker waits and downloads; tests make the pauses instant and trust their own server.
struct UpdateSettings {
    DownloadSettings download;
    StepPause pause = SleepStepPause;
    PlugSync sync = SyncFileSystemOf;
};

// The download dialog's worker, run on its own thread: brings the product to its target version
// on the plug, by its own file list and then, when the product names additional files, by the
// list "FileList.txt" at their location; then removes the folders the product no longer uses and
// the empty ones, and ends the dialog with success (Finished(0), its last call to the window).
// After a failed pass the dialog stays open with the failure in its log. Downloaded lists and the
// download cache live in `workFolder`, which is made when missing. Returns 1 after a success, else
// the failing pass's result.
int UpdateThreadProc(const DownloadThreadParams& params, const std::string& workFolder,
                     const UpdateSettings& settings = {});
