#include "service/service_path.h"

namespace {

void AppendPercentEncoded(std::string& out, unsigned char byte)
{
    constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

bool MustEncode(unsigned char byte)
{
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
        if (MustEncode(byte) || dotSegment) {
            AppendPercentEncoded(encoded, byte);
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
        if (!first) {
            joined += '/';
        }
        first = false;
        joined += EncodeServiceArgument(value);
    }
    return joined;
}

std::string FormEncode(std::string_view value)
{
    std::string encoded;
    encoded.reserve(value.size());
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded += c;
        } else {
            AppendPercentEncoded(encoded, byte);
        }
    }
    return encoded;
}

std::string ServiceRequestPath(std::string_view apiPath, std::string_view method, std::string_view arguments)
{
    std::string path;
    path.reserve(apiPath.size() + method.size() + arguments.size() + 8);
    path.append(apiPath).append("/").append(method).append("/");
    for (const char c : arguments) {
        if (c == ' ') {
            path += "%20";
        } else {
            path += c;
        }
    }
    path += '/';
    return path;
}
