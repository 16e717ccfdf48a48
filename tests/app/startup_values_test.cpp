/*
 * Checks the start-up helpers. A build string becomes a version text of exactly four numbers, or
 * "--". The window title puts that text after the program name. A DPI value becomes a display
 * scale that never drops below 1.
 */
#include "app/startup_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ProgramVersionText, FourNumbersOrNothing)
{
    // Each pair is a build string and the expected text. Leading zeros are dropped. A wrong number
    // of parts, an empty or non-numeric part, a minus sign or a part above 65535 all give "--".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1.0.3.10", "1.0.3.10"},
        {"01.2.3.004", "1.2.3.4"},
        {"65535.0.0.1", "65535.0.0.1"},
        {"", "--"},
        {"1.0", "--"},
        {"1.2.3", "--"},
        {"1.2.3.4.5", "--"},
        {"1.2.3.x", "--"},
        {"1..3.4", "--"},
        {"65536.0.0.1", "--"}, // a version part holds 16 bits
        {"-1.0.0.0", "--"},
    };
    for (const auto& [build, expected] : cases) {
        EXPECT_EQ(ProgramVersionText(build), expected) << build;
    }
}

TEST(WindowTitle, NamesTheVersion)
{
    EXPECT_EQ(WindowTitle("1.0.3.10"), "Kestrovane - 1.0.3.10");
    EXPECT_EQ(WindowTitle("--"), "Kestrovane - --");
}

TEST(DisplayScaleFromDpi, NeverBelowOne)
{
    // 144 / 96 gives 1.5; 72 / 96 would give 0.75, which is raised to 1.
    EXPECT_DOUBLE_EQ(DisplayScaleFromDpi(144), 1.5);
    EXPECT_DOUBLE_EQ(DisplayScaleFromDpi(96), 1.0);
    EXPECT_DOUBLE_EQ(DisplayScaleFromDpi(72), 1.0);
}

} // namespace
