/*
 * Builds the path pieces and form bodies of service calls by percent-encoding bytes as "%XX".
 * Argument values are encoded one by one, so that a value cannot change the path's segments, and
 * are then joined with "/". The joined text is placed between the API path and method and a
 * trailing slash, and only its blanks are changed there. Form values are encoded more strictly and
 * written straight into the SecretText.
 */
#include "service/service_path.h"

namespace {

// "%XX" for one byte.
std::string_view PercentEncoded(unsigned char byte, char (&buffer)[3])
{
    // Byte 0xE9, for example, gives "E" from its high four bits (14) and "9" from its low four
    // bits, so "%E9".
    constexpr char kHex[] = "0123456789ABCDEF";
    buffer[0] = '%';
    buffer[1] = kHex[byte >> 4];
    buffer[2] = kHex[byte & 0x0F];
    // The view points into the caller's buffer, so it must be appended before that buffer goes out
    // of scope.
    return std::string_view(buffer, sizeof buffer);
}

bool MustEncode(unsigned char byte)
{
    // "%" is encoded too, so that text in a value that looks like "%XX" is not read as an escape.
    return byte < 0x20 || byte >= 0x7F || byte == '/' || byte == '?' || byte == '#' || byte == '%';
}

} // namespace

std::string EncodeServiceArgument(std::string_view value)
{
    const bool dotSegment = value == "." || value == "..";
    std::string encoded;
    encoded.reserve(value.size());
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // For "." or ".." every byte is a dot, so the whole value is encoded.
        if (MustEncode(byte) || dotSegment) {
            char buffer[3];
            encoded += PercentEncoded(byte, buffer);
        } else {
            encoded += c;
        }
    }
    return encoded;
}

std::string JoinServiceArguments(std::initializer_list<std::string_view> values)
{
    std::string joined;
    bool first = true;
    for (const std::string_view value : values) {
        // The separator goes only between values: an empty list gives empty text, and {"a", ""}
        // gives "a/".
        if (!first) {
            joined += '/';
        }
        first = false;
        joined += EncodeServiceArgument(value);
    }
    return joined;
}

void FormEncode(std::string_view value, SecretText& form)
{
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            form.Append(c);
        } else {
            char buffer[3];
            form.Append(PercentEncoded(byte, buffer));
        }
    }
}

std::string ServiceRequestPath(std::string_view apiPath, std::string_view method, std::string_view arguments)
{
    std::string path;
    path.reserve(apiPath.size() + method.size() + arguments.size() + 8);
    path.append(apiPath).append("/").append(method).append("/");
    for (const char c : arguments) {
        // The arguments are taken as already encoded, so a "%" passes through unchanged.
        if (c == ' ') {
            path += "%20";
        } else {
            path += c;
        }
    }
    path += '/';
    return path;
}
