#pragma once

#include "service/service_settings.h"

#include <string>

// The utility's settings, read once at start-up from an INI file.
struct AppSettings {
    ServiceSettings service;
    std::string shopUrl; // the maker's web shop page; empty: the shop link opens nothing
};

extern AppSettings g_appSettings;

// "$XDG_CONFIG_HOME/Kestrovane/settings.ini", else "~/.config/Kestrovane/settings.ini".
std::string SettingsFilePath();

// The settings of the file at `path`. A missing file or key keeps its default; a key that is
// present but empty is taken as empty.
AppSettings LoadAppSettings(const std::string& path);

// Copies the configured user name and password into g_serviceUser and g_servicePassword. A
// credential longer than the service's fields (99 characters) is not used: cutting it would
// only send a wrong one. The refusal is logged, the credential never.
void CopyServiceCredentials(const ServiceSettings& settings);

// Wipes the credentials of the window's threads and the settings' own copies of them.
void WipeServiceCredentials(AppSettings& settings);
