/*
 * Builds the file-list side of a download area for tests. A list's text names each file with its
 * folder and MD5. That text and every listed file are served from an HttpsServer. Digests of a
 * local folder can then be compared with what was served.
 */
#include "support/download_area.h"

#include "platform/md5.h"
#include "support/utf16.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// The file's folder below the list's location, with a trailing "/"; empty for the root.
std::string RelativeFolder(const ListedFile& file)
{
    // A folder of a single blank marks the list's root, which gets no prefix.
    if (file.folder == " ") return "";
    std::string folder = file.folder;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    return folder + "/";
}

} // namespace

// Each file gives a line "name,folder,md5" ending in CRLF; a root file "a.txt" gives "a.txt,
// ,<md5>". Retired paths follow under their own header.
std::string FileListText(const std::vector<ListedFile>& files, const std::vector<std::string>& retired)
{
    std::string text = "[Version]\r\n1.2\r\n[Files]\r\n";
    for (const ListedFile& file : files) {
        text += file.name + "," + file.folder + "," + Md5OfBytes(file.content) + "\r\n";
    }
    text += "[Deleted Files]\r\n";
    for (const std::string& path : retired) text += path + "\r\n";
    return text;
}

void ServeBytes(HttpsServer& server, const std::string& path, const std::string& content)
{
    // The content is captured by value, so it outlives the caller's string.
    server.Get(path, [content](const httplib::Request& request, httplib::Response& response) {
        ServeContent(request, response, content);
    });
}

void ServeFileList(HttpsServer& server, const std::string& location, const std::vector<ListedFile>& files,
                   const std::vector<std::string>& retired)
{
    // The list is served as UTF-16LE. Each file is served at location + folder + name, with
    // backslashes turned into "/": folder "x\y" and name "f" under "/L" give "/L/x/y/f".
    ServeBytes(server, location + "/FileList.txt", AsciiToUtf16Le(FileListText(files, retired)));
    for (const ListedFile& file : files) {
        ServeBytes(server, location + "/" + RelativeFolder(file) + file.name, file.content);
    }
}

std::map<std::string, std::string> FolderDigests(const fs::path& folder)
{
    std::map<std::string, std::string> digests;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            // Keys are paths relative to `folder`, such as "sub/f", so they can be compared with
            // what was served.
            digests[fs::relative(entry.path(), folder).string()] = *Md5OfFile(entry.path().string());
        }
    }
    return digests;
}
