#include "plug/work_folder.h"

#include "plug/trace_log.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool IsFolder(const char* path)
{
    std::error_code ec;
    return path != nullptr && *path != '\0' && fs::is_directory(path, ec);
}

fs::path ChooseBaseFolder()
{
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); IsFolder(cache)) {
        return cache;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        const fs::path homeCache = fs::path(home) / ".cache";
        if (IsFolder(homeCache.c_str())) {
            return homeCache;
        }
    }
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : temp;
}

} // namespace

std::string GetTempRoot()
{
    const std::string root = (ChooseBaseFolder() / "Valtreck").string();
    LogError(root);
    return root;
}
