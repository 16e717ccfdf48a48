// The version comparison: the input's first line is one version text, the rest the other.

#include "fuzz_input.h"
#include "plug/version_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TwoTexts input = SplitAtFirstLineFeed(data, size);
    const int differ = VersionsDiffer(input.first, input.second);
    Expect(differ == 0 || differ == 1, "a result that is neither 0 nor 1");
    if (input.first.find("XXX") == std::string::npos && input.second.find("XXX") == std::string::npos) {
        Expect(differ == VersionsDiffer(input.second, input.first), "without wildcards the order mattered");
    }
    return 0;
}
