#pragma once

#include <string>
#include <string_view>

// The program's version text "%d.%d.%d.%d" from the build's version, which must have four
// numeric components; "--" when it has not.
std::string ProgramVersionText(std::string_view buildVersion);

// The version this program was built as.
std::string OwnProgramVersion();

// The main window's title for a version text.
std::string WindowTitle(const std::string& version);

// Horizontal logical DPI over 96, never below 1.0.
double DisplayScaleFromDpi(double dpi);
