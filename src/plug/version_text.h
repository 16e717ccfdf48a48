#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// "%d.%d.%d.%d" of the file version (not the product version) in the file's version resource;
// "--" when the file has none or cannot be read.
std::string GetFileVersionString(const std::string& path);

// How a file is scanned for a version marker: in chunks of `chunkSize` bytes, each read in
// blocks of `blockSize` bytes, so that memory follows the block size, not the chunk size.
struct VersionMarkerScan {
    uint64_t chunkSize = 256ull * 1024 * 1024;
    size_t blockSize = 1024 * 1024;
};

// The "%d.%d" of the first version marker in the file. A marker is only seen where at least 227
// bytes, its own first byte included, lie in the same chunk: one that begins within the last
// 226 bytes of a chunk, or that spans two chunks, is not found.
std::optional<std::string> FindVersionMarker(const std::string& path, const VersionMarkerScan& scan = {});

// Writes the file's marker version into `version`; leaves it untouched when there is none.
void ReadVersionMarker(const std::string& path, std::string& version);

// 0 when `first` and `second` name the same version, else 1. Both are split into four parts at
// "." (the split ends at an empty part, a missing "." or a part of ten or more characters); a
// part of `first` that contains "XXX" matches anything; the other parts must be equal as text.
int VersionsDiffer(const std::string& first, const std::string& second);
