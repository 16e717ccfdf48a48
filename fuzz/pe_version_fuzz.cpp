// The PE version resource reader, from a buffer and from a file: both must give the same.

#include "fuzz_input.h"
#include "platform/pe_version.h"

namespace {

bool Same(const std::optional<PeFixedFileInfo>& a, const std::optional<PeFixedFileInfo>& b)
{
    if (!a || !b) return !a && !b;
    return a->fileVersionMS == b->fileVersionMS && a->fileVersionLS == b->fileVersionLS &&
           a->productVersionMS == b->productVersionMS && a->productVersionLS == b->productVersionLS;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MemoryFile file;
    const std::optional<PeFixedFileInfo> fromBuffer = ReadPeFixedFileInfo(std::span<const uint8_t>(data, size));
    file.Fill(data, size);
    Expect(Same(fromBuffer, ReadPeFixedFileInfoFromFile(file.path())), "the file and the buffer read differently");
    return 0;
}
