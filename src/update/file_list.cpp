#include "update/file_list.h"

#include "platform/regular_file.h"
#include "platform/utf8.h"
#include "update/files_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <optional>
#include <string_view>

namespace {

constexpr size_t kReadBytes = 450;
// A CR or an LF ends a line, alone or as a pair.
constexpr std::u16string_view kLineBreaks = u"\r\n";

enum class Section { Version, Files, DeletedFiles, Ignored };

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::string Utf16ToUtf8(std::u16string_view units)
{
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (IsHighSurrogate(unit) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            AppendUtf8(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00), out);
            ++i;
        } else if (unit == 0 || IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendUtf8(kReplacementCharacter, out);
        } else {
            AppendUtf8(unit, out);
        }
    }
    return out;
}

Section SectionOfHeader(std::string_view line)
{
    if (line == "[Version]") return Section::Version;
    if (line == "[Files]") return Section::Files;
    if (line == "[Deleted Files]") return Section::DeletedFiles;
    return Section::Ignored;
}

class LineHandler {
public:
    LineHandler(DownloadWindow& window, std::vector<std::string>& deletedFiles)
        : window_(window), deletedFiles_(deletedFiles)
    {
    }

    void HandleText(std::u16string_view units)
    {
        const std::string text = Utf16ToUtf8(units);
        for (const std::string_view line : SplitFileListLines(text)) HandleLine(line);
    }

private:
    void HandleLine(std::string_view line)
    {
        if (line.front() == '[') {
            section_ = SectionOfHeader(line);
            return;
        }
        switch (section_) {
        case Section::Files: window_.AddFilesText(std::string(line)); break;
        case Section::DeletedFiles: deletedFiles_.emplace_back(line); break;
        case Section::Version:
        case Section::Ignored: break;
        }
    }

    DownloadWindow& window_;
    std::vector<std::string>& deletedFiles_;
    Section section_ = Section::Version; // lines before the first header belong to [Version]
};

// Up to kReadBytes bytes from `offset` as little-endian code units (an odd last byte is left
// out). Nothing when the read fails or the file ends there.
std::optional<std::u16string> ReadUnits(const RegularFile& file, uint64_t offset, size_t& bytesRead)
{
    if (offset >= file.size()) return std::nullopt;
    bytesRead = static_cast<size_t>(std::min<uint64_t>(kReadBytes, file.size() - offset));
    std::array<uint8_t, kReadBytes> bytes{};
    if (!file.ReadAt(offset, std::span(bytes.data(), bytesRead))) return std::nullopt;
    std::u16string units(bytesRead / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return units;
}

} // namespace

int ParseFileList(const std::string& path, DownloadWindow& window, std::vector<std::string>& deletedFiles)
{
    const RegularFile file(path);
    if (!file.isOpen()) return kFileListRefused;

    LineHandler handler(window, deletedFiles);
    std::u16string pending; // the start of a line that did not fit in one read
    uint64_t offset = 0;
    for (;;) {
        size_t bytesRead = 0;
        const std::optional<std::u16string> units = ReadUnits(file, offset, bytesRead);
        if (!units) return kFileListRead; // the end of the file, or a failed read: what was handled stands
        const size_t lastBreak = units->find_last_of(kLineBreaks);
        if (lastBreak == std::u16string::npos) {
            pending += *units;
            offset += 2 * units->size();
            if (pending.size() > kLongestFileListLine) return kFileListRefused;
            const bool moreFollows = bytesRead == kReadBytes && offset < file.size();
            if (moreFollows) continue;
            handler.HandleText(pending); // the list's last line, without a line break
            return kFileListRead;
        }
        // The line that ends first, counted with a line break of two units.
        const size_t firstBreak = units->find_first_of(kLineBreaks);
        if (pending.size() + firstBreak + 2 > kLongestFileListLine) return kFileListRefused;
        pending.append(*units, 0, lastBreak + 1);
        handler.HandleText(pending);
        pending.clear();
        offset += 2 * (lastBreak + 1);
        if (offset >= file.size()) return kFileListRead;
    }
}
