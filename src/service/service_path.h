#pragma once

#include "service/service_credentials.h"

#include <initializer_list>
#include <string>
#include <string_view>

// One argument value made safe for the request path: "/", "?", "#", "%", control characters
// and every byte outside ASCII become "%XX", and a value that is "." or ".." has its dots
// encoded, so that no value can add, end or climb a path segment. Every other character,
// blanks included, is left as it is.
std::string EncodeServiceArgument(std::string_view value);

// The arguments of a service method: each value encoded as above, joined with "/".
std::string JoinServiceArguments(std::initializer_list<std::string_view> values);

// The request path "apiPath/method/arguments/", with every blank of the arguments sent as "%20".
std::string ServiceRequestPath(std::string_view apiPath, std::string_view method, std::string_view arguments);

// Appends a value of an "application/x-www-form-urlencoded" body to `form`: every byte but
// letters, digits and "-", ".", "_", "~" becomes "%XX". The form holds the credentials.
void FormEncode(std::string_view value, SecretText& form);
