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

// Every link among the existing parts of `path` below `folder` resolves to `realFolder` or below.
bool LinksStayInside(const fs::path& path, const fs::path& folder, const fs::path& realFolder)
{
    fs::path prefix = folder;
    for (const fs::path& part : path.lexically_relative(folder)) {
        prefix /= part;
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(prefix, ec);
        if (ec || !fs::exists(status)) return true; // nothing exists below: no further link
        if (!fs::is_symlink(status)) continue;
        const fs::path target = fs::canonical(prefix, ec); // fails for a dangling or looping link
        if (ec || !AtOrBelow(target, realFolder)) return false;
    }
    return true;
}

} // namespace

std::string PathBelow(const std::string& path, const std::string& folder)
{
    return fs::path(path).lexically_normal().lexically_relative(fs::path(folder).lexically_normal()).native();
}

bool LiesInsideFolder(const std::string& path, const std::string& folder)
{
    if (path.empty() || folder.empty()) return false;
    std::error_code ec;
    const fs::path lexicalFolder = LexicalPath(folder, ec);
    if (ec) return false;
    const fs::path lexicalPath = LexicalPath(path, ec);
    if (ec || !StrictlyBelow(lexicalPath, lexicalFolder)) return false;

    const fs::path realFolder = fs::weakly_canonical(lexicalFolder, ec);
    if (ec || !LinksStayInside(lexicalPath, lexicalFolder, realFolder)) return false;
    const fs::path realPath = fs::weakly_canonical(lexicalPath, ec);
    return !ec && StrictlyBelow(realPath, realFolder);
}
