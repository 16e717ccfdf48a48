/*
 * Parses mountinfo text into MountEntry values. ReadMountInfo reads the whole file, and
 * ParseMountInfo cuts it into lines. ParseLine splits each line on single spaces, checks the ids
 * and the device number, finds the "-" separator, and decodes the octal escapes in the root and
 * mount point. A line failing any check is dropped.
 */
#include "platform/mountinfo.h"

#include "platform/unique_fd.h"

#include <sys/sysmacros.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace {

std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    // The condition is "<=" so a trailing empty field is kept: "a " gives "a" and "". Two spaces
    // in a row give an empty field.
    while (start <= line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

template <typename Number>
bool ParseDecimal(std::string_view text, Number& value)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text must be digits that fit `Number`: "12x" or an overflowing value fails.
    return !text.empty() && error == std::errc{} && stop == end;
}

bool ParseDeviceNumber(std::string_view text, dev_t& device)
{
    const size_t colon = text.find(':');
    unsigned int major = 0;
    unsigned int minor = 0;
    if (colon == std::string_view::npos || !ParseDecimal(text.substr(0, colon), major) ||
        !ParseDecimal(text.substr(colon + 1), minor)) {
        return false;
    }
    // Example: "8:1" gives makedev(8, 1).
    device = makedev(major, minor);
    return true;
}

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// The kernel writes space, tab, newline and backslash in paths as "\ooo".
std::string DecodeEscapes(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The first digit is limited to 0 to 3, so the value fits a byte. Example: "\040" gives
        // 32, a space.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
            IsOctalDigit(text[i + 2]) && IsOctalDigit(text[i + 3])) {
            decoded.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            i += 3;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

// "id parent major:minor root mountpoint options [optional fields...] - fstype source superoptions"
std::optional<MountEntry> ParseLine(std::string_view line)
{
    const std::vector<std::string_view> fields = SplitFields(line);
    // Six fixed fields, "-", then type, source and options make ten.
    if (fields.size() < 10) return std::nullopt; // the shortest well-formed line
    unsigned long parentId = 0;
    MountEntry entry;
    if (!ParseDecimal(fields[0], entry.mountId) || !ParseDecimal(fields[1], parentId) ||
        !ParseDeviceNumber(fields[2], entry.device) || fields[3].empty() || fields[4].empty()) {
        return std::nullopt;
    }
    // Optional fields begin at index 6, after the mount options.
    size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    // With no "-" the separator equals the field count, so the line is rejected.
    if (fields.size() - separator < 4) return std::nullopt; // "-", type, source, options
    entry.root = DecodeEscapes(fields[3]);
    entry.mountPoint = DecodeEscapes(fields[4]);
    return entry;
}

} // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text)
{
    std::vector<MountEntry> entries;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (std::optional<MountEntry> entry = ParseLine(line)) entries.push_back(std::move(*entry));
        // A last line without a newline is still parsed; a trailing newline ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return entries;
}

std::optional<std::vector<MountEntry>> ReadMountInfo(const std::string& path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    // A file under /proc states no size: read until the end.
    std::string text;
    char block[16384];
    ssize_t got = 0;
    // End of file ends the loop and EINTR retries. Any other error breaks out with got below zero,
    // which gives nothing.
    while ((got = ::read(fd.get(), block, sizeof block)) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(block, static_cast<size_t>(got));
    }
    if (got < 0) return std::nullopt;
    return ParseMountInfo(text);
}
