// The service answer parser. The input's first line is the method (seeds hold each method
// name), the rest is the answer.

#include "fuzz_input.h"
#include "platform/utf8.h"
#include "service/service_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TwoTexts input = SplitAtFirstLineFeed(data, size);
    const ServiceResponse response = ParseServiceResponse(input.first, input.second);
    Expect(!response.returnArray || (response.returnArray->is_array() && !response.returnArray->empty()),
           "a return array that is no array or is empty");
    Expect(!response.returnObject || response.returnObject->is_object(), "a return object that is no object");
    // Whatever bytes came, the texts read are UTF-8.
    for (const std::string* text : {&response.returnString, &response.AdditionalData, &response.ErrorMessage}) {
        Expect(ValidUtf8(*text) == *text, "a text that is not UTF-8");
    }
    return 0;
}
