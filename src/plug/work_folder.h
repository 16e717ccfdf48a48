#pragma once

#include <string>

// The work folder: "Valtreck" under $XDG_CACHE_HOME when that is an absolute path to a folder,
// else under ~/.cache when that is a folder, else "Valtreck-<user id>" in the temporary folder,
// which other users share. Chosen anew at every call and logged. A folder under the user's own
// cache is neither created nor checked; the one in the temporary folder is made private when
// missing, and refused (empty result, logged) when it is a link or another user's.
std::string GetTempRoot();
