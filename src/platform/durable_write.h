#pragma once

#include <string>

enum class ReplaceResult {
    Replaced,
    CannotReplace, // a folder, or anything else that a file cannot be renamed over, is in the way
    CopyFailed,    // the source could not be read whole, or the copy could not be written or flushed
};

// Puts a copy of the regular file `source` at `destination`, whose folder must exist. The copy is
// written to a temporary name in that folder, flushed to the device, and renamed over whatever was
// at `destination`, so that a failure at any point leaves the old file (or nothing) there, never a
// part of the new one. The copy takes the source's permission bits where the file system keeps them.
ReplaceResult ReplaceWithCopy(const std::string& source, const std::string& destination);

// Writes everything that is cached for the file system holding `path` to its device; false when
// the folder cannot be opened or the writing reports an error (a device pulled, say).
bool SyncFileSystemOf(const std::string& path);
