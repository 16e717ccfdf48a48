#include "service/service_credentials.h"
#include "service/service_settings.h"

#include <gtest/gtest.h>

namespace {

TEST(ChooseServiceEndpoint, TakesTheConfiguredGroupOnlyWithAHost)
{
    ServiceSettings settings;
    settings.apiPath = "/other/api";
    settings.tokenPath = "";
    settings.caBundlePath = "/tmp/ca.pem";

    ServiceEndpoint endpoint = ChooseServiceEndpoint(settings);
    EXPECT_EQ(endpoint.host, "");
    EXPECT_EQ(endpoint.apiPath, "/TivraWebApiLive/api");
    EXPECT_EQ(endpoint.tokenPath, "/TivraWebApiLive/token");
    EXPECT_EQ(endpoint.caBundlePath, "/tmp/ca.pem");

    settings.host = "service.example.test";
    endpoint = ChooseServiceEndpoint(settings);
    EXPECT_EQ(endpoint.host, "service.example.test");
    EXPECT_EQ(endpoint.apiPath, "/other/api");
    EXPECT_EQ(endpoint.tokenPath, ""); // an empty configured path is not replaced
}

TEST(SharedSecret, HoldsReplacesAndClears)
{
    SharedSecret secret;
    EXPECT_TRUE(secret.Empty());
    secret.Set("first");
    secret.Set("second");
    EXPECT_EQ(secret.Get(), "second");
    secret.Clear();
    EXPECT_TRUE(secret.Empty());
    EXPECT_EQ(secret.Get(), "");
}

} // namespace
