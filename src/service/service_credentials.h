#pragma once

#include <mutex>
#include <string>
#include <string_view>

// A text that several threads read and replace, overwritten in memory when it is replaced,
// cleared or destroyed. It is never written to the trace log or shown.
class SharedSecret {
public:
    SharedSecret() = default;
    ~SharedSecret();
    SharedSecret(const SharedSecret&) = delete;
    SharedSecret& operator=(const SharedSecret&) = delete;

    void Set(std::string_view value);
    std::string Get() const;
    bool Empty() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::string value_;
};

// Overwrites the characters of `text` before it is emptied.
void WipeText(std::string& text);

// The service account, filled when the main window starts and cleared when it closes.
extern SharedSecret g_serviceUser;
extern SharedSecret g_servicePassword;
// The access token; empty while none is held. Lives in memory only.
extern SharedSecret g_accessToken;
