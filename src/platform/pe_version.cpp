/*
 * Reads the version numbers from VS_FIXEDFILEINFO in a PE image held in memory or in a file.
 * PeImage reads through a ByteSource whose reads must lie wholly inside it. ReadHeaders yields the
 * resource directory's RVA and fills sections_. FindVersionData walks type, name and language to a
 * data entry, and ParseVersionBlock finds the fixed info after the block's key. ReadRva depends on
 * sections_, so FixedFileInfo runs ReadHeaders first.
 */
#include "platform/pe_version.h"

#include "platform/regular_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Where the bytes of an image come from: all of a read lies inside the source, or it fails.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual bool ReadAt(uint64_t offset, std::span<uint8_t> out) const = 0;

    // Callers index the result up to `size` after a successful read.
    bool Read(uint64_t offset, size_t size, std::vector<uint8_t>& out) const
    {
        out.resize(size);
        return ReadAt(offset, out);
    }
};

class BufferSource : public ByteSource {
public:
    explicit BufferSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool ReadAt(uint64_t offset, std::span<uint8_t> out) const override
    {
        // Written as a subtraction so offset plus size cannot overflow. Example: a 100-byte buffer
        // with offset 90 and 16 bytes fails because 16 exceeds 10.
        if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
};

class FileSource : public ByteSource {
public:
    explicit FileSource(const RegularFile& file) : file_(file) {}
    // Holds a reference, so the RegularFile must outlive this source.
    bool ReadAt(uint64_t offset, std::span<uint8_t> out) const override { return file_.ReadAt(offset, out); }

private:
    const RegularFile& file_;
};

uint16_t U16(const std::vector<uint8_t>& bytes, size_t at)
{
    // Little-endian: bytes 0x0B 0x01 give 0x010B.
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

uint32_t U32(const std::vector<uint8_t>& bytes, size_t at)
{
    // Bytes 01 02 03 04 give 0x04030201.
    return static_cast<uint32_t>(U16(bytes, at)) | (static_cast<uint32_t>(U16(bytes, at + 2)) << 16);
}

constexpr size_t kDosHeaderSize = 64;
constexpr size_t kNewHeaderOffsetField = 0x3C;
// The 4-byte signature plus the 20-byte file header.
constexpr size_t kCoffHeaderSize = 24; // "PE\0\0" and the file header
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
// Offsets of the data directories within the optional header. The 4 bytes just before them hold
// the directory count.
constexpr size_t kPe32DataDirectories = 96;
constexpr size_t kPe32PlusDataDirectories = 112;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kResourceDirectorySize = 16;
constexpr size_t kResourceEntrySize = 8;
constexpr size_t kResourceDataEntrySize = 16;
// Set in an entry's second word when it points to a subdirectory. The remaining bits are an offset
// from the resource directory's start.
constexpr uint32_t kSubdirectoryFlag = 0x80000000u;
constexpr uint32_t kVersionResourceType = 16; // RT_VERSION
constexpr size_t kVersionBlockHeaderSize = 6; // wLength, wValueLength, wType
constexpr size_t kFixedFileInfoSize = 52;
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;

struct Section {
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawSize;
    uint32_t rawOffset;
};

class PeImage {
public:
    explicit PeImage(const ByteSource& source) : source_(source) {}

    std::optional<PeFixedFileInfo> FixedFileInfo()
    {
        uint32_t resourceRva = 0;
        if (!ReadHeaders(resourceRva)) return std::nullopt;
        uint32_t dataRva = 0;
        uint32_t dataSize = 0;
        if (!FindVersionData(resourceRva, dataRva, dataSize)) return std::nullopt;
        return ParseVersionBlock(dataRva, dataSize);
    }

private:
    // The DOS header, the PE headers and the section table; gives the resource directory's RVA.
    bool ReadHeaders(uint32_t& resourceRva)
    {
        std::vector<uint8_t> bytes;
        if (!source_.Read(0, kDosHeaderSize, bytes) || bytes[0] != 'M' || bytes[1] != 'Z') return false;
        // The offset of the "PE\0\0" signature is stored at 0x3C.
        const uint64_t peOffset = U32(bytes, kNewHeaderOffsetField);
        if (!source_.Read(peOffset, kCoffHeaderSize, bytes) || std::memcmp(bytes.data(), "PE\0\0", 4) != 0) {
            return false;
        }
        // The section count sits at offset 6 and the optional header size at offset 20 of these 24
        // bytes.
        const uint16_t sectionCount = U16(bytes, 6);
        const uint16_t optionalHeaderSize = U16(bytes, 20);
        const uint64_t optionalHeaderOffset = peOffset + kCoffHeaderSize;
        // At least 2 bytes, so the magic can be read.
        if (optionalHeaderSize < 2 || !source_.Read(optionalHeaderOffset, optionalHeaderSize, bytes)) return false;

        const uint16_t magic = U16(bytes, 0);
        size_t directories = 0;
        if (magic == kPe32Magic) directories = kPe32DataDirectories;
        else if (magic == kPe32PlusMagic) directories = kPe32PlusDataDirectories;
        else return false;
        // Example for PE32: the resource entry sits at 96 + 16 = 112. That needs 120 bytes and a
        // directory count above 2.
        const size_t resourceEntry = directories + kResourceDirectoryIndex * 8;
        if (bytes.size() < resourceEntry + 8 || U32(bytes, directories - 4) <= kResourceDirectoryIndex) return false;
        resourceRva = U32(bytes, resourceEntry);
        if (resourceRva == 0) return false;

        const uint64_t sectionTable = optionalHeaderOffset + optionalHeaderSize;
        // With zero sections, sections_ stays empty and every later ReadRva fails.
        if (!source_.Read(sectionTable, sectionCount * kSectionHeaderSize, bytes)) return false;
        sections_.clear();
        for (size_t at = 0; at < bytes.size(); at += kSectionHeaderSize) {
            sections_.push_back({U32(bytes, at + 12), U32(bytes, at + 8), U32(bytes, at + 16), U32(bytes, at + 20)});
        }
        return true;
    }

    // Reads `size` bytes at an RVA; they must lie in the file data of one section.
    bool ReadRva(uint64_t rva, size_t size, std::vector<uint8_t>& out) const
    {
        for (const Section& section : sections_) {
            // A section reaches as far as its virtual size, or as far as its raw size when the
            // virtual size is zero.
            const uint64_t extent = section.virtualSize != 0 ? section.virtualSize : section.rawSize;
            if (rva < section.virtualAddress || rva - section.virtualAddress >= extent) continue;
            const uint64_t inSection = rva - section.virtualAddress;
            // Bytes past the section's raw data are refused even inside its extent. Example: raw
            // size 0x1000 with an RVA 0x1800 into the section fails.
            if (inSection + size > section.rawSize) return false;
            // Only the first section containing the RVA is tried.
            return source_.Read(section.rawOffset + inSection, size, out);
        }
        return false;
    }

    // The entries of the resource directory at `offset` from the resource directory's start.
    bool ReadDirectory(uint32_t resourceRva, uint32_t offset, std::vector<uint8_t>& entries) const
    {
        std::vector<uint8_t> header;
        if (!ReadRva(uint64_t{resourceRva} + offset, kResourceDirectorySize, header)) return false;
        // The named count at 12 and the ID count at 14 give the entries that follow the 16-byte
        // header.
        const size_t count = size_t{U16(header, 12)} + U16(header, 14);
        return ReadRva(uint64_t{resourceRva} + offset + kResourceDirectorySize, count * kResourceEntrySize, entries);
    }

    // Type RT_VERSION, then its first name and its first language: the resource's data entry.
    bool FindVersionData(uint32_t resourceRva, uint32_t& dataRva, uint32_t& dataSize) const
    {
        std::vector<uint8_t> entries;
        if (!ReadDirectory(resourceRva, 0, entries)) return false;
        std::optional<uint32_t> versionType;
        for (size_t at = 0; at < entries.size() && !versionType; at += kResourceEntrySize) {
            // A named entry has its top bit set, so it never equals a type number.
            if (U32(entries, at) == kVersionResourceType) versionType = U32(entries, at + 4);
        }
        if (!versionType) return false;
        uint32_t target = *versionType;
        // Two further levels, name then language, each follow the first entry's offset at byte 4.
        for (int level = 0; level < 2; ++level) {
            if ((target & kSubdirectoryFlag) == 0 || !ReadDirectory(resourceRva, target & ~kSubdirectoryFlag, entries) ||
                entries.empty()) {
                return false;
            }
            target = U32(entries, 4);
        }
        std::vector<uint8_t> dataEntry;
        // After two levels the target must be a data entry, not another directory.
        if ((target & kSubdirectoryFlag) != 0 ||
            !ReadRva(uint64_t{resourceRva} + target, kResourceDataEntrySize, dataEntry)) {
            return false;
        }
        // The data's own RVA, which is read directly and not relative to the resource directory.
        dataRva = U32(dataEntry, 0);
        dataSize = U32(dataEntry, 4);
        return true;
    }

    // VS_VERSIONINFO: its value, after the key and the padding to 32 bits, is VS_FIXEDFILEINFO.
    std::optional<PeFixedFileInfo> ParseVersionBlock(uint32_t dataRva, uint32_t dataSize) const
    {
        std::vector<uint8_t> block;
        if (dataSize < kVersionBlockHeaderSize || !ReadRva(dataRva, kVersionBlockHeaderSize, block)) return std::nullopt;
        const uint16_t blockLength = U16(block, 0);
        const uint16_t valueLength = U16(block, 2);
        // The block must fit in the resource data and is read whole; a value length of zero means
        // no fixed info.
        if (valueLength == 0 || blockLength > dataSize || !ReadRva(dataRva, blockLength, block)) return std::nullopt;

        size_t keyEnd = kVersionBlockHeaderSize;
        while (keyEnd + 2 <= block.size() && U16(block, keyEnd) != 0) keyEnd += 2;
        // Example: a 15-character key ends at 36, and 36 + 2 rounded up to a multiple of 4 gives
        // 40.
        const size_t valueOffset = (keyEnd + 2 + 3) & ~size_t{3};
        if (valueOffset + kFixedFileInfoSize > block.size() || U32(block, valueOffset) != kFixedFileInfoSignature) {
            return std::nullopt;
        }
        PeFixedFileInfo info;
        // The four version words follow the signature and structure version at offsets 8 to 20.
        info.fileVersionMS = U32(block, valueOffset + 8);
        info.fileVersionLS = U32(block, valueOffset + 12);
        info.productVersionMS = U32(block, valueOffset + 16);
        info.productVersionLS = U32(block, valueOffset + 20);
        return info;
    }

    const ByteSource& source_;
    std::vector<Section> sections_;
};

} // namespace

std::optional<PeFixedFileInfo> ReadPeFixedFileInfo(std::span<const uint8_t> image)
{
    const BufferSource source(image);
    return PeImage(source).FixedFileInfo();
}

std::optional<PeFixedFileInfo> ReadPeFixedFileInfoFromFile(const std::string& path)
{
    const RegularFile file(path);
    // A path that cannot be opened as a regular file gives nothing.
    if (!file.isOpen()) return std::nullopt;
    const FileSource source(file);
    return PeImage(source).FixedFileInfo();
}
