#pragma once

#include "update/file_list_entry.h"

#include "support/recording_window.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

// A listed file missing from the plug, listed with the digest of `content`: what the plug writer
// is handed after the local check.
FileListEntry Entry(int32_t row, const std::string& name, const std::string& subfolder, const std::string& content);

// A plug and a cache folder in a temporary folder that is also the current directory (for the
// trace log), with the entries and the window that the plug writer is given.
class PlugAndCacheTest : public ::testing::Test {
protected:
    PlugAndCacheTest();

    std::string plugRoot() const { return plug_.string() + "/"; }
    std::string TraceLog() const;

    TempDir dir_;
    ScopedCurrentDir cwd_;
    std::filesystem::path plug_ = dir_.path() / "plug";
    std::filesystem::path cache_ = dir_.path() / "cache";
    FileListEntries entries_;
    RecordingWindow window_;
};
