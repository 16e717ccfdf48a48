/*
 * Splits a file list's text into lines at every CR or LF, and each "[Files]" line into its
 * comma-separated fields. It then turns those fields into fresh entries for the download dialog.
 * Both splits drop empty pieces, so a run of separators counts as one.
 */
#include "update/files_text.h"

namespace {

// The non-empty pieces of `text` between any of the `separators`, in order.
std::vector<std::string_view> SplitSkippingEmpty(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        // Two separators side by side give end == start and add nothing, so ",,a," yields only
        // "a".
        if (end > start) pieces.push_back(text.substr(start, end - start));
        // After the last separator, start reaches text.size(), which ends the loop without adding
        // an empty trailing piece.
        start = end + 1;
    }
    return pieces;
}

} // namespace

std::vector<std::string_view> SplitFileListLines(std::string_view text)
{
    return SplitSkippingEmpty(text, "\r\n");
}

std::vector<FilesLine> ParseFilesText(std::string_view text)
{
    std::vector<FilesLine> lines;
    for (const std::string_view line : SplitFileListLines(text)) {
        const std::vector<std::string_view> fields = SplitSkippingEmpty(line, ",");
        FilesLine parsed;
        if (fields.size() > 0) parsed.name = fields[0];
        if (fields.size() > 1) parsed.folder = fields[1];
        if (fields.size() > 2) parsed.md5 = fields[2];
        lines.push_back(std::move(parsed));
    }
    return lines;
}

FileListEntry MakeFileListEntry(const FilesLine& line, int32_t row)
{
    FileListEntry entry;
    entry.row = row;
    entry.name = line.name;
    entry.subfolder = line.folder == " " ? std::string() : line.folder;
    entry.md5 = line.md5;
    return entry;
}
