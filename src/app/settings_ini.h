#pragma once

#include "service/service_credentials.h"

#include <functional>
#include <string>
#include <string_view>

// Text in the INI form that QSettings writes and reads (IniFormat), read the way QSettings reads
// it, but with each value held only in memory that is overwritten when it goes: the settings file
// holds the service password. Where QSettings loses a value, this reader keeps it:
// - an unquoted comma is part of the text (QSettings makes a list of it, which gives no text);
// - every setting is found, a later one of the same name replacing an earlier one (QSettings
//   misses some: all of [service] when the file also has a section such as [service\a], or a
//   key written "service/host" in [General]);
// - each byte that is not UTF-8 reads as U+FFFD (QSettings drops a cut sequence at the end of a
//   value, and may drop the character after one that an escape or a quote interrupts);
// - a byte-order mark at the start of a value is kept (QSettings drops it).
// Values that Qt stores for types other than text ("@Variant(...)", "@Rect(...)",
// "@Invalid()", ...) read as empty.
using IniSettingTaker = std::function<void(const std::string& name, const SecretText& value)>;

// Calls `take` with the name of each setting ("section/key", or "key" in [General]) and its text,
// in the order of `text`.
void ForEachIniSetting(std::string_view text, const IniSettingTaker& take);
