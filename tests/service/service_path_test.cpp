/*
 * Tests how a request path is built for the update service. A path is the base, the method and the
 * argument joined by "/" with a closing "/", and blanks in the argument are sent as %20. Each
 * argument value is first percent-encoded, but only for bytes that could change the path's
 * meaning. Form values are appended to a SecretText, keeping only unreserved characters.
 */
#include "service/service_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ServiceRequestPath, JoinsPartsAndSendsBlanksAsPercent20)
{
    EXPECT_EQ(ServiceRequestPath("/TivraWebApiLive/api", "GetNewVersion", "1.0.0.12"),
              "/TivraWebApiLive/api/GetNewVersion/1.0.0.12/");
    EXPECT_EQ(ServiceRequestPath("/api", "M", "a b/ c"), "/api/M/a%20b/%20c/");
    // An empty base and an empty argument still keep every separator: "" + "/M" + "/" + "" + "/"
    // gives "/M//".
    EXPECT_EQ(ServiceRequestPath("", "M", ""), "/M//");
}

TEST(EncodeServiceArgument, EncodesOnlyWhatCouldChangeThePath)
{
    struct Case {
        std::string value;
        std::string expected;
    };
    // Only a whole value of "." or ".." is encoded, since either one as a path segment would be
    // read as a step in the path. "..." and the dots inside a version stay as they are. Control
    // bytes, "/", "?", "#", "%" and bytes above ASCII become %XX.
    const std::vector<Case> cases = {
        {"8;1.2.0.3;;;0;512;9.1;;;5", "8;1.2.0.3;;;0;512;9.1;;;5"}, // ";" and "," travel unchanged
        {"512,9.1.0.4,2048,3.0.1.2", "512,9.1.0.4,2048,3.0.1.2"},
        {"AB 12", "AB 12"},                                          // blanks are left to the path
        {"a/b?c#d%e", "a%2Fb%3Fc%23d%25e"},
        {"x\r\ny\x7f", "x%0D%0Ay%7F"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"...", "..."},
        {"1.0.0.12", "1.0.0.12"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeServiceArgument(c.value), c.expected) << c.value;
    }
}

TEST(JoinServiceArguments, EncodesEachValueBeforeJoining)
{
    EXPECT_EQ(JoinServiceArguments({"-", "SER/1", "8;1 2;;;0"}), "-/SER%2F1/8;1 2;;;0");
    EXPECT_EQ(JoinServiceArguments({"AB12"}), "AB12");
    // An empty first value still gives its separator, so {"", "x"} gives "/x" and each value keeps
    // its position.
    EXPECT_EQ(JoinServiceArguments({"", "x"}), "/x");
}

TEST(FormEncode, KeepsOnlyUnreservedCharacters)
{
    const auto encoded = [](std::string_view value) {
        // The form starts with "a=" so that the test shows FormEncode appends to what is there and
        // does not replace it.
        SecretText form("a=");
        FormEncode(value, form);
        return std::string(form.view());
    };
    EXPECT_EQ(encoded("Az09-._~"), "a=Az09-._~");
    EXPECT_EQ(encoded("p&w=d +%"), "a=p%26w%3Dd%20%2B%25");
    EXPECT_EQ(encoded("\xC3\xA9"), "a=%C3%A9");
}

} // namespace
