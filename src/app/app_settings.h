#pragma once

#include "service/service_settings.h"

#include <cstddef>
#include <string>

// The utility's settings, read once at start-up from an INI file.
struct AppSettings {
    ServiceSettings service;
    std::string shopUrl; // the maker's web shop page; empty: the shop link opens nothing
};

extern AppSettings g_appSettings;

// "$XDG_CONFIG_HOME/Kestrovane/settings.ini", else "~/.config/Kestrovane/settings.ini".
std::string SettingsFilePath();

// Far above any real settings file; a larger one is not read.
inline constexpr size_t kMaxSettingsFileSize = 1024 * 1024;

// The settings of the file at `path`, read as QSettings reads an INI file (app/settings_ini.h). A
// missing file or key keeps its default; a key that is present but empty is taken as empty. Only
// a regular file of at most kMaxSettingsFileSize bytes is read: anything else (a pipe, a device,
// a folder) gives the defaults, without waiting on it.
AppSettings LoadAppSettings(const std::string& path);

// The settings at start-up: as LoadAppSettings, and when the file is missing, is not read, or
// names no service host, one line in err.log says so (never a value), so that a failed connection
// later has its cause in the log.
AppSettings LoadStartUpSettings(const std::string& path);

// Copies the configured user name and password into g_serviceUser and g_servicePassword. A
// credential longer than the service's fields (99 characters) is not used: cutting it would
// only send a wrong one. The refusal is logged, the credential never.
void CopyServiceCredentials(const ServiceSettings& settings);

// Wipes the credentials of the window's threads and the settings' own copies of them.
void WipeServiceCredentials(AppSettings& settings);
