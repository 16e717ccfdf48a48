#pragma once

#include <optional>
#include <string>

// The folder that environment variable `variable` names, when that is an absolute path to an
// existing folder. A relative path would depend on the current directory; the XDG base-directory
// rules say to ignore it.
std::optional<std::string> AbsoluteFolderOf(const char* variable);

// The temporary folder, which every user of the machine shares: $TMPDIR, else /tmp.
std::string SharedTemporaryFolder();

// `name` made the current user's own in a shared folder: "<name>-<user id>".
std::string PerUserName(const std::string& name);
