/*
 * Converts UTF-8 one sequence at a time with Utf8SequenceAt. A decoded sequence gives one output
 * byte; a malformed position gives one '?' and advances a single byte.
 */
#include "platform/latin1.h"

#include "platform/utf8.h"

std::string Utf8ToLatin1(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        const std::optional<Utf8Sequence> sequence = Utf8SequenceAt(utf8, at);
        if (!sequence) {
            out.push_back('?');
            ++at;
            continue;
        }
        out.push_back(sequence->codePoint <= 0xFF ? static_cast<char>(sequence->codePoint) : '?');
        at += sequence->length;
    }
    return out;
}
