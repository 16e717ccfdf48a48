#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

// The one owner of a file descriptor: closed when the owner goes, moved but never copied.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }

    // Closes the descriptor held (if any) and takes `fd`.
    void Reset(int fd = -1);
    // Closes the descriptor now; false when close reports an error (a write that failed late,
    // on a network or removable file system), which a writer must not take for success.
    bool Close();

private:
    int fd_ = -1;
};

// Writes all of `bytes` to `fd`, going on after a short write or an interrupted call; false on
// any error, after which an unknown part has been written.
bool WriteAll(int fd, std::span<const std::byte> bytes);
bool WriteAll(int fd, std::string_view text);
