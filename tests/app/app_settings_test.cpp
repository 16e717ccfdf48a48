/*
 * Tests how the application's settings are found and read: the settings path from XDG_CONFIG_HOME
 * or HOME, the defaults for a missing file or key, and quoted values. They also cover the start-up
 * loader, which refuses anything but a regular file of bounded size and gives one err.log line
 * that names the file but never the password, and the copying and wiping of service credentials.
 * Start-up reading runs in a forked child, so a read that never ends shows up as a timeout and not
 * as a hung test. Each test works in its own TempDir.
 */
#include "app/app_settings.h"

#include "service/service_credentials.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(SettingsFilePath, FollowsXdgConfigHome)
{
    TempDir dir;
    {
        // The inner block ends this ScopedEnv before the next one sets the same variable, so the
        // two never overlap.
        const ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
        EXPECT_EQ(SettingsFilePath(), (dir.path() / "Kestrovane/settings.ini").string());
    }
    // With XDG_CONFIG_HOME cleared, the path falls back to ".config" under HOME.
    const ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    const ScopedEnv home("HOME", dir.path().c_str());
    EXPECT_EQ(SettingsFilePath(), (dir.path() / ".config/Kestrovane/settings.ini").string());
}

TEST(LoadAppSettings, MissingFileGivesDefaults)
{
    TempDir dir;
    const AppSettings settings = LoadAppSettings((dir.path() / "none.ini").string());
    // Only the two service paths have non-empty defaults; host, credentials, CA bundle and shop
    // address all default to empty.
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
    // The quotes keep the comma, semicolon, hash, space and escaped quotes in the value; the
    // expectation below shows the outer quotes dropped and each \" turned into a plain quote.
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
    // api_path is present but empty and stays empty, while the absent token_path takes its
    // default.
    WriteFile(path, "[service]\nhost=h.example.test\napi_path=\nuser=a,b\n");
    const AppSettings settings = LoadAppSettings(path.string());
    // An unquoted comma makes a list in the INI reader; the value comes back whole.
    EXPECT_EQ(settings.service.user, "a,b");
    EXPECT_EQ(settings.service.apiPath, "");
    EXPECT_EQ(settings.service.tokenPath, "/TivraWebApiLive/token");
}

