/*
 * Finds folders from the environment and makes per-user file names for a shared folder;
 * PerUserName("app") for user id 1000 gives "app-1000".
 */
#include "platform/user_folders.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::optional<std::string> AbsoluteFolderOf(const char* variable)
{
    const char* path = std::getenv(variable);
    std::error_code ec;
    if (path == nullptr || path[0] != '/' || !fs::is_directory(path, ec)) return std::nullopt;
    return path;
}

std::string SharedTemporaryFolder()
{
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    // When temp_directory_path reports an error, /tmp is used.
    return ec ? "/tmp" : temp.string();
}

std::string PerUserName(const std::string& name)
{
    return name + "-" + std::to_string(::geteuid());
}
