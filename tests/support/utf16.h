#pragma once

#include <string>
#include <string_view>

// The bytes of `text` in UTF-16LE without a byte-order mark, as a file list is stored.
std::string Utf16Le(std::u16string_view text);

// The same for ASCII text.
std::string AsciiToUtf16Le(std::string_view text);
