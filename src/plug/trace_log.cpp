#include "plug/trace_log.h"

#include "platform/latin1.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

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
    entry += Utf8ToLatin1(text);
    entry += "\r\n";
    return entry;
}

void LogError(std::string_view text)
{
    const UniqueFd fd(::open("err.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd) return;
    const std::time_t now = std::time(nullptr);
    std::tm localTime{};
    localtime_r(&now, &localTime);
    const std::string entry = FormatLogEntry(localTime, text);
    // One append write per entry, so that lines of several threads never interleave.
    [[maybe_unused]] const ssize_t written = ::write(fd.get(), entry.data(), entry.size());
}
