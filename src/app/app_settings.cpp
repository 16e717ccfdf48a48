#include "app/app_settings.h"

#include "app/bounded_text.h"
#include "plug/trace_log.h"
#include "service/service_credentials.h"

#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

AppSettings g_appSettings;

namespace {

// QSettings turns an unquoted value with commas into a list; put the commas back.
void ReadText(const QSettings& file, const char* key, std::string& target)
{
    if (!file.contains(key)) {
        return;
    }
    const QVariant value = file.value(key);
    const QString text =
        value.typeId() == QMetaType::QStringList ? value.toStringList().join(',') : value.toString();
    target = text.toStdString();
}

constexpr int kCredentialChars = 99;

void CopyCredential(const std::string& configured, SharedSecret& target, const char* what)
{
    if (LimitChars(configured, kCredentialChars).size() != configured.size()) {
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

AppSettings LoadAppSettings(const std::string& path)
{
    AppSettings settings;
    const QSettings file(QString::fromStdString(path), QSettings::IniFormat);
    ReadText(file, "service/host", settings.service.host);
    ReadText(file, "service/api_path", settings.service.apiPath);
    ReadText(file, "service/token_path", settings.service.tokenPath);
    ReadText(file, "service/user", settings.service.user);
    ReadText(file, "service/password", settings.service.password);
    ReadText(file, "service/ca_bundle", settings.service.caBundlePath);
    ReadText(file, "shop/url", settings.shopUrl);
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
