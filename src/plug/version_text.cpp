#include "plug/version_text.h"

#include "platform/pe_version.h"
#include "platform/regular_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <string_view>

namespace {

// {AA59B72E-FD49-4A5A-85CB-8452AC06F343} in its binary form.
constexpr std::array<uint8_t, 16> kMarkerGuid = {0x2E, 0xB7, 0x59, 0xAA, 0x49, 0xFD, 0x5A, 0x4A,
                                                 0x85, 0xCB, 0x84, 0x52, 0xAC, 0x06, 0xF3, 0x43};
constexpr uint16_t kByteVersionTag = 123;  // major and minor as 8-bit numbers
constexpr uint16_t kWordVersionTag = 226;  // major and minor as 16-bit numbers
constexpr size_t kMarkerReach = 227;       // bytes that must follow a marker's start in its chunk
constexpr size_t kMarkerTail = kMarkerReach - 1;

uint16_t U16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::string FormatVersion(std::initializer_list<unsigned> parts)
{
    std::string text;
    for (const unsigned part : parts) {
        if (!text.empty()) text += '.';
        text += std::to_string(part);
    }
    return text;
}

// The version of a marker at `at`, which has at least 22 bytes after it; nothing when it is none.
std::optional<std::string> MarkerAt(const uint8_t* at)
{
    if (std::memcmp(at, kMarkerGuid.data(), kMarkerGuid.size()) != 0) return std::nullopt;
    const uint8_t* body = at + kMarkerGuid.size();
    switch (U16(body)) {
    case kByteVersionTag: return FormatVersion({body[2], body[3]});
    case kWordVersionTag: return FormatVersion({U16(body + 2), U16(body + 4)});
    default: return std::nullopt;
    }
}

// Tests the positions [0, count) of `bytes`, each judged by its own bytes alone.
std::optional<std::string> FirstMarker(const uint8_t* bytes, size_t count)
{
    for (size_t p = 0; p < count; ++p) {
        const void* candidate = std::memchr(bytes + p, kMarkerGuid[0], count - p);
        if (candidate == nullptr) break;
        p = static_cast<size_t>(static_cast<const uint8_t*>(candidate) - bytes);
        if (auto version = MarkerAt(bytes + p)) return version;
    }
    return std::nullopt;
}

// One part of a version text: a run of one to nine characters (UTF-8 sequences count as one).
bool FitsPart(std::string_view run)
{
    size_t characters = 0;
    for (const char c : run) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    }
    return characters >= 1 && characters <= 9;
}

using VersionParts = std::array<std::string, 4>;

VersionParts SplitVersion(std::string_view text)
{
    VersionParts parts;
    size_t at = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != '.') break;
            ++at;
        }
        const size_t end = std::min(text.find('.', at), text.size());
        const std::string_view run = text.substr(at, end - at);
        if (!FitsPart(run)) break;
        parts[i] = run;
        at = end;
    }
    return parts;
}

} // namespace

std::string GetFileVersionString(const std::string& path)
{
    const std::optional<PeFixedFileInfo> info = ReadPeFixedFileInfoFromFile(path);
    if (!info) return "--";
    return FormatVersion({info->fileVersionMS >> 16, info->fileVersionMS & 0xFFFF, info->fileVersionLS >> 16,
                          info->fileVersionLS & 0xFFFF});
}

std::optional<std::string> FindVersionMarker(const std::string& path, const VersionMarkerScan& scan)
{
    if (scan.chunkSize == 0 || scan.blockSize == 0) return std::nullopt;
    const size_t windowSize = scan.blockSize + kMarkerTail;
    const std::unique_ptr<uint8_t[]> window(new (std::nothrow) uint8_t[windowSize]);
    if (!window) return std::nullopt;
    RegularFile file(path);
    if (!file.isOpen()) return std::nullopt;

    // The window holds the chunk's untested tail (under kMarkerReach bytes) and then the newest
    // block; a position is tested once kMarkerReach bytes from it have been read.
    uint64_t readInChunk = 0;
    size_t kept = 0;
    for (;;) {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(scan.blockSize, scan.chunkSize - readInChunk));
        const size_t got = file.Read(std::span<uint8_t>(window.get() + kept, wanted));
        readInChunk += got;
        const size_t held = kept + got;
        kept = held;
        if (held >= kMarkerReach) {
            if (auto version = FirstMarker(window.get(), held - kMarkerTail)) return version;
            std::memmove(window.get(), window.get() + held - kMarkerTail, kMarkerTail);
            kept = kMarkerTail;
        }
        if (got < wanted) return std::nullopt; // the end of the file
        if (readInChunk == scan.chunkSize) {
            // A new chunk: a marker never spans two.
            readInChunk = 0;
            kept = 0;
        }
    }
}

void ReadVersionMarker(const std::string& path, std::string& version)
{
    if (std::optional<std::string> found = FindVersionMarker(path)) version = std::move(*found);
}

int VersionsDiffer(const std::string& first, const std::string& second)
{
    if (first == second) return 0;
    const VersionParts a = SplitVersion(first);
    const VersionParts b = SplitVersion(second);
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].find("XXX") == std::string::npos && a[i] != b[i]) return 1;
    }
    return 0;
}
