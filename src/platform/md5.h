#pragma once

#include <optional>
#include <string>
#include <string_view>

// Results of GetFileMd5.
enum Md5FileResult : int {
    kMd5Done = 0,
    kMd5CannotOpen = 1,   // missing, or not a regular file
    kMd5NoContext = 2,    // no digest context
    kMd5NoHashObject = 3, // the digest could not be started
    kMd5HashFailed = 5,   // hashing a block failed
    kMd5ReadFailed = 6,
};

// Sets `digest` to the MD5 of the file's content as 32 lowercase hexadecimal digits and returns
// kMd5Done; on any other result `digest` is left empty. Only a regular file is opened as a file:
// a folder, device or pipe in its place counts as one that cannot be opened. The file is read in
// blocks, never whole.
int GetFileMd5(const std::string& path, std::string& digest);

// The same digest; nothing when the file cannot be opened or read.
std::optional<std::string> Md5OfFile(const std::string& path);

// MD5 of a buffer as 32 lowercase hexadecimal digits.
std::string Md5OfBytes(std::string_view bytes);
