/*
 * Asks the update service for a newer version of this program and tells the main window about it.
 * NewVersionThread runs the query, reads it through ReadNewVersionAnswer into a notice, and tests
 * `cancel` before each send. NewVersionLinkText builds the text the link shows.
 */
#include "app/new_version.h"

#include "app/app_settings.h"
#include "app/bounded_text.h"
#include "service/service_call.h"
#include "service/service_methods.h"
#include "service/service_path.h"
#include "service/service_response.h"

namespace {

constexpr std::string_view kLinkTextBefore = "Kestrovane ";
constexpr std::string_view kLinkTextAfter = " available. Click here to download the new version.";
// The link's own markup ("<a>", "</a>") counts towards its 99 characters.
constexpr int kLinkChars = 99 - 7;
// All texts are ASCII, so byte sizes are character counts: 92 − 11 ("Kestrovane ") − 51 (the tail)
// leaves 30 characters for the version.
constexpr int kLinkVersionChars =
    kLinkChars - static_cast<int>(kLinkTextBefore.size() + kLinkTextAfter.size());

} // namespace

int AskServiceForNewVersion(const std::string& programVersion, std::string& answer, const std::atomic<int>& cancel)
{
    return CallServiceApi(kNewVersionMethod, JoinServiceArguments({programVersion}), answer, &cancel,
                          ChooseServiceEndpoint(g_appSettings.service));
}

std::optional<NewVersionNotice> ReadNewVersionAnswer(int queryResult, std::string_view answer)
{
    // A nonzero result is a failed query, and its answer is not parsed.
    if (queryResult != 0) {
        return std::nullopt;
    }
    const ServiceResponse response = ParseServiceResponse("", answer);
    if (response.AdditionalData.empty()) {
        return std::nullopt;
    }
    // AdditionalData becomes the version and returnString the address.
    return NewVersionNotice{response.AdditionalData, response.returnString,
                            response.Status == kNewVersionRequiredStatus};
}

std::string NewVersionLinkText(std::string_view version)
{
    std::string text(kLinkTextBefore);
    text += LimitChars(version, kLinkVersionChars);
    text += kLinkTextAfter;
    return text;
}

void NewVersionThread(MainWindowTarget& window, const NewVersionQuery& query, const std::string& programVersion,
                      const std::atomic<int>& cancel)
{
    std::string answer;
    const int result = query(programVersion, answer, cancel);
    const std::optional<NewVersionNotice> notice = ReadNewVersionAnswer(result, answer);
    // The query can take long, so a close that came during it ends the thread here without
    // sending.
    if (!notice || cancel) {
        return;
    }
    // The texts point into `notice`, which lives until this function returns. That is enough,
    // since each Send waits until the window has handled it.
    const NewVersionTexts texts{&notice->version, &notice->address};
    window.Send(WM_NEW_VERSION, 0, texts);
    // Tested again, because the window may have started closing while it handled the first
    // message.
    if (notice->required && !cancel) {
        window.Send(WM_NEW_VERSION_REQUIRED, 0, texts);
    }
}
