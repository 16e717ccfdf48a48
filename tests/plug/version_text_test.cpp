#include "plug/version_text.h"

#include "support/pe_writer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// Writes `size` bytes of filler with each marker at its position; the rest of the file is a
// hole or filler, so that large files cost no disk.
void WriteWithMarkers(const fs::path& path, uint64_t size, const std::vector<std::pair<uint64_t, std::string>>& markers)
{
    std::ofstream out(path, std::ios::binary);
    if (size < kMiB) out << std::string(size, '\x2E'); // the marker's first byte, to tempt the scan
    for (const auto& [at, bytes] : markers) {
        out.seekp(static_cast<std::streamoff>(at));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    out.close();
    fs::resize_file(path, size);
}

TEST(GetFileVersionString, GivesTheFileVersionNotTheProductVersion)
{
    TempDir dir;
    struct Case {
        PeFormat format;
        PeVersion version;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {PeFormat::Pe32, {1, 0, 3, 10}, "1.0.3.10"},
        {PeFormat::Pe32Plus, {3, 1, 0, 5}, "3.1.0.5"},
        // Longer than the 19 characters of the original buffers: kept whole.
        {PeFormat::Pe32, {65535, 65535, 65535, 65535}, "65535.65535.65535.65535"},
    };
    for (const Case& c : cases) {
        const fs::path file = dir.path() / "app.exe";
        PeFileSpec spec;
        spec.format = c.format;
        spec.fileVersion = c.version;
        spec.productVersion = PeVersion{9, 9, 9, 9};
        WriteFile(file, BuildPeFile(spec));
        EXPECT_EQ(GetFileVersionString(file.string()), c.expected);
    }
}

TEST(GetFileVersionString, GivesDashesWithoutAVersion)
{
    TempDir dir;
    WriteFile(dir.path() / "uefi.efi", BuildUefiFileWithMarker(123, 7, 2));
    WriteFile(dir.path() / "text.exe", "not a program");
    for (const char* name : {"uefi.efi", "text.exe", "missing.exe", ""}) {
        EXPECT_EQ(GetFileVersionString((dir.path() / name).string()), "--") << name;
    }
}

TEST(ReadVersionMarker, ReadsBothLayouts)
{
    TempDir dir;
    struct Case {
        uint16_t tag, major, minor;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{{123, 7, 2, "7.2"}, {226, 10, 300, "10.300"}, {226, 65535, 0, "65535.0"}}) {
        const fs::path file = dir.path() / "brumdiag.efi";
        WriteFile(file, BuildUefiFileWithMarker(c.tag, c.major, c.minor));
        std::string version = "--";
        ReadVersionMarker(file.string(), version);
        EXPECT_EQ(version, c.expected);
    }
}

TEST(ReadVersionMarker, PassesOverFalseStartsToTheTrueMarker)
{
    TempDir dir;
    const fs::path file = dir.path() / "brumdiag.efi";
    const std::string wrongTag = VersionMarkerBytes(124, 1, 1);
    const std::string halfGuid = VersionMarkerBytes(123, 2, 2).substr(0, 8) + std::string(14, '\0');
    // A marker that overlaps a false start: every position is judged by its own bytes alone.
    const std::string overlapping = VersionMarkerBytes(123, 3, 3).substr(0, 5) + VersionMarkerBytes(123, 4, 5);
    WriteFile(file, wrongTag + halfGuid + overlapping + std::string(300, '\0'));
    std::string version = "--";
    ReadVersionMarker(file.string(), version);
    EXPECT_EQ(version, "4.5");
}

TEST(ReadVersionMarker, LeavesTheTextWhenThereIsNoMarker)
{
    TempDir dir;
    const std::string marker = VersionMarkerBytes(123, 7, 2);
    WriteFile(dir.path() / "plain.efi", BuildPeWithoutVersion(std::string(1000, '\x2E')));
    WriteFile(dir.path() / "tiny.efi", marker + std::string(226 - marker.size(), '\0'));
    WriteFile(dir.path() / "late.efi", std::string(500, '\0') + marker + std::string(226 - marker.size(), '\0'));
    for (const char* name : {"plain.efi", "tiny.efi", "late.efi", "missing.efi"}) {
        std::string version = "--";
        ReadVersionMarker((dir.path() / name).string(), version);
        EXPECT_EQ(version, "--") << name;
    }
}

TEST(FindVersionMarker, SeesOnlyMarkersWith227BytesLeftInTheirChunk)
{
    TempDir dir;
    const fs::path file = dir.path() / "f.efi";
    struct Case {
        uint64_t fileSize;
        uint64_t markerAt;
        bool found;
    };
    // Chunks of 1000 bytes: a marker is seen at 0 to 773 of a chunk, and not across chunks.
    const std::vector<Case> cases = {
        {1000, 773, true},  {1000, 774, false}, {2000, 990, false},   // spans into the next chunk
        {1227, 1000, true}, {1226, 1000, false}, {2000, 1500, true}, {5000, 4773, true},
        {5000, 4774, false}, {4773, 4500, true}, {4773, 4547, false},
    };
    for (const size_t blockSize : {1ul, 7ul, 226ul, 227ul, 400ul, 1000ul, 4096ul}) {
        for (const Case& c : cases) {
            WriteWithMarkers(file, c.fileSize, {{c.markerAt, VersionMarkerBytes(226, 1, 2)}});
            const std::optional<std::string> version = FindVersionMarker(file.string(), {1000, blockSize});
            EXPECT_EQ(version.value_or("none"), c.found ? "1.2" : "none")
                << "block " << blockSize << ", size " << c.fileSize << ", at " << c.markerAt;
        }
    }
}

TEST(FindVersionMarker, ReadsInChunksOf256MiB)
{
    TempDir dir;
    const fs::path file = dir.path() / "big.efi";
    const uint64_t chunk = 256 * kMiB;
    WriteWithMarkers(file, chunk + 300,
                     {{chunk - 226, VersionMarkerBytes(123, 1, 1)},  // within the last 226 bytes of the chunk
                      {chunk - 10, VersionMarkerBytes(123, 2, 2)},   // across the two chunks
                      {chunk + 50, VersionMarkerBytes(123, 3, 3)}}); // in the second chunk, 250 bytes left
    EXPECT_EQ(FindVersionMarker(file.string()), "3.3");
}

TEST(VersionsDiffer, FollowsTheSplitAndWildcardRules)
{
    struct Case {
        std::string first, second;
        int expected;
    };
    const std::vector<Case> cases = {
        {"1.2.3.4", "1.2.3.4", 0},
        {"1.2.3.XXX", "1.2.3.17", 0},
        {"1.2.3.xxx", "1.2.3.17", 1},      // the wildcard is capital letters only
        {"1.2.3.17", "1.2.3.XXX", 1},      // and only in the first text
        {"1.2.3.aXXXb", "1.2.3", 0},       // anywhere in the part, matching an empty part
        {"XXX.XXX.XXX.XXX", "--", 0},
        {"1.2.3.4.5", "1.2.3.4", 0},       // the fifth part is ignored
        {"1.2.3.04", "1.2.3.4", 1},        // parts are text, not numbers
        {"7.2", "7.2.0.0", 1},
        {"--", "1.0.3.10", 1},
        {"1..3.4", "1", 0},                // both splits end after the first part
        {"1.2.1234567890.4", "1.2.9876543210.5", 0}, // a part of ten characters ends the split
        {"1.2.123456789.4", "1.2.987654321.4", 1},   // nine characters still fit
        {"", "", 0},
        {"", "1", 1},
        {"A.b", "a.b", 1},                 // letter case counts
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VersionsDiffer(c.first, c.second), c.expected) << c.first << " / " << c.second;
    }
}

} // namespace
