#include "service/service_response.h"

#include "platform/utf8.h"
#include "service/service_json.h"
#include "service/service_methods.h"

namespace {

enum class Side { Before, After };

// Removes each quotation mark that stands directly before (or after) `mark`.
std::string RemoveQuotesNextTo(std::string_view text, char mark, Side side)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const bool touches = side == Side::Before ? i + 1 < text.size() && text[i + 1] == mark
                                                  : i > 0 && text[i - 1] == mark;
        if (text[i] != '"' || !touches) {
            result += text[i];
        }
    }
    return result;
}

// Takes the member out of the document: moving, unlike copying, is safe at any depth of nesting.
void ReadReturnString(nlohmann::json& document, std::string_view method, ServiceResponse& response)
{
    const auto member = document.find("returnString");
    if (member == document.end()) {
        return;
    }
    if (member->is_array() && !member->empty()) {
        response.returnArray = std::move(*member);
        return;
    }
    if (method == kUpdatesMethod) {
        return;
    }
    if (member->is_string()) {
        if (member->get_ref<const std::string&>() == "null") {
            response.Status = 1;
        } else {
            response.returnString = member->get<std::string>();
        }
    } else if (member->is_object()) {
        response.returnObject = std::move(*member);
    }
}

} // namespace

std::string UndoStringNesting(std::string_view answer)
{
    std::string text = RemoveQuotesNextTo(answer, '{', Side::Before);
    text = RemoveQuotesNextTo(text, '}', Side::After);
    std::erase(text, '\\');
    text = RemoveQuotesNextTo(text, '[', Side::Before);
    return RemoveQuotesNextTo(text, ']', Side::After);
}

ServiceResponse ParseServiceResponse(std::string_view method, std::string_view answer)
{
    ServiceResponse response;
    try {
        // Bytes that are not UTF-8 (a Latin-1 letter in a message, say) would make the whole answer
        // unreadable; as U+FFFD they cost only themselves.
        nlohmann::json document = nlohmann::json::parse(ValidUtf8(UndoStringNesting(answer)), nullptr, false);
        if (!document.is_object()) {
            return response;
        }
        if (document.contains("Status")) {
            response.Status = IntegerField(document, "Status");
        }
        ReadReturnString(document, method, response);
        response.AdditionalData = TextField(document, "AdditionalData");
        response.ErrorMessage = TextField(document, "ErrorMessage");
    } catch (...) {
        // What was read so far stands; the status stays -1 when it was not reached.
    }
    return response;
}
