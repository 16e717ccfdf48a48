/*
 * Checks ValidUtf8, which keeps well-formed UTF-8 and writes U+FFFD in place of each byte outside
 * a valid sequence. It also checks Utf8ToLatin1, which writes each code point up to 255 as one
 * byte and a '?' for anything else.
 */
#include "platform/latin1.h"
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ValidUtf8, KeepsWellFormedTextAndReplacesEveryOtherByte)
{
    // U+FFFD encoded as UTF-8.
    constexpr const char* kReplacement = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    // The replacement is per byte, not per sequence: a three-byte sequence cut after two bytes
    // gives two replacements, and an overlong form, a surrogate or a code point above U+10FFFF
    // gives one for each of its bytes.
    const std::vector<Case> cases = {
        {"ASCII and sequences of two, three and four bytes", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a Latin-1 byte", "Caf\xE9!", std::string("Caf") + kReplacement + "!"},
        {"a sequence cut at the end", "a\xE2\x82", std::string("a") + kReplacement + kReplacement},
        {"a lone continuation byte", "\x80z", std::string(kReplacement) + "z"},
        {"an overlong form", "\xC0\xAF", std::string(kReplacement) + kReplacement},
        {"an overlong three-byte form", "\xE0\x80\xAF", std::string(kReplacement) + kReplacement + kReplacement},
        {"a surrogate", "\xED\xA0\x80", std::string(kReplacement) + kReplacement + kReplacement},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::string(kReplacement) + kReplacement + kReplacement + kReplacement},
        {"a NUL stays text", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ValidUtf8(c.text), c.expected) << c.what;
    }
}

TEST(Utf8ToLatin1, WritesEachCharacterUpTo255AsItsByte)
{
    EXPECT_EQ(Utf8ToLatin1("caf\xC3\xA9 \xC3\xBF"), "caf\xE9 \xFF");
    // The euro sign and U+0100 lie above 255, so each becomes one '?'.
    EXPECT_EQ(Utf8ToLatin1("\xE2\x82\xAC \xC4\x80"), "? ?");
    EXPECT_EQ(Utf8ToLatin1("\xE9\xC3"), "??");
}

} // namespace
