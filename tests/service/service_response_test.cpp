/*
 * Tests how the service's JSON answer is read into a ServiceResponse. The answer is an envelope
 * with Status, returnString, AdditionalData and ErrorMessage. A returnString that holds JSON text
 * as a string is unnested first. The result then depends on the method the answer came from and on
 * the type the returnString turns out to have. Malformed, truncated, random and very deeply nested
 * input must neither crash nor throw.
 */
#include "service/service_response.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr const char* kUpdates = "GetUpdatesWithLicensesBySerial";
constexpr const char* kProducts = "GetAvailableProductsForSerial";

TEST(UndoStringNesting, TurnsStringsHoldingJsonIntoJson)
{
    // The quotes around the nested array go because they stand next to "[" and "]". The escaped
    // quotes inside become plain ones once their backslashes are dropped.
    EXPECT_EQ(UndoStringNesting(R"({"returnString":"[{\"ID\":8},{\"ID\":512}]","Status":0})"),
              R"({"returnString":[{"ID":8},{"ID":512}],"Status":0})");
    EXPECT_EQ(UndoStringNesting(R"({"returnString":"{\"Url\":\"x\"}"})"), R"({"returnString":{"Url":"x"}})");
    // Every backslash goes, also inside data values.
    EXPECT_EQ(UndoStringNesting(R"({"FilePath":"Media\\Tarn\\9.1"})"), R"({"FilePath":"MediaTarn9.1"})");
    // A quotation mark next to an ordinary character stays.
    EXPECT_EQ(UndoStringNesting(R"({"a":"b"})"), R"({"a":"b"})");
}

TEST(ParseServiceResponse, ReadsTheEnvelope)
{
    // A plain-text returnString is kept as text, and then neither returnArray nor returnObject is
    // set.
    const ServiceResponse r = ParseServiceResponse(
        "", R"({"Status":7,"returnString":"https://example.test/get","AdditionalData":"2.0.0.1",)"
            R"("ErrorMessage":"Update required","ExtensionData":{}})");
    EXPECT_EQ(r.Status, 7);
    EXPECT_EQ(r.returnString, "https://example.test/get");
    EXPECT_EQ(r.AdditionalData, "2.0.0.1");
    EXPECT_EQ(r.ErrorMessage, "Update required");
    EXPECT_FALSE(r.returnArray);
    EXPECT_FALSE(r.returnObject);
}

TEST(ParseServiceResponse, ReadsMembersByTheirText)
{
    struct Case {
        std::string answer;
        int status;
        std::string additionalData;
        std::string errorMessage;
    };
    // Status is read from the leading digits of its text, whether it is a number or a string. It
    // is held at the int limit, gives 0 without digits and gives -1 when it is absent. JSON null
    // and the text "null" give an empty string, while numbers and booleans give their text.
    const std::vector<Case> cases = {
        {R"({"ErrorMessage":"x"})", -1, "", "x"},                          // no status: -1
        {R"({"Status":"12abc","AdditionalData":null,"ErrorMessage":"null"})", 12, "", ""},
        {R"({"Status":" -3","AdditionalData":42,"ErrorMessage":true})", -3, "42", "true"},
        {R"({"Status":"x","AdditionalData":"nul"})", 0, "nul", ""},         // no leading digits: 0
        {R"({"Status":99999999999})", 2147483647, "", ""},                // held at the limit
        {R"({"Status":{"a":1}})", 0, "", ""},
        // A byte that is not UTF-8 (Latin-1 "\xE9") is read as U+FFFD; the rest of the answer stands.
        {"{\"Status\":0,\"AdditionalData\":\"1.2\",\"ErrorMessage\":\"Caf\xE9 \xC3(\"}", 0, "1.2",
         "Caf\xEF\xBF\xBD \xEF\xBF\xBD("},
    };
    for (const Case& c : cases) {
        const ServiceResponse r = ParseServiceResponse("", c.answer);
        EXPECT_EQ(r.Status, c.status) << c.answer;
        EXPECT_EQ(r.AdditionalData, c.additionalData) << c.answer;
        EXPECT_EQ(r.ErrorMessage, c.errorMessage) << c.answer;
    }
}

TEST(ParseServiceResponse, UnnestsAReturnStringHoldingAnArray)
{
    const std::string answer =
        R"({"Status":0,"returnString":"[{\"ID\":512,\"FilePath\":\"https:\/\/dl.test\/a\"},{\"ID\":2048}]"})";
    for (const char* method : {kUpdates, kProducts}) {
        const ServiceResponse r = ParseServiceResponse(method, answer);
        ASSERT_TRUE(r.returnArray) << method;
        ASSERT_EQ(r.returnArray->size(), 2u);
        EXPECT_EQ((*r.returnArray)[0]["FilePath"], "https://dl.test/a");
        EXPECT_EQ(r.Status, 0);
    }
}

TEST(ParseServiceResponse, ReadsReturnStringByMethodAndType)
{
    struct Case {
        const char* method;
        std::string returnString;
        int status;
        std::string text;
        bool array;
        bool object;
    };
    // For kProducts and for no method, a returnString of "null" sets Status to 1. For kUpdates the
    // service's own status stays. For the two named methods an empty array, text or an object is
    // not kept. For no method, text, an object and an array are each kept, while null, numbers and
    // booleans are dropped.
    const std::vector<Case> cases = {
        {kProducts, R"("null")", 1, "", false, false},
        {"", R"("null")", 1, "", false, false},
        {kUpdates, R"("null")", 4, "", false, false}, // the service's status stays
        {kUpdates, R"("text")", 4, "", false, false},
        {kUpdates, R"({"a":1})", 4, "", false, false},
        {kProducts, "[]", 4, "", false, false},
        {kUpdates, "[]", 4, "", false, false},
        {"", R"("https://x.test/")", 4, "https://x.test/", false, false},
        {"", R"({"a":1})", 4, "", false, true},
        {"", "null", 4, "", false, false},
        {"", "17", 4, "", false, false},
        {"", "true", 4, "", false, false},
        {"", "[1]", 4, "", true, false},
    };
    for (const Case& c : cases) {
        // The answer's own Status is always 4, so any other expected status is one the parser set.
        const std::string answer = R"({"Status":4,"returnString":)" + c.returnString + "}";
        const ServiceResponse r = ParseServiceResponse(c.method, answer);
        EXPECT_EQ(r.Status, c.status) << c.method << " " << answer;
        EXPECT_EQ(r.returnString, c.text) << c.method << " " << answer;
        EXPECT_EQ(r.returnArray.has_value(), c.array) << c.method << " " << answer;
        EXPECT_EQ(r.returnObject.has_value(), c.object) << c.method << " " << answer;
    }
}

TEST(ParseServiceResponse, AnswerThatIsNoObjectLeavesEverythingUnread)
{
    // Empty text, HTML, a top-level array, a lone string and an object cut before its closing
    // brace all leave Status at -1 and nothing read.
    for (const std::string answer : {"", "<html>Server Error</html>", "[1,2]", "\"Status\"", "{\"Status\":3"}) {
        const ServiceResponse r = ParseServiceResponse(kUpdates, answer);
        EXPECT_EQ(r.Status, -1) << answer;
        EXPECT_FALSE(r.returnArray);
        EXPECT_TRUE(r.ErrorMessage.empty());
    }
}

TEST(ParseServiceResponse, SurvivesTruncatedAndRandomInput)
{
    const std::string answer =
        R"({"Status":0,"returnString":"[{\"ID\":8,\"AllowedVersion\":\"1.2\"}]","AdditionalData":"a",)"
        R"("ErrorMessage":null,"ExtensionData":{}})";
    // Every prefix of a valid answer, for both kinds of method, must come back without crashing or
    // throwing. The loop expects nothing beyond finishing.
    for (size_t length = 0; length <= answer.size(); ++length) {
        ParseServiceResponse(kUpdates, answer.substr(0, length));
        ParseServiceResponse("", answer.substr(0, length));
    }
    // A fixed seed makes a failing round repeat. Odd rounds use any byte, and even rounds draw
    // from JSON-like characters that reach deeper into the parser.
    std::mt19937 random(20240611);
    const std::string alphabet = "{}[]\":,\\ nulltrue0123456789-.eE\x01\xff\xc3";
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 200, ' ');
        for (char& c : text) {
            c = round % 2 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
        }
        ParseServiceResponse(round % 3 ? "" : kUpdates, text);
    }
    // Deep nesting neither overflows the stack nor throws.
    const ServiceResponse broken = ParseServiceResponse("", "{\"Status\":1,\"x\":" + std::string(100000, '[') + "}");
    // 100000 unclosed "[" make the whole answer unreadable, so nothing is taken from it, not even
    // the Status that came before.
    EXPECT_EQ(broken.Status, -1);
    const std::string nested = std::string(100000, '[') + std::string(100000, ']');
    // The same depth, balanced and inside returnString, is read in full: the status stays 1 and
    // the array is kept.
    const ServiceResponse deep = ParseServiceResponse("", "{\"Status\":1,\"returnString\":" + nested + "}");
    EXPECT_EQ(deep.Status, 1);
    EXPECT_TRUE(deep.returnArray);
}

} // namespace
