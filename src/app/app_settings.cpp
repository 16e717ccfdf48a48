#include "app/app_settings.h"

#include "platform/utf8.h"
#include "plug/trace_log.h"
#include "service/service_credentials.h"

#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

AppSettings g_appSettings;

namespace {

// The whole file at `path` in memory that is overwritten when it goes: it holds the password.
// Empty when it cannot be read.
SecretText ReadSettingsText(const std::string& path)
{
    SecretText text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    std::array<char, 4096> block;
    for (ssize_t got; (got = ::read(fd, block.data(), block.size())) > 0;) {
        text.Append(std::string_view(block.data(), static_cast<size_t>(got)));
    }
    WipeBytes(block.data(), block.size());
    ::close(fd);
    return text;
}

std::string_view Trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

char Unescaped(char c)
{
    switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case '0': return '\0';
    default: return c;
    }
}

// An INI value as the text it stands for: quotes group text (";" and blanks in it included),
// a backslash escapes the next character, an unquoted ";" begins a comment, and blanks around
// the unquoted text are dropped. A list written with commas stays one text.
void ValueText(std::string_view raw, SecretText& value)
{
    bool quoted = false;
    size_t keptLength = 0; // up to the last character that is not an unquoted blank
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') {
            quoted = !quoted;
            keptLength = value.size();
            continue;
        }
        if (!quoted && c == ';') break;
        if (c == '\\' && i + 1 < raw.size()) {
            value.Append(Unescaped(raw[++i]));
            keptLength = value.size();
            continue;
        }
        value.Append(c);
        if (quoted || (c != ' ' && c != '\t')) keptLength = value.size();
    }
    value.Truncate(keptLength);
}

// Calls `take` with each "section/key" of the INI text and its value.
template <typename Take>
void ForEachSetting(std::string_view text, Take take)
{
    std::string section;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = Trimmed(line.substr(1, line.size() - 2));
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = Trimmed(line.substr(0, equals));
        SecretText value;
        ValueText(Trimmed(line.substr(equals + 1)), value);
        take(section.empty() || section == "General" ? std::string(key) : section + "/" + std::string(key), value);
    }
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
    AppSettings settings;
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
    const SecretText text = ReadSettingsText(path);
    ForEachSetting(text.view(), [&](const std::string& key, const SecretText& value) {
        for (const auto& [name, target] : plain) {
            if (key == name) *target = value.view();
        }
        for (const auto& [name, target] : secret) {
            if (key != name) continue;
            // Always on the heap, where WipeText reaches it: a short text would live inside the
            // object, and be copied with it wherever the settings are moved.
            WipeText(*target);
            target->reserve(std::max<size_t>(value.size(), 32));
            target->assign(value.view());
        }
    });
    return settings;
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
