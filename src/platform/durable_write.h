#pragma once

#include "platform/hash_pool.h"
#include "platform/regular_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Writing files onto a plug so that a pull, a crash or a full disk leaves every file either old
// or new. A copy is written under a temporary name beside its destination, its bytes hashed in
// the same pass that copies them, and renamed over the destination only once the file system has
// been synced (SyncFileSystem): one sync covers many copies.

enum class WriteResult {
    Done,
    CannotReplace, // a folder, or anything else that a file cannot be renamed over, is in the way
    CopyFailed,    // the source could not be read whole, the copy not written, or its digest differs
    NoSpace,       // the file system has no room for the copy
    TooLarge,      // the file is larger than the file system takes for one file
};

// Whether `name` is one of the temporary names given here: ".kestrovane-", sixteen lowercase
// hexadecimal digits and ".tmp".
bool IsTemporaryName(std::string_view name);

// Copies `source`, from where it stands, into a new file under a temporary name in `folder`, whose
// name goes to `temporary`; MD5 is computed over the bytes as they are copied and must equal `md5`.
// The copy takes the source's permission bits where the file system keeps them. On any failure the
// temporary file is removed again. Nothing is flushed here. The bytes are hashed on a thread of
// their own while the next block is copied.
WriteResult WriteTemporaryCopy(RegularFile& source, int folder, std::string_view md5, std::string& temporary);

// The same, for a copy that may wait for its digest: the bytes read are written and then hashed on
// `pool` while the caller goes on; `digest` is to be waited for, and the copy to stand only when it
// equals the listed digest. The whole file is held in memory meanwhile.
WriteResult WriteTemporaryCopyHashedLater(RegularFile& source, int folder, std::string& temporary, HashPool& pool,
                                            std::shared_ptr<HashPool::Digest>& digest);

// Renames the temporary file `temporary` of `folder` over `name`. On failure the temporary file is
// removed, and the result is CannotReplace when something is still at `name`.
WriteResult RenameOver(int folder, const std::string& temporary, const std::string& name);

// For a file that fits only in place of the old one: deletes `name` in `folder`, copies `source`
// (from where it stands) there, flushes it and checks its digest against `md5`. On failure nothing
// is left at `name`.
WriteResult ReplaceInPlace(RegularFile& source, int folder, const std::string& name, std::string_view md5);

// Deletes the regular files of `folder` that bear a temporary name (left by a write that was
// stopped), other than those that `keep` names; nothing else.
void RemoveTemporaryCopies(int folder, const std::function<bool(const std::string& name)>& keep = {});

// Whether a file of `size` bytes fits in `folder` once the file `name` there is gone: the free room
// and what the old file takes hold it. False when the file system does not tell its free room
// (some user-space drivers report no sizes at all).
bool HasRoomInPlaceOf(int folder, const std::string& name, uint64_t size);

// The largest file the file system of `folder` holds, where it is known to have a bound below the
// sizes met here: FAT's 4 GiB - 1 bytes.
std::optional<uint64_t> LargestFile(int folder);

// Writes everything that is cached for the file system holding the folder `path` to its device;
// false when that reports an error (a device pulled, say) or the folder cannot be opened.
bool SyncFileSystemOf(const std::string& path);
