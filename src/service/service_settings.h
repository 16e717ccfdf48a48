#pragma once

#include <chrono>
#include <string>

// The built-in group used when no host is configured.
inline constexpr const char* kDefaultServiceHost = "";
inline constexpr const char* kDefaultServiceApiPath = "/TivraWebApiLive/api";
inline constexpr const char* kDefaultServiceTokenPath = "/TivraWebApiLive/token";

// The update service settings, filled by the application from its settings file. No value of
// the maker's installation is built in: host, user name and password are empty until the
// settings file names them.
struct ServiceSettings {
    std::string host; // may carry ":port"
    std::string apiPath = kDefaultServiceApiPath;
    std::string tokenPath = kDefaultServiceTokenPath;
    std::string user;
    std::string password;
    std::string caBundlePath; // for test servers only; empty: the system's trust store
};

// Where and how one service call reaches the service.
struct ServiceEndpoint {
    std::string host;
    std::string apiPath;
    std::string tokenPath;
    std::string caBundlePath;
    std::chrono::milliseconds connectTimeout{600000};
    std::chrono::milliseconds idleTimeout{600000}; // no byte in either direction for this long ends a request
};

// Host, API path and token path are taken as one group: the configured three when a host is
// configured (an empty configured path stays empty), else the three built-in ones.
ServiceEndpoint ChooseServiceEndpoint(const ServiceSettings& settings);
