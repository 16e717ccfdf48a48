#pragma once

#include "platform/background_md5.h"
#include "platform/unique_fd.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The file that one download writes, over all of its attempts, and optionally its MD5, computed
// from the bytes as they arrive, so that the file need not be read back for it. Writes always go
// to the end, so that cutting the file back makes the next write start it anew.
class ReceivedFile {
public:
    // Creates the file at `path`, or empties it. A file that cannot be made fails every write.
    // `md5`, when given, is the digest to compute it with (started anew here), which the caller
    // keeps from file to file and must not use elsewhere while this file lives.
    ReceivedFile(const std::string& path, ArrivingMd5* md5);

    // Before each attempt: the digest must cover what the file keeps from earlier attempts. Bytes
    // that were not hashed as they arrived (a write that failed part-way, a file cut back) make
    // it hash the kept part anew.
    void PrepareAttempt();
    // False when the bytes could not all be stored.
    bool Write(const char* data, size_t size) noexcept;
    uint64_t Size() const;
    // Empties the file; the next attempt starts it anew.
    void Clear();
    // The MD5 of the whole file as 32 lowercase hexadecimal digits; nothing without a digest, or
    // after a failure of it.
    std::optional<std::string> Digest();

private:
    UniqueFd fd_;
    ArrivingMd5* md5_ = nullptr;
    uint64_t hashed_ = 0; // bytes of the file that md5_ has taken, from the first on
};
