#include "app/app_settings.h"

#include "service/service_credentials.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SettingsFilePath, FollowsXdgConfigHome)
{
    TempDir dir;
    {
        const ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
        EXPECT_EQ(SettingsFilePath(), (dir.path() / "Kestrovane/settings.ini").string());
    }
    const ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    const ScopedEnv home("HOME", dir.path().c_str());
    EXPECT_EQ(SettingsFilePath(), (dir.path() / ".config/Kestrovane/settings.ini").string());
}

TEST(LoadAppSettings, MissingFileGivesDefaults)
{
    TempDir dir;
    const AppSettings settings = LoadAppSettings((dir.path() / "none.ini").string());
    EXPECT_EQ(settings.service.host, "");
    EXPECT_EQ(settings.service.apiPath, "/TivraWebApiLive/api");
    EXPECT_EQ(settings.service.tokenPath, "/TivraWebApiLive/token");
    EXPECT_EQ(settings.service.user, "");
    EXPECT_EQ(settings.service.password, "");
    EXPECT_EQ(settings.service.caBundlePath, "");
    EXPECT_EQ(settings.shopUrl, "");
}

TEST(LoadAppSettings, ReadsEveryKey)
{
    TempDir dir;
    const auto path = dir.path() / "settings.ini";
    WriteFile(path, "[service]\n"
                    "host=updates.example.test:8443\n"
                    "api_path=/Api\n"
                    "token_path=/Token\n"
                    "user=account7\n"
                    "password=\"p,w;d#x \\\"q\\\"\"\n"
                    "ca_bundle=/etc/test-ca.pem\n"
                    "[shop]\n"
                    "url=\"https://shop.example.test/buy?a=1,b=2\"\n");
    const AppSettings settings = LoadAppSettings(path.string());
    EXPECT_EQ(settings.service.host, "updates.example.test:8443");
    EXPECT_EQ(settings.service.apiPath, "/Api");
    EXPECT_EQ(settings.service.tokenPath, "/Token");
    EXPECT_EQ(settings.service.user, "account7");
    EXPECT_EQ(settings.service.password, "p,w;d#x \"q\"");
    EXPECT_EQ(settings.service.caBundlePath, "/etc/test-ca.pem");
    EXPECT_EQ(settings.shopUrl, "https://shop.example.test/buy?a=1,b=2");
}

TEST(LoadAppSettings, PresentButEmptyKeyStaysEmpty)
{
    TempDir dir;
    const auto path = dir.path() / "settings.ini";
    WriteFile(path, "[service]\nhost=h.example.test\napi_path=\nuser=a,b\n");
    const AppSettings settings = LoadAppSettings(path.string());
    // An unquoted comma makes a list in the INI reader; the value comes back whole.
    EXPECT_EQ(settings.service.user, "a,b");
    EXPECT_EQ(settings.service.apiPath, "");
    EXPECT_EQ(settings.service.tokenPath, "/TivraWebApiLive/token");
}

TEST(CopyServiceCredentials, TakesThemWholeOrNotAtAll)
{
    TempDir dir;
    const ScopedCurrentDir cwd(dir.path());
    ServiceSettings settings;
    settings.user = std::string(99, 'u');
    settings.password = std::string(100, 'p');
    CopyServiceCredentials(settings);
    EXPECT_EQ(g_serviceUser.Get(), settings.user);
    EXPECT_TRUE(g_servicePassword.Empty());
    const std::string log = ReadFile(dir.path() / "err.log");
    EXPECT_NE(log.find("The configured service password is longer than 99 characters; not used"), std::string::npos);
    EXPECT_EQ(log.find("ppp"), std::string::npos);

    AppSettings app;
    app.service = settings;
    g_accessToken.Set("token-1");
    WipeServiceCredentials(app);
    EXPECT_TRUE(g_serviceUser.Empty());
    EXPECT_TRUE(g_accessToken.Empty());
    EXPECT_TRUE(app.service.user.empty());
    EXPECT_TRUE(app.service.password.empty());
}

} // namespace
