#pragma once

#include <string>
#include <string_view>

// The trace log and the report are 8-bit files in which each character is the byte of the
// same value. Text in memory is UTF-8: code points up to 255 become their byte, anything
// else (and any malformed UTF-8 sequence) becomes '?'.
std::string Utf8ToLatin1(std::string_view utf8);