// Runs `work` in a child process and waits for it a bounded time; false when it had not ended by
// then (it is killed). What it writes to err.log stays in the current folder.
bool EndsInChild(const std::function<void()>& work)
{
    // The child is a copy of the test process; only its exit status comes back to the parent.
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        work();
        ::_exit(0);
    }
    int status = 0;
    pid_t ended = 0;
    // WNOHANG makes waitpid return 0 while the child still runs; 3000 polls of 10 ms bound the
    // wait at about 30 seconds.
    for (int waited = 0; waited < 3000 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child still running is killed and then reaped, so no zombie is left behind.
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    // The child counts as ended only if it exited normally with status 0; a crash, a kill or a
    // waitpid error gives false.
    return ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> LogLines(const std::filesystem::path& log)
{
    std::vector<std::string> lines;
    if (!std::filesystem::exists(log)) return lines;
    const std::string text = ReadFile(log);
    size_t start = 0;
    // Splits on CRLF; any text after the last CRLF is not returned as a line.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// A settings file that is sound in all but its kind or size, holding a password that no log line
// may show.
constexpr const char* kSoundSettings = "[service]\nhost=h.example.test\npassword=pw-never-logged\n";

// Builds a valid settings file of exactly `size` bytes, which must be at least the settings'
// length plus two. For example, size 100 gives the 55 settings bytes, ";", 43 'x' and "\n". The
// padding line is passed over, as the expected host and password show.
std::string Padded(size_t size)
{
    std::string text = kSoundSettings;
    text += ";";
    text += std::string(size - text.size() - 1, 'x');
    text += "\n";
    return text;
}

// Only a regular file of bounded size is read; a pipe or an endless device neither holds up the
// start nor is read without end. Whatever leaves the program without a host is said in err.log,
// once, naming the file.
TEST(LoadStartUpSettings, ReadsOnlyARegularFileOfBoundedSizeAndLogsWhyNoHostIsSet)
{
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        std::string host;
        const char* logged; // the reason in the one err.log line; none when null
    };
    // A link is judged by what it points to: a link to a sound file is read, and a link to
    // /dev/zero is refused. A file of exactly kMaxSettingsFileSize is accepted, and one byte more
    // is refused.
    const std::vector<Case> cases = {
        {"a sound file", [](const auto& path) { WriteFile(path, kSoundSettings); }, "h.example.test", nullptr},
        {"a file of exactly the largest size", [](const auto& path) { WriteFile(path, Padded(kMaxSettingsFileSize)); },
         "h.example.test", nullptr},
        {"a link to a sound file",
         [](const auto& path) {
             WriteFile(path.string() + ".target", kSoundSettings);
             std::filesystem::create_symlink(path.string() + ".target", path);
         },
         "h.example.test", nullptr},
        {"a missing file", [](const auto&) {}, "", "does not exist"},
        {"a file that names no host", [](const auto& path) { WriteFile(path, "[service]\nuser=u\n"); }, "",
         "names no update service host"},
        {"a file with an empty host", [](const auto& path) { WriteFile(path, "[service]\nhost=\n"); }, "",
         "names no update service host"},
        {"a file one byte too large", [](const auto& path) { WriteFile(path, Padded(kMaxSettingsFileSize + 1)); }, "",
         "is larger than 1 MiB"},
        {"a named pipe", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "",
         "is not a regular file"},
        {"a link to an endless device", [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); },
         "", "is not a regular file"},
        {"a folder", [](const auto& path) { std::filesystem::create_directories(path); }, "", "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh folder as its current folder, so each case's err.log lands there
        // and no case sees another's lines.
        TempDir dir;
        const ScopedCurrentDir cwd(dir.path());
        const auto path = dir.path() / "settings.ini";
        c.make(path);

        // The loader runs in a child, so a read that blocks on the pipe or never ends on /dev/zero
        // fails this assertion once the bound passes.
        ASSERT_TRUE(EndsInChild([&path] { LoadStartUpSettings(path.string()); })) << "the start-up waited";
        const std::vector<std::string> lines = LogLines(dir.path() / "err.log");
        if (c.logged == nullptr) {
            EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
        } else {
            ASSERT_EQ(lines.size(), 1U) << ::testing::PrintToString(lines);
            // The log line names the file in double quotes and must never contain the password.
            EXPECT_NE(lines[0].find("\"" + path.string() + "\""), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
            EXPECT_EQ(lines[0].find("pw-never-logged"), std::string::npos) << lines[0];
        }

        // The child has shown that the reading ends; here it is read again for what it gives.
        const AppSettings settings = LoadAppSettings(path.string());
        EXPECT_EQ(settings.service.host, c.host);
        // The password is expected only where the file also gives a host; api_path is never set,
        // so its default always holds.
        EXPECT_EQ(settings.service.password, c.host.empty() ? "" : "pw-never-logged");
        EXPECT_EQ(settings.service.apiPath, "/TivraWebApiLive/api");
    }
}

TEST(CopyServiceCredentials, TakesThemWholeOrNotAtAll)
{
    TempDir dir;
    const ScopedCurrentDir cwd(dir.path());
    ServiceSettings settings;
    // A user name of 99 characters is taken; a password of 100 is dropped whole, with a log line
    // that holds none of its characters.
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
    // A token is set so the wipe can be seen to clear it along with the credentials in the globals
    // and in the settings.
    g_accessToken.Set("token-1");
    WipeServiceCredentials(app);
    EXPECT_TRUE(g_serviceUser.Empty());
    EXPECT_TRUE(g_accessToken.Empty());
    EXPECT_TRUE(app.service.user.empty());
    EXPECT_TRUE(app.service.password.empty());
}

} // namespace
