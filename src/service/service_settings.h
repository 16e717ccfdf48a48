#pragma once

#include <string>

// The update service settings, filled by the application from its settings file.
struct ServiceSettings {
    std::string host;
    std::string apiPath = "/TivraWebApiLive/api";
    std::string tokenPath = "/TivraWebApiLive/token";
    std::string user;
    std::string password;
    std::string caBundlePath; // for test servers only; empty: the system's trust store
};
