#pragma once

// How the fuzzers turn their input into what the parsers take.

#include <cstddef>
#include <cstdint>
#include <string>

// Stops the run with `what` when a property of a parser's result does not hold, so that the
// fuzzer keeps the input.
void Expect(bool holds, const char* what);

// A regular file in memory, for the parsers that read a path: each run refills it, so that no
// run touches the disk or sees another's bytes.
class MemoryFile {
public:
    MemoryFile();
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Makes the file hold exactly these bytes.
    void Fill(const uint8_t* data, size_t size);
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// The input before its first line feed, and the rest after it (empty without one): two texts
// for the parsers that take two.
struct TwoTexts {
    std::string first;
    std::string second;
};
TwoTexts SplitAtFirstLineFeed(const uint8_t* data, size_t size);
