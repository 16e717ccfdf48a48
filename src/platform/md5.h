#pragma once

#include <optional>
#include <string>
#include <string_view>

// MD5 of a file's content as 32 lowercase hexadecimal digits; nothing when the file cannot be
// opened or read. The file is read in blocks, never whole.
std::optional<std::string> Md5OfFile(const std::string& path);

// MD5 of a buffer as 32 lowercase hexadecimal digits.
std::string Md5OfBytes(std::string_view bytes);
