/*
 * Writes each UTF-16 unit low byte first: 'A', unit 0x0041, becomes bytes 0x41 then 0x00. The
 * ASCII form widens each char first.
 */
#include "support/utf16.h"

std::string Utf16Le(std::u16string_view text)
{
    std::string bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

std::string AsciiToUtf16Le(std::string_view text)
{
    return Utf16Le(std::u16string(text.begin(), text.end()));
}
