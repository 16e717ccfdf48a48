#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One parsed answer of the update service.
struct ServiceResponse {
    std::string returnString;               // "returnString" when it is a text
    std::string AdditionalData;             // empty when absent or "null"
    int32_t Status = -1;                    // -1 when none was read
    std::string ErrorMessage;               // empty when absent or "null"
    std::optional<nlohmann::json> returnArray;  // "returnString" as an array of at least one element
    std::optional<nlohmann::json> returnObject; // "returnString" as an object
};

// Undoes the service's habit of sending JSON inside strings: a quotation mark before "{" or
// after "}" goes, every backslash goes, then a quotation mark before "[" or after "]" goes.
std::string UndoStringNesting(std::string_view answer);

// Reads an answer text of the service. `method` is the REST method of the request (or empty);
// it decides how "returnString" is read. A byte that is not part of UTF-8 text is read as U+FFFD.
// Never throws: whatever could be read is returned.
ServiceResponse ParseServiceResponse(std::string_view method, std::string_view answer);
