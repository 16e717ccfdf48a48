#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How the service's JSON members are read. A member's text is a string's characters, or a
// number, true, false or null as written ("null" for null); an absent member, an array or an
// object has no text.
std::optional<std::string> MemberText(const nlohmann::json& object, std::string_view name);

// Text field: an absent member or one that reads exactly "null" is empty.
std::string TextField(const nlohmann::json& object, std::string_view name);

// Integer field: the member's text as a decimal integer (white space skipped, optional sign,
// digits up to the first other character, held at the limits of the type); 0 without digits.
int32_t IntegerField(const nlohmann::json& object, std::string_view name);
int32_t DecimalPrefix(std::string_view text);

// Flag field: true only when the text is exactly "true".
bool FlagField(const nlohmann::json& object, std::string_view name);
