#include "service/service_credentials.h"

#include <openssl/crypto.h>

SharedSecret g_serviceUser;
SharedSecret g_servicePassword;
SharedSecret g_accessToken;

void WipeText(std::string& text)
{
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

SharedSecret::~SharedSecret()
{
    WipeText(value_);
}

void SharedSecret::Set(std::string_view value)
{
    const std::lock_guard lock(mutex_);
    WipeText(value_);
    value_ = value;
}

std::string SharedSecret::Get() const
{
    const std::lock_guard lock(mutex_);
    return value_;
}

bool SharedSecret::Empty() const
{
    const std::lock_guard lock(mutex_);
    return value_.empty();
}

void SharedSecret::Clear()
{
    const std::lock_guard lock(mutex_);
    WipeText(value_);
}
