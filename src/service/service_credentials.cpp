/*
 * Keeps the three process-wide secrets. Every SharedSecret operation holds the object's mutex, so
 * a reader never sees a value half replaced. WipeBytes relies on OPENSSL_cleanse so that the
 * overwrite is kept.
 */
#include "service/service_credentials.h"

#include <openssl/crypto.h>

SharedSecret g_serviceUser;
SharedSecret g_servicePassword;
SharedSecret g_accessToken;

void WipeBytes(void* data, size_t size)
{
    OPENSSL_cleanse(data, size);
}

void WipeText(std::string& text)
{
    WipeBytes(text.data(), text.size());
    text.clear();
}

void SharedSecret::Set(std::string_view value)
{
    const std::lock_guard lock(mutex_);
    // The old characters are wiped first, so a shorter new value leaves nothing of the longer one
    // behind.
    value_.Clear();
    value_.Append(value);
}

SecretText SharedSecret::Copy() const
{
    const std::lock_guard lock(mutex_);
    return SecretText(value_.view());
}

std::string SharedSecret::Get() const
{
    const std::lock_guard lock(mutex_);
    return std::string(value_.view());
}

bool SharedSecret::Empty() const
{
    const std::lock_guard lock(mutex_);
    return value_.empty();
}

void SharedSecret::Clear()
{
    const std::lock_guard lock(mutex_);
    value_.Clear();
}
