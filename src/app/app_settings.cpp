#include "app/app_settings.h"

#include "app/settings_ini.h"
#include "platform/regular_file.h"
#include "platform/utf8.h"
#include "plug/trace_log.h"
#include "service/service_credentials.h"

#include <QStandardPaths>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

AppSettings g_appSettings;

namespace {

// What was read of the settings file, and the line for err.log when it is missing, not read, or
// names no host.
struct SettingsReading {
    AppSettings settings;
    std::string problem;
};

constexpr const char* kNoHost = ": no update service host is set";

std::string AboutFile(const std::string& path, const std::string& what)
{
    return "The settings file \"" + path + "\" " + what;
}

// Why the file at `path` did not open as a regular file.
std::string WhyNotOpened(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return AboutFile(path, std::string("does not exist") + kNoHost);
        return AboutFile(path, std::string("cannot be read (") + std::strerror(errno) + ")" + kNoHost);
    }
    if (!S_ISREG(status.st_mode)) {
        return AboutFile(path, std::string("is not a regular file and is not read") + kNoHost);
    }
    return AboutFile(path, std::string("cannot be opened for reading") + kNoHost);
}

std::string TooLarge(const std::string& path)
{
    return AboutFile(path, std::string("is larger than 1 MiB and is not read") + kNoHost);
}

// The whole file at `path` in memory that is overwritten when it goes: it holds the password.
// Empty, with `problem` set, when it is not read.
SecretText ReadSettingsText(const std::string& path, std::string& problem)
{
    SecretText text;
    RegularFile file(path);
    if (!file.isOpen()) {
        problem = WhyNotOpened(path);
        return text;
    }
    if (file.size() > kMaxSettingsFileSize) {
        problem = TooLarge(path);
        return text;
    }
    std::array<uint8_t, 4096> block;
    for (size_t got; (got = file.Read(block)) > 0;) {
        if (text.size() + got > kMaxSettingsFileSize) { // it grew since it was opened
            text.Clear();
            problem = TooLarge(path);
            break;
        }
        text.Append(std::string_view(reinterpret_cast<const char*>(block.data()), got));
        if (got < block.size()) break; // its end
    }
    WipeBytes(block.data(), block.size());
    return text;
}

SettingsReading ReadAppSettings(const std::string& path)
{
    SettingsReading reading;
    AppSettings& settings = reading.settings;
    const std::pair<const char*, std::string*> plain[] = {
        {"service/host", &settings.service.host},
        {"service/api_path", &settings.service.apiPath},
        {"service/token_path", &settings.service.tokenPath},
        {"service/ca_bundle", &settings.service.caBundlePath},
        {"shop/url", &settings.shopUrl},
    };
    const std::pair<const char*, std::string*> secret[] = {
        {"service/user", &settings.service.user},
        {"service/password", &settings.service.password},
    };
    const SecretText text = ReadSettingsText(path, reading.problem);
    ForEachIniSetting(text.view(), [&](const std::string& name, const SecretText& value) {
        for (const auto& [key, target] : plain) {
            if (name == key) *target = value.view();
        }
        for (const auto& [key, target] : secret) {
            if (name != key) continue;
            // Always on the heap, where WipeText reaches it: a short text would live inside the
            // object, and be copied with it wherever the settings are moved.
            WipeText(*target);
            target->reserve(std::max<size_t>(value.size(), 32));
            target->assign(value.view());
        }
    });
    if (reading.problem.empty() && settings.service.host.empty()) {
        reading.problem = AboutFile(path, "names no update service host ([service] host)");
    }
    return reading;
}

constexpr size_t kCredentialChars = 99;

// The wide characters (UTF-16 units) of `text`, counted where it lies: a copy of a credential,
// in any form, would outlive the close. A byte that starts no sequence counts as one.
size_t WideLength(std::string_view text)
{
    size_t length = 0;
    for (size_t at = 0; at < text.size();) {
        const std::optional<Utf8Sequence> sequence = Utf8SequenceAt(text, at);
        length += sequence && sequence->codePoint > 0xFFFF ? 2 : 1;
        at += sequence ? sequence->length : 1;
    }
    return length;
}

void CopyCredential(const std::string& configured, SharedSecret& target, const char* what)
{
    if (WideLength(configured) > kCredentialChars) {
        target.Clear();
        LogError(std::string("The configured service ") + what + " is longer than 99 characters; not used");
        return;
    }
    target.Set(configured);
}

} // namespace

std::string SettingsFilePath()
{
    return (QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            "/Kestrovane/settings.ini")
        .toStdString();
}

// Read by hand rather than by QSettings, whose copies of the file and of its values (cached
// beyond the reader's life, some in UTF-16) the program could not overwrite: the file holds the
// service account.
AppSettings LoadAppSettings(const std::string& path)
{
    return ReadAppSettings(path).settings;
}

AppSettings LoadStartUpSettings(const std::string& path)
{
    SettingsReading reading = ReadAppSettings(path);
    if (!reading.problem.empty()) LogError(reading.problem);
    return std::move(reading.settings);
}

void CopyServiceCredentials(const ServiceSettings& settings)
{
    CopyCredential(settings.user, g_serviceUser, "user name");
    CopyCredential(settings.password, g_servicePassword, "password");
}

void WipeServiceCredentials(AppSettings& settings)
{
    g_serviceUser.Clear();
    g_servicePassword.Clear();
    g_accessToken.Clear();
    WipeText(settings.service.user);
    WipeText(settings.service.password);
}
