#include "platform/latin1.h"

namespace {

// Length of the UTF-8 sequence that starts with `lead`, 0 for a byte that cannot start one.
int SequenceLength(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

std::string Utf8ToLatin1(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int length = SequenceLength(lead);
        bool valid = length > 0 && i + length <= utf8.size();
        for (int k = 1; valid && k < length; ++k) {
            valid = IsContinuation(static_cast<unsigned char>(utf8[i + k]));
        }
        if (!valid) {
            out.push_back('?');
            ++i;
            continue;
        }
        if (length == 1) {
            out.push_back(static_cast<char>(lead));
        } else if (length == 2) {
            // Two-byte sequences cover U+0080..U+07FF; only up to U+00FF fits in one byte.
            const unsigned codePoint = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            out.push_back(codePoint <= 0xFF ? static_cast<char>(codePoint) : '?');
        } else {
            out.push_back('?');
        }
        i += length;
    }
    return out;
}
