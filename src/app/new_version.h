#pragma once

#include "app/window_messages.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// What the update service says of a newer version of this program.
struct NewVersionNotice {
    std::string version;   // shown in the link
    std::string address;   // where the link leads; may be empty
    bool required = false; // the program must be updated before it works on a plug again
};

// The service's status that makes the new version mandatory.
inline constexpr int32_t kNewVersionRequiredStatus = 7;

// Asks whether a version newer than `programVersion` exists: a result of CallServiceApi, and the
// answer text in `answer` when it is 0. Setting `cancel` ends a query on its way.
using NewVersionQuery =
    std::function<int(const std::string& programVersion, std::string& answer, const std::atomic<int>& cancel)>;

// The query through the update service, with the service settings of the utility.
int AskServiceForNewVersion(const std::string& programVersion, std::string& answer, const std::atomic<int>& cancel);

// The notice in a query's result and answer; nothing when the query failed or no version is named.
std::optional<NewVersionNotice> ReadNewVersionAnswer(int queryResult, std::string_view answer);

// The text of the new-version link. The whole link holds at most 99 characters, so a longer
// version is cut to fit.
std::string NewVersionLinkText(std::string_view version);

// The check of a run, on its own thread: one query; when it names a version, WM_NEW_VERSION with
// the version and the address, then, when that version is mandatory, WM_NEW_VERSION_REQUIRED; each
// send waits until the window has handled it. A failed query sends nothing. Once `cancel` is set
// (the window closes), nothing more is sent.
void NewVersionThread(MainWindowTarget& window, const NewVersionQuery& query, const std::string& programVersion,
                      const std::atomic<int>& cancel);
