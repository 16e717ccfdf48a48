#pragma once

#include "update/download_window.h"

#include <string>

// A download window that takes every report and shows nothing: benchmarks time the work alone.
class SilentWindow : public DownloadWindow {
public:
    void AppendLog(const std::string&) override {}
    void AddFilesText(const std::string&) override {}
    void SetFileStatus(const FileStatusUpdate&) override {}
    void PassComplete(const std::string&) override {}
    void Finished(int) override {}
    void PassFailed(const std::string&) override {}
    void WritingPlug(const std::string&) override {}
};
