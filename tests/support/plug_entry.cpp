/*
 * Helpers for plug-writer tests. Entry describes a listed file as missing, with the MD5 of its
 * expected content, and the fixture makes the plug and cache folders inside a temporary folder
 * that is also the current directory.
 */
#include "support/plug_entry.h"

#include "platform/md5.h"
#include "update/download_window.h"

FileListEntry Entry(int32_t row, const std::string& name, const std::string& subfolder, const std::string& content)
{
    FileListEntry entry;
    entry.row = row;
    entry.name = name;
    entry.subfolder = subfolder;
    entry.md5 = Md5OfBytes(content);
    entry.status = kFileMissing;
    return entry;
}

// Members initialise in declaration order, so `cwd_` switches into the temporary folder before
// `plug_` and `cache_` are created.
PlugAndCacheTest::PlugAndCacheTest() : cwd_(dir_.path())
{
    std::filesystem::create_directories(plug_);
    std::filesystem::create_directories(cache_);
}

std::string PlugAndCacheTest::TraceLog() const
{
    // The log is read from the temporary folder, which is the current directory while the test
    // runs.
    return ReadFile(dir_.path() / "err.log");
}
