/*
 * Utf8SequenceAt reads one well-formed sequence, with its length taken from the lead byte's range.
 * EncodeUtf8 writes a code point in its shortest form. ValidUtf8 copies text through
 * ForEachValidUtf8Piece, so each byte that starts no sequence becomes U+FFFD.
 */
#include "platform/utf8.h"

namespace {

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

std::optional<Utf8Sequence> Utf8SequenceAt(std::string_view text, size_t at)
{
    if (at >= text.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return Utf8Sequence{lead, 1};

    size_t length = 0;
    char32_t codePoint = 0;
    char32_t smallest = 0; // below it the form is overlong
    // Bytes 80 to C1 and F5 to FF fall to the else: C0 and C1 only start overlong forms, and F5
    // and above exceed U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - at < length) return std::nullopt;
    for (size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(text[at + k]);
        if (!IsContinuation(byte)) return std::nullopt;
        // Six bits per continuation byte: E2 82 AC builds 0x2, then 0x82, then 0x20AC.
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    // E0 80 80 gives 0, below 0x800, so it is overlong; ED A0 80 gives the surrogate 0xD800; F4 90
    // 80 80 gives 0x110000.
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return std::nullopt;
    }
    return Utf8Sequence{codePoint, length};
}

size_t EncodeUtf8(char32_t codePoint, char (&bytes)[4])
{
    if (codePoint < 0x80) {
        bytes[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        bytes[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        bytes[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    bytes[0] = static_cast<char>(0xF0 | (codePoint >> 18));
    bytes[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 4;
}

void AppendUtf8(char32_t codePoint, std::string& out)
{
    char bytes[4];
    out.append(bytes, EncodeUtf8(codePoint, bytes));
}

std::string ValidUtf8(std::string_view text)
{
    std::string out;
    // Each replaced byte grows to three, so the string can still outgrow this.
    out.reserve(text.size());
    ForEachValidUtf8Piece(text, [&out](std::string_view piece) { out.append(piece); });
    return out;
}
