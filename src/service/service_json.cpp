/*
 * Reads members of the service's JSON objects as text and turns that text into integers and flags,
 * so a value sent as a number or as a string is read alike.
 */
#include "service/service_json.h"

#include <algorithm>
#include <limits>

std::optional<std::string> MemberText(const nlohmann::json& object, std::string_view name)
{
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto member = object.find(name);
    if (member == object.end()) {
        return std::nullopt;
    }
    if (member->is_string()) {
        return member->get<std::string>();
    }
    if (member->is_primitive()) {
        return member->dump();
    }
    return std::nullopt; // an array or object has no text
}

std::string TextField(const nlohmann::json& object, std::string_view name)
{
    std::optional<std::string> text = MemberText(object, name);
    // A JSON null dumps as "null", so a null member and the string "null" both give empty text.
    if (!text || *text == "null") {
        return {};
    }
    return std::move(*text);
}

int32_t DecimalPrefix(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // Clamping at 2^31 keeps value from overflowing and lets "-2147483648" give the smallest
    // int32; "99999999999" gives 2147483647 and "12abc" gives 12.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        value = std::min(value * 10 + (text[pos] - '0'), kLimit);
    }
    if (negative) {
        return static_cast<int32_t>(-value);
    }
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

int32_t IntegerField(const nlohmann::json& object, std::string_view name)
{
    const std::optional<std::string> text = MemberText(object, name);
    // A missing member, an array or an object gives 0; 3.7 gives 3, and true gives 0.
    return text ? DecimalPrefix(*text) : 0;
}

bool FlagField(const nlohmann::json& object, std::string_view name)
{
    // Only boolean true or the string "true" counts; "True" and 1 give false.
    return MemberText(object, name) == "true";
}
