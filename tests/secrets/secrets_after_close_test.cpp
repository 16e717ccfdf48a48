// What stays of the service account and its token in the memory of a process once the window has
// closed: a child makes the calls that a run makes and then does what the close does; the parent,
// which runs the service, reads all of the child's memory that can be read.
#include "app/app_settings.h"
#include "service/service_call.h"
#include "service/service_credentials.h"
#include "service/service_endpoints.h"
#include "service/service_settings.h"

#include "support/fake_update_service.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Letters and digits drawn after the fork, by the parent alone, so that the child knows them only
// from the settings file and the service.
std::string RandomText(size_t length)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string text;
    for (size_t i = 0; i < length; ++i) text += kAlphabet[random() % (sizeof(kAlphabet) - 1)];
    return text;
}

std::string Utf16(const std::string& text)
{
    std::string wide;
    for (char c : text) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

bool ReadAll(int fd, void* data, size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// The child: the settings file that the parent wrote, three service calls, then the window's
// close. Reports 0 on the pipe when all went as expected, then waits until the parent has looked.
[[noreturn]] void RunChild(const std::string& settingsPath, int fromParent, int toParent)
{
    char status = 1;
    char ready = 0;
    if (ReadAll(fromParent, &ready, 1)) {
        g_appSettings = LoadAppSettings(settingsPath);
        CopyServiceCredentials(g_appSettings.service);

        std::string answer;
        std::vector<ProductUpdateInfo> updates;
        std::vector<ProductChoice> choices;
        std::string message;
        const bool called =
            CallServiceApi("GetNewVersion", "1.0.0.12", answer, nullptr, ChooseServiceEndpoint(g_appSettings.service)) ==
                kServiceOk &&
            GetUpdatesWithLicensesBySerial("-", "S1", "512", updates, message, nullptr, g_appSettings.service) == 0 &&
            GetAvailableProductsForSerial("S1", choices, message, g_appSettings.service) == 0;

        // The window's close.
        WipeServiceCredentials(g_appSettings);
        curl_global_cleanup();
        status = called ? 0 : 2;
    }
    (void)!::write(toParent, &status, 1);
    char ignored = 0;
    (void)!::read(fromParent, &ignored, 1); // until the parent closes its end
    ::_exit(0);
}

struct Region {
    unsigned long start = 0;
    unsigned long end = 0;
};

std::vector<Region> ReadableRegions(pid_t pid)
{
    std::vector<Region> regions;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range;
        std::string permissions;
        fields >> range >> permissions;
        if (permissions.empty() || permissions[0] != 'r' || line.find("[vvar]") != std::string::npos) continue;
        const size_t dash = range.find('-');
        regions.push_back({std::stoul(range.substr(0, dash), nullptr, 16), std::stoul(range.substr(dash + 1), nullptr, 16)});
    }
    return regions;
}

// Which of `needles` occur in the readable memory of `pid`. Read piece by piece, each piece with
// the end of the one before, so that a needle across their border is found too. Regions beyond
// 1 GiB are passed over: this child's heap is far smaller, and a sanitizer's shadow memory is vast.
std::vector<std::string> FoundIn(pid_t pid, const std::vector<std::pair<std::string, std::string>>& needles)
{
    constexpr unsigned long kPiece = 1 << 20;
    constexpr unsigned long kLargestRegion = 1ul << 30;
    std::vector<std::string> found;
    const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(mem, 0);
    if (mem < 0) return found;
    size_t longest = 0;
    for (const auto& needle : needles) longest = std::max(longest, needle.second.size());
    std::string bytes;
    for (const Region& region : ReadableRegions(pid)) {
        if (region.end - region.start > kLargestRegion) continue;
        bytes.clear();
        for (unsigned long at = region.start; at < region.end; at += kPiece) {
            const size_t kept = std::min(bytes.size(), longest);
            bytes.erase(0, bytes.size() - kept);
            const size_t length = std::min(kPiece, region.end - at);
            bytes.resize(kept + length);
            const ssize_t got = ::pread(mem, bytes.data() + kept, length, static_cast<off_t>(at));
            if (got <= 0) break;
            bytes.resize(kept + static_cast<size_t>(got));
            for (const auto& [name, needle] : needles) {
                if (bytes.find(needle) != std::string::npos &&
                    std::find(found.begin(), found.end(), name) == found.end()) {
                    found.push_back(name);
                }
            }
        }
    }
    ::close(mem);
    return found;
}

TEST(SecretsAfterClose, NoCopyOfTheTokenPasswordOrUserNameStaysInMemory)
{
    // The child is forked before the service starts, so that nothing the service receives is in
    // the child's memory, and while this process has one thread.
    TempDir dir;
    const std::string settingsPath = (dir.path() / "settings.ini").string();
    int down[2];
    int up[2];
    ASSERT_EQ(::pipe(down), 0);
    ASSERT_EQ(::pipe(up), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(down[1]);
        ::close(up[0]);
        RunChild(settingsPath, down[0], up[1]);
    }
    ::close(down[0]);
    ::close(up[1]);
    // Long enough to be found only as themselves; the token longer than what the C library writes
    // into a block that it takes back, so that a freed copy of it shows too.
    const std::string token = RandomText(64);
    const std::string user = RandomText(20);
    const std::string password = RandomText(19);

    HttpsServer server;
    server.Post("/token", [&token](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"access_token":")" + token + R"(","token_type":"bearer","expires_in":86399})",
                             "application/json");
    });
    for (const char* path : {"/api/GetNewVersion/1.0.0.12/", "/api/GetUpdatesWithLicensesBySerial/-/S1/512/",
                             "/api/GetAvailableProductsForSerial/S1/"}) {
        server.Get(path, [](const httplib::Request&, httplib::Response& response) {
            response.set_content(Envelope("[]"), "application/json");
        });
    }
    WriteFile(settingsPath, "[service]\nhost=127.0.0.1:" + std::to_string(server.port()) +
                                "\napi_path=/api\ntoken_path=/token\nuser=" + user + "\npassword=" + password +
                                "\nca_bundle=" + server.caBundlePath() + "\n");
    ASSERT_EQ(::write(down[1], "g", 1), 1);

    char status = 1;
    const bool reported = ReadAll(up[0], &status, 1);
    std::vector<std::string> found;
    if (reported) {
        const std::string tail = token.substr(token.size() / 2);
        found = FoundIn(child, {{"token", token},
                                {"token (UTF-16)", Utf16(token)},
                                {"second half of the token", tail},
                                {"second half of the token (UTF-16)", Utf16(tail)},
                                {"password", password},
                                {"password (UTF-16)", Utf16(password)},
                                {"user name", user},
                                {"user name (UTF-16)", Utf16(user)}});
    }
    ::close(down[1]);
    ::close(up[0]);
    int exitStatus = 0;
    ::waitpid(child, &exitStatus, 0);

    ASSERT_TRUE(reported);
    EXPECT_EQ(status, 0) << "the child's service calls did not all succeed";
    EXPECT_EQ(server.requestCount(), 4) << "one token request and three calls";
    EXPECT_TRUE(found.empty()) << "found: " << ::testing::PrintToString(found);
}

} // namespace
