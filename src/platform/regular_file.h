#pragma once

#include "platform/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// A regular file opened for reading. Anything else (a folder, a device, a pipe) does not open,
// and opening never blocks: the files read here come from a plug, which is outside input.
class RegularFile {
public:
    explicit RegularFile(const std::string& path);
    // The entry `name` of the open folder `folder`; a link there does not open.
    RegularFile(int folder, const std::string& name);
    // The file `relative` below the folder `root` ("a/b/c.txt"), reached without following any
    // link on the way or at its end.
    struct Below {};
    RegularFile(Below, int root, std::string_view relative);
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    // The size when the file was opened.
    uint64_t size() const { return size_; }
    // The permission bits when the file was opened.
    unsigned mode() const { return mode_; }

    // Fills `out` from `offset`; false when any of its bytes lies outside the file or cannot be read.
    bool ReadAt(uint64_t offset, std::span<uint8_t> out) const;

    // Reads on from the current position until `out` is full or the file ends; returns the
    // number of bytes read, fewer than asked only at the end of the file or on an error.
    size_t Read(std::span<uint8_t> out);
    // Goes back to the start for Read; false on an error.
    bool Rewind();

private:
    void Take(UniqueFd fd);

    UniqueFd fd_;
    uint64_t size_ = 0;
    unsigned mode_ = 0;
};
