#pragma once

#include <ctime>
#include <string>
#include <string_view>

// Appends one dated line to "err.log" in the current directory. Callable from any thread;
// never fails visibly and never waits: a log that cannot be written, or anything but a regular
// file in its place (a pipe, a device, a folder), loses the entry silently.
void LogError(std::string_view text);

// The bytes of one entry for the given local time: "Y-M-D h:m:s - text\r\n", numbers without
// leading zeros, the text in ISO 8859-1 with each of its line breaks (CR LF, bare CR, bare LF)
// written as CR LF.
std::string FormatLogEntry(const std::tm& localTime, std::string_view text);

// A local time as "Y-M-D h:m:s", every number without leading zeros, as the log and the report
// write it.
std::string FormatLocalTime(const std::tm& localTime);
