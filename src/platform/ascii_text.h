#pragma once

#include <string>
#include <string_view>

// Text compared as protocols and file systems compare names: ASCII letters without regard to case,
// every other byte as it is (no locale takes part).
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool ContainsIgnoringCase(std::string_view text, std::string_view part);

// `text` with its ASCII capitals made small, as a key for names compared that way.
std::string LowerAscii(std::string_view text);
