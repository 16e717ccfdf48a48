#pragma once

#include <string>
#include <string_view>

// `text` cut to at most `maxChars` UTF-16 code units, never inside a character: the limit of
// a fixed-size text field of the window, as many characters as the field holds.
std::string LimitChars(std::string_view text, int maxChars);

// The width of the window's status, heading and serial texts.
constexpr int kShortTextChars = 99;
