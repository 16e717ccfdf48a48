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

// Writes `codePoint` (at most U+10FFFF, no surrogate) encoded as UTF-8 into `bytes`; returns how
// many of them it takes, 1 to 4.
size_t EncodeUtf8(char32_t codePoint, char (&bytes)[4]);

// Appends `codePoint` (at most U+10FFFF, no surrogate) encoded as UTF-8.
void AppendUtf8(char32_t codePoint, std::string& out);

// The replacement character U+FFFD, for what cannot be read as text.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Passes `text` on to `piece` part by part, each byte that starts no well-formed sequence replaced
// by U+FFFD: for a caller whose copy must live in memory of its own choosing.
template <typename Piece>
void ForEachValidUtf8Piece(std::string_view text, Piece&& piece)
{
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD
    size_t valid = 0; // where the well-formed bytes not yet passed on begin
    for (size_t at = 0; at < text.size();) {
        if (const std::optional<Utf8Sequence> sequence = Utf8SequenceAt(text, at)) {
            at += sequence->length;
            continue;
        }
        piece(text.substr(valid, at - valid));
        piece(kReplacement);
        valid = ++at;
    }
    piece(text.substr(valid));
}

// `text` with every byte that starts no well-formed sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);
