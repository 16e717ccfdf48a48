#include "update/confined_path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// `path` made absolute, "." and ".." resolved as text, without a trailing separator.
fs::path LexicalPath(const fs::path& path, std::error_code& ec)
{
    fs::path normal = fs::absolute(path, ec).lexically_normal();
    if (!normal.has_filename()) normal = normal.parent_path();
    return normal;
}

// Component by component, so that "/plug2" is not taken for a part of "/plug".
bool AtOrBelow(const fs::path& path, const fs::path& folder)
{
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

bool StrictlyBelow(const fs::path& path, const fs::path& folder)
{
    return AtOrBelow(path, folder) && std::distance(path.begin(), path.end()) > std::distance(folder.begin(), folder.end());
}

// An error that says nothing is there, as against one that leaves it open.
bool IsAbsence(const std::error_code& ec)
{
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// Every link among the existing parts of `path` below `folder` resolves to `realFolder` or below.
PathPlace LinksStayInside(const fs::path& path, const fs::path& folder, const fs::path& realFolder, std::error_code& why)
{
    fs::path prefix = folder;
    for (const fs::path& part : path.lexically_relative(folder)) {
        prefix /= part;
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(prefix, ec);
        if (ec && !IsAbsence(ec)) {
            why = ec;
            return PathPlace::Unknown;
        }
        if (ec || !fs::exists(status)) return PathPlace::Inside; // nothing exists below: no further link
        if (!fs::is_symlink(status)) continue;
        const fs::path target = fs::canonical(prefix, ec);
        // A dangling or looping link leads nowhere inside.
        if (ec && !IsAbsence(ec) && ec != std::errc::too_many_symbolic_link_levels) {
            why = ec;
            return PathPlace::Unknown;
        }
        if (ec || !AtOrBelow(target, realFolder)) return PathPlace::Outside;
    }
    return PathPlace::Inside;
}

} // namespace

std::string PathBelow(const std::string& path, const std::string& folder)
{
    return fs::path(path).lexically_normal().lexically_relative(fs::path(folder).lexically_normal()).native();
}

bool LiesInsideFolder(const std::string& path, const std::string& folder)
{
    return PlaceOfPath(path, folder) == PathPlace::Inside;
}

PathPlace PlaceOfPath(const std::string& path, const std::string& folder, std::string* why)
{
    std::error_code ec;
    const auto unknown = [&] {
        if (why) *why = ec.message();
        return PathPlace::Unknown;
    };
    if (path.empty() || folder.empty()) return PathPlace::Outside;
    const fs::path lexicalFolder = LexicalPath(folder, ec);
    if (ec) return unknown();
    const fs::path lexicalPath = LexicalPath(path, ec);
    if (ec) return unknown();
    if (!StrictlyBelow(lexicalPath, lexicalFolder)) return PathPlace::Outside;

    const fs::path realFolder = fs::weakly_canonical(lexicalFolder, ec);
    if (ec) return unknown();
    if (const PathPlace links = LinksStayInside(lexicalPath, lexicalFolder, realFolder, ec); links != PathPlace::Inside) {
        return links == PathPlace::Unknown ? unknown() : links;
    }
    const fs::path realPath = fs::weakly_canonical(lexicalPath, ec);
    if (ec) return unknown();
    return StrictlyBelow(realPath, realFolder) ? PathPlace::Inside : PathPlace::Outside;
}
