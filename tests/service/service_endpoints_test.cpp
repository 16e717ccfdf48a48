/*
 * Tests GetUpdatesWithLicensesBySerial and GetAvailableProductsForSerial against the recording
 * HTTPS service. The answer's "returnString" carries JSON text, which is parsed into
 * ProductUpdateInfo or ProductChoice lists. The returned int is either the status from the
 * envelope or a negative failure code. The fixture fills the outputs with marked "earlier" values
 * before each call, so every test can tell what a call replaced and what it left untouched.
 */
#include "service/service_credentials.h"
#include "service/service_endpoints.h"

#include "support/fake_update_service.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

// The route the server sees for the fixture's arguments, in decoded form: the three arguments
// joined by "/".
const std::string kUpdatesPath = "/api/GetUpdatesWithLicensesBySerial/-/AB 12/512;9.0.0.1;;;0/";
const std::string kProductsPath = "/api/GetAvailableProductsForSerial/AB 12/";

// `text` as a JSON string, the way the service nests JSON inside "returnString".
std::string Quoted(const std::string& text)
{
    // nlohmann dumps a string as a quoted JSON string with its quotes and backslashes escaped, so
    // "[1]" becomes "\"[1]\"".
    return nlohmann::json(text).dump();
}

ProductUpdateInfo EarlierUpdate()
{
    ProductUpdateInfo info;
    // 99 marks an entry no answer in these tests produces, so a kept list is easy to tell from a
    // replaced one.
    info.ID = 99;
    return info;
}

ProductChoice EarlierChoice()
{
    ProductChoice choice;
    choice.productType = 99;
    return choice;
}

class EndpointTest : public ::testing::Test {
protected:
    void SetUp() override { g_accessToken.Clear(); }
    void TearDown() override { g_accessToken.Clear(); }

    int GetUpdates(const std::atomic<int>* cancel = nullptr)
    {
        return GetUpdatesWithLicensesBySerial("-", "AB 12", "512;9.0.0.1;;;0", updates, message, cancel,
                                              service.Settings());
    }
    int GetProducts() { return GetAvailableProductsForSerial("AB 12", choices, message, service.Settings()); }

    FakeUpdateService service;
    std::vector<ProductUpdateInfo> updates = {EarlierUpdate()};
    std::vector<ProductChoice> choices = {EarlierChoice()};
    std::string message = "earlier";
};

TEST_F(EndpointTest, UpdatesAreReadFromAStringHoldingAnArray)
{
    // As the service sends it: the array travels as JSON text inside "returnString".
    const std::string entries =
        R"([{"ID":512,"Name":"TVW","AllowedVersion":"9.1.0.4","FilePath":"https://dl.test/Media\\TVW\\9.1",)"
        R"("FileName":"FileList.txt","ObjectGuid":"g-1","UpdateAvailable":true,"ErrorCode":3,)"
        R"("ErrorMessage":"null","AdditionalFiles":"https://dl.test/extra","FeatureValue":"5"},)"
        R"({"ID":"2048","FilePath":"null","UpdateAvailable":"True"},7])";
    // The envelope's status of 9 comes back as the result. The text "null" gives an empty
    // ErrorMessage and FilePath, a numeric string such as "2048" or "5" is read as a number, and
    // the bare 7 is dropped.
    service.Answer(kUpdatesPath, Envelope(Quoted(entries), 9, R"("Some message")"));

    EXPECT_EQ(GetUpdates(), 9);
    EXPECT_EQ(message, "Some message");
    ASSERT_EQ(updates.size(), 2u); // an element that is no object names no product
    const ProductUpdateInfo& first = updates[0];
    EXPECT_EQ(first.ID, 512);
    EXPECT_EQ(first.Name, "TVW");
    EXPECT_EQ(first.AllowedVersion, "9.1.0.4");
    EXPECT_EQ(first.FilePath, "https://dl.test/MediaTVW9.1"); // backslashes are lost
    EXPECT_EQ(first.FileName, "FileList.txt");
    EXPECT_EQ(first.ObjectGuid, "g-1");
    EXPECT_TRUE(first.UpdateAvailable);
    EXPECT_EQ(first.ErrorCode, 3);
    EXPECT_EQ(first.ErrorMessage, "");
    EXPECT_EQ(first.AdditionalFiles, "https://dl.test/extra");
    EXPECT_EQ(first.FeatureValue, 5);
    const ProductUpdateInfo& second = updates[1];
    EXPECT_EQ(second.ID, 2048);
    EXPECT_EQ(second.FilePath, "");
    EXPECT_FALSE(second.UpdateAvailable); // "True" is no flag
    EXPECT_EQ(second.ErrorCode, 0);
    EXPECT_EQ(second.AllowedVersion, "");
}

