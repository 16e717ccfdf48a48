#pragma once

#include "update/file_list_entry.h"

#include <cstdint>
#include <string>

// A listed file missing from the plug, listed with the digest of `content`: what the plug writer
// is handed after the local check.
FileListEntry Entry(int32_t row, const std::string& name, const std::string& subfolder, const std::string& content);
