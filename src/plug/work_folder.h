#pragma once

#include <string>

// The work folder: "Valtreck" under $XDG_CACHE_HOME when that is a folder, else under ~/.cache
// when that is a folder, else under the user's temporary folder. Chosen anew at every call,
// neither created nor checked, and logged.
std::string GetTempRoot();
