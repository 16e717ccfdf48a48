#include "plug/work_folder.h"

#include "platform/user_folders.h"
#include "plug/trace_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The user's own folder at `path` in a folder that other users share: made here, private, when
// missing; refused when it is a link or belongs to someone else, who could read or swap what the
// utility keeps there.
bool IsOwnFolder(const fs::path& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

// The user's own cache folder; nothing when there is none.
std::optional<fs::path> UserCacheFolder()
{
    if (const std::optional<std::string> cache = AbsoluteFolderOf("XDG_CACHE_HOME")) return *cache;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        const fs::path homeCache = fs::path(home) / ".cache";
        if (std::error_code ec; fs::is_directory(homeCache, ec)) return homeCache;
    }
    return std::nullopt;
}

} // namespace

std::string GetTempRoot()
{
    const std::optional<fs::path> cache = UserCacheFolder();
    const fs::path root = cache ? *cache / "Valtreck" : fs::path(SharedTemporaryFolder()) / PerUserName("Valtreck");
    if (!cache && !IsOwnFolder(root)) {
        LogError("Cannot use the work folder " + root.string());
        return {};
    }
    LogError(root.string());
    return root.string();
}
