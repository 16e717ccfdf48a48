/*
 * Derives start-up texts and numbers: the dotted version from the build's version string, the
 * window title from that version, and a display scale from a DPI.
 */
#include "app/startup_values.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

std::string ProgramVersionText(std::string_view buildVersion)
{
    std::string text;
    const char* cursor = buildVersion.data();
    const char* const end = cursor + buildVersion.size();
    // Each of the four parts must fit 16 bits, and from_chars rejects overflow. So "1.2.70000.4"
    // gives "--", "1.2.3" fails at the missing dot, and "1.2.3.4.5" fails at the leftover text.
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (cursor == end || *cursor != '.') {
                return "--";
            }
            ++cursor;
            text += '.';
        }
        // A version resource holds four 16-bit numbers.
        uint16_t number = 0;
        const auto [next, error] = std::from_chars(cursor, end, number);
        if (error != std::errc()) {
            return "--";
        }
        text += std::to_string(number);
        cursor = next;
    }
    return cursor == end ? text : "--";
}

std::string OwnProgramVersion()
{
    return ProgramVersionText(KESTROVANE_VERSION);
}

std::string WindowTitle(const std::string& version)
{
    return "Kestrovane - " + version;
}

double DisplayScaleFromDpi(double dpi)
{
    // 144 DPI gives 1.5; 72 DPI gives 1.0, not 0.75.
    return std::max(1.0, dpi / 96.0);
}
