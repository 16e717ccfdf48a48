/*
 * Builds small PE images in memory for tests: a DOS header pointing at a PE header, a COFF and
 * optional header sized for PE32 or PE32+, and, when a file version is given, a single ".rsrc"
 * section holding a resource directory chain down to one VS_VERSIONINFO block. Put writes
 * little-endian integers at fixed offsets and grows the string with zero bytes as needed, so every
 * structure is filled by position and untouched fields stay zero. BuildPeFile lays out the
 * headers, then the spec's body, then padding to a 0x200 boundary and the resource section. The
 * other builders only fill a PeFileSpec or wrap a marker in filler bytes.
 */
#include "support/pe_writer.h"

#include <string_view>

namespace {

// The headers take exactly one 0x200 file-alignment unit, and the body starts right after them.
constexpr size_t kHeadersSize = 0x200;
constexpr size_t kPeOffset = 0x40;
// 24 is the 4-byte "PE\0\0" signature plus the 20-byte COFF header.
constexpr size_t kOptionalHeaderOffset = kPeOffset + 24;
constexpr uint32_t kSectionAlignment = 0x1000;
// The only section is mapped at the first section-aligned address above the headers.
constexpr uint32_t kResourceRva = 0x1000;
// Offsets inside the resource section.
constexpr uint32_t kTypeDirectory = 0;
// Each directory here is a 16-byte header plus one 8-byte entry, hence the steps of 24. The
// 16-byte data entry at 72 puts the version block at 88.
constexpr uint32_t kNameDirectory = 24;
constexpr uint32_t kLanguageDirectory = 48;
constexpr uint32_t kDataEntry = 72;
constexpr uint32_t kVersionBlock = 88;
// The high bit in an entry's target marks it as pointing to another directory rather than to a
// data entry.
constexpr uint32_t kSubdirectory = 0x80000000u;
// 40 is the 6-byte block header plus 16 UTF-16 units for the key and its zero (38), padded to 40.
// 52 is the fixed file information.
constexpr uint16_t kVersionBlockLength = 40 + 52; // header, key, padding; VS_FIXEDFILEINFO

// Writes the low `width` bytes of `value`, least significant first, and zero-extends the string
// first when it is too short. Bits above `width` are dropped.
void Put(std::string& bytes, size_t at, uint64_t value, size_t width)
{
    if (bytes.size() < at + width) bytes.resize(at + width, '\0');
    for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void Put16(std::string& bytes, size_t at, uint64_t value) { Put(bytes, at, value, 2); }
void Put32(std::string& bytes, size_t at, uint64_t value) { Put(bytes, at, value, 4); }

// For example, AlignUp(0x201, 0x200) is 0x400 and AlignUp(0, 0x200) is 0.
uint32_t AlignUp(size_t value, uint32_t alignment)
{
    return static_cast<uint32_t>((value + alignment - 1) / alignment * alignment);
}

uint32_t High(const PeVersion& v) { return uint32_t{v.major} << 16 | v.minor; }
uint32_t Low(const PeVersion& v) { return uint32_t{v.build} << 16 | v.revision; }

// A resource directory with one entry (an ID) pointing to `target`.
void PutDirectory(std::string& section, uint32_t at, uint32_t id, uint32_t target)
{
    // Bytes 0 to 13 of the directory header stay zero, and the count at 14 is of ID entries. The
    // entry itself starts at 16.
    Put16(section, at + 14, 1); // one ID entry, no named ones
    Put32(section, at + 16, id);
    Put32(section, at + 20, target);
}

std::string ResourceSection(const PeVersion& file, const PeVersion& product)
{
    std::string section;
    // The chain runs from type to name to language to the data entry.
    PutDirectory(section, kTypeDirectory, 16 /* RT_VERSION */, kSubdirectory | kNameDirectory);
    PutDirectory(section, kNameDirectory, 1, kSubdirectory | kLanguageDirectory);
    PutDirectory(section, kLanguageDirectory, 0x409, kDataEntry);
    // A data entry holds an RVA rather than a section offset, so the section's RVA is added.
    Put32(section, kDataEntry, kResourceRva + kVersionBlock);
    Put32(section, kDataEntry + 4, kVersionBlockLength);

    Put16(section, kVersionBlock, kVersionBlockLength);
    Put16(section, kVersionBlock + 2, 52); // the value: VS_FIXEDFILEINFO
    const std::string_view key = "VS_VERSION_INFO";
    // Each key character becomes one 16-bit unit. The terminating zero and the padding come from
    // the zero fill.
    for (size_t i = 0; i < key.size(); ++i) Put16(section, kVersionBlock + 6 + 2 * i, key[i]);
    const uint32_t fixed = kVersionBlock + 40; // after the key's zero and the padding to 32 bits
    Put32(section, fixed, 0xFEEF04BD);
    Put32(section, fixed + 4, 0x00010000);
    Put32(section, fixed + 8, High(file));
    Put32(section, fixed + 12, Low(file));
    Put32(section, fixed + 16, High(product));
    Put32(section, fixed + 20, Low(product));
    Put32(section, fixed + 24, 0x3F);    // file flags mask
    Put32(section, fixed + 32, 0x40004); // VOS_NT_WINDOWS32
    Put32(section, fixed + 36, 1);       // VFT_APP
    // Writing this field grows the section to 176 + 4 = 180 bytes, which equals 88 + 92, the end
    // of the declared block.
    Put32(section, fixed + 48, 0);       // the last field, so that the block is whole
    return section;
}

} // namespace

std::string BuildPeFile(const PeFileSpec& spec)
{
    const bool pe32 = spec.format == PeFormat::Pe32;
    // Both sizes include 16 data directories of 8 bytes. The directory array starts 96 or 112
    // bytes into the optional header.
    const size_t optionalHeaderSize = pe32 ? 224 : 240;
    const size_t directories = pe32 ? 96 : 112;
    const size_t sectionTable = kOptionalHeaderOffset + optionalHeaderSize;

    std::string resources;
    if (spec.fileVersion) resources = ResourceSection(*spec.fileVersion, spec.productVersion.value_or(*spec.fileVersion));
    // For example, a 0x10-byte body puts the resources at 0x400, and an empty body puts them at
    // 0x200.
    const uint32_t resourceOffset = AlignUp(kHeadersSize + spec.body.size(), 0x200);

    std::string bytes(kHeadersSize, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // 0x3C is where the DOS header keeps the offset of the PE header.
    Put32(bytes, 0x3C, kPeOffset);
    bytes.replace(kPeOffset, 4, std::string_view("PE\0\0", 4));
    Put16(bytes, kPeOffset + 4, pe32 ? 0x14C : 0x8664);         // machine: i386 or x86-64
    Put16(bytes, kPeOffset + 6, spec.fileVersion ? 1 : 0);      // sections
    Put16(bytes, kPeOffset + 20, optionalHeaderSize);
    Put16(bytes, kPeOffset + 22, pe32 ? 0x0102 : 0x0022);       // executable image

    const size_t opt = kOptionalHeaderOffset;
    Put16(bytes, opt, pe32 ? 0x10B : 0x20B);
    Put32(bytes, opt + 32, kSectionAlignment);
    Put32(bytes, opt + 36, 0x200); // file alignment
    // A 180-byte resource section rounds up to 0x1000, giving an image size of 0x2000. Without
    // resources the size is 0x1000.
    Put32(bytes, opt + 56, kResourceRva + AlignUp(resources.size(), kSectionAlignment)); // image size
    Put32(bytes, opt + 60, kHeadersSize);
    Put16(bytes, opt + 68, 2); // Windows GUI
    // This is the count of data directories, the field right before the array.
    Put32(bytes, opt + directories - 4, 16);
    if (spec.fileVersion) {
        // The resource directory is the third entry in the array, 16 bytes in.
        Put32(bytes, opt + directories + 16, kResourceRva);
        Put32(bytes, opt + directories + 20, resources.size());
        // Only five of the eight name bytes are written, so the rest stay zero.
        bytes.replace(sectionTable, 5, ".rsrc");
        Put32(bytes, sectionTable + 8, resources.size());   // virtual size
        Put32(bytes, sectionTable + 12, kResourceRva);
        Put32(bytes, sectionTable + 16, resources.size());  // raw size
        Put32(bytes, sectionTable + 20, resourceOffset);
        Put32(bytes, sectionTable + 36, 0x40000040);        // initialised data, readable
    }

    // No section covers the body, so it lies between the headers and any resources.
    bytes += spec.body;
    if (!resources.empty()) {
        // Zero padding fills the gap from the end of the body to `resourceOffset`.
        bytes.resize(resourceOffset, '\0');
        bytes += resources;
    }
    return bytes;
}

std::string BuildPeWithVersion(PeVersion fileVersion, PeFormat format)
{
    PeFileSpec spec;
    spec.format = format;
    spec.fileVersion = fileVersion;
    return BuildPeFile(spec);
}

std::string BuildPeWithoutVersion(std::string body, PeFormat format)
{
    PeFileSpec spec;
    spec.format = format;
    spec.body = std::move(body);
    return BuildPeFile(spec);
}

// A fixed 16-byte prefix comes first, then the tag at 16. For tag 123 the versions are one byte
// each at 18 and 19, and the resize pads to 22, so every marker is 22 bytes long.
std::string VersionMarkerBytes(uint16_t tag, uint16_t major, uint16_t minor)
{
    std::string marker = {'\x2E', '\xB7', '\x59', '\xAA', '\x49', '\xFD', '\x5A', '\x4A',
                          '\x85', '\xCB', '\x84', '\x52', '\xAC', '\x06', '\xF3', '\x43'};
    Put16(marker, 16, tag);
    if (tag == 123) {
        Put(marker, 18, major, 1);
        Put(marker, 19, minor, 1);
        marker.resize(22, '\0');
    } else {
        Put16(marker, 18, major);
        Put16(marker, 20, minor);
    }
    return marker;
}

std::string BuildUefiFileWithMarker(uint16_t tag, uint16_t major, uint16_t minor)
{
    // Puts 64 filler bytes before the marker and 512 after it. It uses BuildPeWithoutVersion's
    // default PE32+ format.
    return BuildPeWithoutVersion(std::string(64, '\x90') + VersionMarkerBytes(tag, major, minor) + std::string(512, '\xCC'));
}
