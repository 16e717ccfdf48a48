// The main of the suites that use umockdev testbeds.

#include <dlfcn.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr const char* kPreload = "libumockdev-preload.so.0";

void PrependToList(const char* variable, std::string value, char separator)
{
    const char* current = std::getenv(variable);
    if (current != nullptr && *current != '\0') value += separator + std::string(current);
    ::setenv(variable, value.c_str(), 1);
}

} // namespace

// A testbed reaches libudev only through umockdev's preload library, so the suite runs itself
// again with it when it is not loaded yet. That works for the suite run alone, by hand, and for
// each test that CTest starts.
int main(int argc, char** argv)
{
    if (::dlopen(kPreload, RTLD_NOW | RTLD_NOLOAD) == nullptr) {
        const char* preload = std::getenv("LD_PRELOAD");
        if (preload != nullptr && std::string_view(preload).find(kPreload) != std::string_view::npos) {
            std::fprintf(stderr, "%s is in LD_PRELOAD but was not loaded\n", kPreload);
            return 1;
        }
        PrependToList("LD_PRELOAD", kPreload, ':');
        // A sanitizer's runtime then no longer comes first, which is fine for these suites.
        PrependToList("ASAN_OPTIONS", "verify_asan_link_order=0", ':');
        ::execv("/proc/self/exe", argv);
        std::perror("execv");
        return 1;
    }
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
