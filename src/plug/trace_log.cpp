#include "plug/trace_log.h"

#include "platform/latin1.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Every line break of `text` as CR LF: a CR LF pair stays, a bare CR or a bare LF becomes one.
std::string WithCrLfBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string FormatLocalTime(const std::tm& localTime)
{
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%d-%d-%d %d:%d:%d", localTime.tm_year + 1900, localTime.tm_mon + 1,
                  localTime.tm_mday, localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
    return stamp;
}

std::string FormatLogEntry(const std::tm& localTime, std::string_view text)
{
    std::string entry = FormatLocalTime(localTime);
    entry += " - ";
    entry += WithCrLfBreaks(Utf8ToLatin1(text));
    entry += "\r\n";
    return entry;
}

void LogError(std::string_view text)
{
    // Opened without waiting: a pipe or device put in the log's place must not hold the caller.
    const UniqueFd fd(::open("err.log", O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    const std::time_t now = std::time(nullptr);
    std::tm localTime{};
    localtime_r(&now, &localTime);
    const std::string entry = FormatLogEntry(localTime, text);
    // One append write per entry, so that lines of several threads never interleave.
    [[maybe_unused]] const ssize_t written = ::write(fd.get(), entry.data(), entry.size());
}
