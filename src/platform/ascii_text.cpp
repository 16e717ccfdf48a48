/*
 * Compares and lowers text byte by byte, folding only 'A' to 'Z' onto 'a' to 'z', so every other
 * byte, including those of multibyte characters, stays as it is.
 */
#include "platform/ascii_text.h"

#include <algorithm>

namespace {

char LowerAsciiCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(char a, char b)
{
    return LowerAsciiCharacter(a) == LowerAsciiCharacter(b);
}

} // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, SameIgnoringCase);
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part)
{
    // An empty part also gives an empty match range, so it counts as not contained, even in empty
    // text.
    return !std::ranges::search(text, part, SameIgnoringCase).empty();
}

std::string LowerAscii(std::string_view text)
{
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), LowerAsciiCharacter);
    return lower;
}
