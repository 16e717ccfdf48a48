// The version marker scan. ReadVersionMarker scans with its own chunk and block sizes; small
// ones, taken from the input's first two bytes, reach the chunk and block edges, where the
// result must not depend on the block size.

#include "fuzz_input.h"
#include "plug/version_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MemoryFile file;
    if (size < 2) return 0;
    const VersionMarkerScan scan{uint64_t{data[0]} * 4 + 1, size_t{data[1]} % 64 + 1};
    file.Fill(data + 2, size - 2);

    std::string version = "unset";
    ReadVersionMarker(file.path(), version);
    // Inputs are far smaller than the default chunk, so the whole file is one chunk.
    const std::optional<std::string> wholeFile = FindVersionMarker(file.path(), {size, 7});
    Expect(version == wholeFile.value_or("unset"), "ReadVersionMarker differs from a one-chunk scan");

    const std::optional<std::string> smallBlocks = FindVersionMarker(file.path(), scan);
    const std::optional<std::string> oneBlock = FindVersionMarker(file.path(), {scan.chunkSize, scan.chunkSize});
    Expect(smallBlocks == oneBlock, "the block size changed what a scan found");
    return 0;
}
