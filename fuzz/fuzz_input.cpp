/*
 * Helpers shared by the fuzzers. Expect aborts with a message when a property fails, so the fuzzer
 * records the input. MemoryFile keeps one file in memory whose /proc path a parser can open, and
 * Fill replaces its bytes for each run. SplitAtFirstLineFeed divides one input into two texts.
 */
#include "fuzz_input.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <string_view>

namespace {

// Setup failures abort with the errno message, so no run tests a missing or stale file.
[[noreturn]] void Fail(const char* what)
{
    std::perror(what);
    std::abort();
}

} // namespace

void Expect(bool holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

MemoryFile::MemoryFile()
{
    fd_ = ::memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd_ < 0) Fail("memfd_create");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile()
{
    ::close(fd_);
}

void MemoryFile::Fill(const uint8_t* data, size_t size)
{
    // Truncating first means a shorter input leaves no tail of the previous one.
    if (::ftruncate(fd_, 0) != 0) Fail("ftruncate");
    size_t done = 0;
    while (done < size) {
        // pwrite can write fewer bytes than asked for, so the loop goes on from `done` until every
        // byte is written.
        const ssize_t wrote = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
        if (wrote <= 0) Fail("pwrite");
        done += static_cast<size_t>(wrote);
    }
}

TwoTexts SplitAtFirstLineFeed(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t lineFeed = text.find('\n');
    // For example, "a\nb\nc" gives "a" and "b\nc", while "abc" gives "abc" and an empty second
    // text.
    if (lineFeed == std::string_view::npos) return {std::string(text), {}};
    return {std::string(text.substr(0, lineFeed)), std::string(text.substr(lineFeed + 1))};
}
