#pragma once

#include "support/https_server.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// One "[Files]" line of a file list: the file, its folder as the list writes it (" " for the
// root, "\" between nested folders) and its content, served at its place under the list's
// location.
struct ListedFile {
    std::string name;
    std::string folder;
    std::string content;
};

// The text of a file list with `files` (their digests computed) and the `retired` paths.
std::string FileListText(const std::vector<ListedFile>& files, const std::vector<std::string>& retired = {});

// Serves `content` at `path`, a range request from its first asked byte.
void ServeBytes(HttpsServer& server, const std::string& path, const std::string& content);

// Serves "FileList.txt" with `files` and `retired` at `location` of `server`, stored as a list
// is (UTF-16LE), and every listed file beside it.
void ServeFileList(HttpsServer& server, const std::string& location, const std::vector<ListedFile>& files,
                   const std::vector<std::string>& retired = {});

// Every regular file under `folder`, by its path below it, with its MD5.
std::map<std::string, std::string> FolderDigests(const std::filesystem::path& folder);
