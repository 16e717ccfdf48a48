#pragma once

#include <string>

// True when `path` lies strictly below `folder` once "." and ".." have been resolved as text and
// no symbolic link on the way leads out of `folder`: every link among the existing parts of the
// path must resolve, and to `folder` or below it. Links above `folder` (in `folder` itself) are
// followed on both sides. A relative path is taken from the current directory. Paths named by a
// file list or a service answer are outside input; whatever does not pass is never written,
// deleted or read.
bool LiesInsideFolder(const std::string& path, const std::string& folder);

// The same question, telling a path that leads out from one that cannot be told (a part longer
// than the system takes, a folder that cannot be read): such a path is neither written nor skipped
// as outside, and `why` gets the system's reason.
enum class PathPlace { Inside, Outside, Unknown };
PathPlace PlaceOfPath(const std::string& path, const std::string& folder, std::string* why = nullptr);

// `path` relative to `folder`, "." and ".." resolved as text, with "/" between its parts: how a
// path that LiesInsideFolder passed is reached from the folder's descriptor.
std::string PathBelow(const std::string& path, const std::string& folder);
