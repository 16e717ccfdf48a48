/*
 * Owns one descriptor at a time and closes it on Reset or Close; WriteAll calls write until every
 * byte is out.
 */
#include "platform/unique_fd.h"

#include <unistd.h>

#include <cerrno>

void UniqueFd::Reset(int fd)
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

bool UniqueFd::Close()
{
    if (fd_ < 0) return true;
    // Linux frees the descriptor even when close fails: it must never be closed twice.
    const bool closed = ::close(std::exchange(fd_, -1)) == 0;
    return closed;
}

bool WriteAll(int fd, std::span<const std::byte> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        // A short write of 3 of 10 bytes leaves 7 for the next turn.
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return true;
}

bool WriteAll(int fd, std::string_view text)
{
    return WriteAll(fd, std::as_bytes(std::span(text.data(), text.size())));
}
