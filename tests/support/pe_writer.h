#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Small PE files for tests: headers, an optional version resource, and free bytes (such as a
// version marker) in between.

// The four 16-bit parts of a version, as a version resource holds them.
struct PeVersion {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t build = 0;
    uint16_t revision = 0;
};

enum class PeFormat { Pe32, Pe32Plus };

struct PeFileSpec {
    PeFormat format = PeFormat::Pe32;
    std::optional<PeVersion> fileVersion;    // a version resource when set
    std::optional<PeVersion> productVersion; // the resource's product version; the file version when not set
    std::string body;                        // bytes right after the headers, outside every section
};

// The bytes of a PE file after `spec`. With a version, the file ends with its one ".rsrc"
// section, whose version resource (VS_VERSIONINFO with its fixed file information only) is the
// file's last byte, so that any truncation cuts into it.
std::string BuildPeFile(const PeFileSpec& spec);

// A PE file with a version resource of that file version (and the same product version).
std::string BuildPeWithVersion(PeVersion fileVersion, PeFormat format = PeFormat::Pe32);

// A PE file without version resource whose body is `body`.
std::string BuildPeWithoutVersion(std::string body, PeFormat format = PeFormat::Pe32Plus);

// The 22 bytes of a version marker: its GUID, the layout tag, then the major and minor version
// as 8-bit numbers for tag 123 and as 16-bit numbers for any other tag.
std::string VersionMarkerBytes(uint16_t tag, uint16_t major, uint16_t minor);

// A UEFI-style program file (PE32+, no version resource) whose body holds a version marker with
// enough bytes after it to be found.
std::string BuildUefiFileWithMarker(uint16_t tag, uint16_t major, uint16_t minor);