TEST_F(EndpointTest, UpdatesWithoutEntriesLeaveTheListAsItWas)
{
    // An empty array, the text "null" and JSON null each leave the list as it was but still return
    // the status. The message "null" reads as empty, so it is reset to "earlier" for the next
    // round.
    for (const std::string returnString : {"[]", R"("null")", "null"}) {
        service.Answer(kUpdatesPath, Envelope(returnString, 11, "null"));
        EXPECT_EQ(GetUpdates(), 11) << returnString;
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0].ID, 99);
        EXPECT_EQ(message, "");
        message = "earlier";
    }
}

TEST_F(EndpointTest, UpdatesFailures)
{
    struct Case {
        std::string body;
        int result;
    };
    // The null-reference text gives -2, and any other failure gives -1. In both cases the list and
    // message are left as they were.
    const std::vector<Case> cases = {
        {Envelope(R"("Object reference not set to an instance of an object.")"), -2},
        {Envelope(R"("Server Error")"), -1},
        {"no envelope", -1},
    };
    for (const Case& c : cases) {
        service.Answer(kUpdatesPath, c.body);
        EXPECT_EQ(GetUpdates(), c.result) << c.body;
        EXPECT_EQ(updates.size(), 1u);
        EXPECT_EQ(message, "earlier");
    }
}

TEST_F(EndpointTest, UpdatesCancelledGiveMinusOne)
{
    service.Answer(kUpdatesPath, Envelope("[]"));
    // The flag is set before the call, so it returns -1 and writes nothing.
    const std::atomic<int> cancel{1};
    EXPECT_EQ(GetUpdates(&cancel), -1);
    EXPECT_EQ(message, "earlier");
}

TEST_F(EndpointTest, OffersAreReadIntoChoices)
{
    // ProductId becomes productType. A missing Count reads as 0, and version stays empty.
    const std::string offers = R"([{"ProductId":8,"FeatureValue":0,"Count":2},{"ProductId":4096,"FeatureValue":1}])";
    service.Answer(kProductsPath, Envelope(Quoted(offers), 16, R"("null")"));
    EXPECT_EQ(GetProducts(), 16);
    EXPECT_EQ(message, "");
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].productType, 8);
    EXPECT_EQ(choices[0].Count, 2);
    EXPECT_EQ(choices[1].productType, 4096);
    EXPECT_EQ(choices[1].FeatureValue, 1);
    EXPECT_EQ(choices[1].Count, 0);
    EXPECT_EQ(choices[1].version, "");
}

TEST_F(EndpointTest, OffersAnsweredWithTheNullTextGiveStatusOne)
{
    // A returnString of the text "null" gives status 1 whatever the envelope's own status is. The
    // message is still taken, and the choices are kept.
    service.Answer(kProductsPath, Envelope(R"("null")", 0, R"("No licence")"));
    EXPECT_EQ(GetProducts(), 1);
    EXPECT_EQ(message, "No licence");
    EXPECT_EQ(choices.size(), 1u);
}

TEST_F(EndpointTest, OffersFailureSaysSo)
{
    service.Answer(kProductsPath, Envelope(R"("Object reference not set to an instance of an object.")"));
    EXPECT_EQ(GetProducts(), -1);
    // On failure the message is set to a fixed text and the choices are left alone.
    EXPECT_EQ(message, "Could not connect to server");
    EXPECT_EQ(choices.size(), 1u);
}

} // namespace
