#pragma once

#include "platform/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// A regular file opened for reading. Anything else (a folder, a device, a pipe) does not open,
// and opening never blocks: the files read here come from a plug, which is outside input.
class RegularFile {
public:
    explicit RegularFile(const std::string& path);
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return fd_.valid(); }
    // The size when the file was opened.
    uint64_t size() const { return size_; }

    // Fills `out` from `offset`; false when any of its bytes lies outside the file or cannot be read.
    bool ReadAt(uint64_t offset, std::span<uint8_t> out) const;

    // Reads on from the current position until `out` is full or the file ends; returns the
    // number of bytes read, fewer than asked only at the end of the file or on an error.
    size_t Read(std::span<uint8_t> out);

private:
    UniqueFd fd_;
    uint64_t size_ = 0;
};
