#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Text in memory is UTF-8. Outside input may hold anything, so it is read one well-formed
// sequence at a time: no overlong form, no surrogate, nothing above U+10FFFF.

struct Utf8Sequence {
    char32_t codePoint = 0;
    size_t length = 0; // in bytes, 1 to 4
};

// The well-formed sequence that starts at byte `at` of `text`; nothing when the bytes there start
// none.
std::optional<Utf8Sequence> Utf8SequenceAt(std::string_view text, size_t at);

// Appends `codePoint` (at most U+10FFFF, no surrogate) encoded as UTF-8.
void AppendUtf8(char32_t codePoint, std::string& out);

// The replacement character U+FFFD, for what cannot be read as text.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// `text` with every byte that starts no well-formed sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);
