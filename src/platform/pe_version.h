#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The version numbers of a PE file's fixed file information (VS_FIXEDFILEINFO), each as two
// 32-bit halves: the most significant holds the first two 16-bit parts, the least the last two.
struct PeFixedFileInfo {
    uint32_t fileVersionMS = 0;
    uint32_t fileVersionLS = 0;
    uint32_t productVersionMS = 0;
    uint32_t productVersionLS = 0;
};

// Reads the fixed file information of the first version resource of a PE32 or PE32+ image.
// Nothing when the image has none, or when it is truncated or malformed: every offset and size
// is checked, and no byte outside the image is read.
std::optional<PeFixedFileInfo> ReadPeFixedFileInfo(std::span<const uint8_t> image);

// The same for a file. Only the headers and the version resource are read, not the whole file;
// anything that is not a regular file gives nothing.
std::optional<PeFixedFileInfo> ReadPeFixedFileInfoFromFile(const std::string& path);
