/*
 * Checks an owning descriptor wrapper and WriteAll on pipes. Moving hands the descriptor over,
 * only the last owner closes it, and Close on an empty owner still reports success. WriteAll must
 * carry on through short writes and fail on a descriptor opened read-only.
 */
#include "platform/unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

bool IsOpen(int fd)
{
    // F_GETFD fails on a descriptor that is not open, so this tells whether a close has happened.
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesOnceWhenTheLastOwnerGoes)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    UniqueFd writer(ends[1]);
    {
        UniqueFd reader(ends[0]);
        UniqueFd moved(std::move(reader));
        EXPECT_FALSE(reader.valid());
        EXPECT_TRUE(IsOpen(ends[0]));
    }
    // The close came when `moved`, the last owner, left the scope; the moved-from `reader` closed
    // nothing.
    EXPECT_FALSE(IsOpen(ends[0]));

    UniqueFd other;
    other = std::move(writer);
    EXPECT_TRUE(IsOpen(ends[1]));
    EXPECT_TRUE(other.Close());
    EXPECT_FALSE(IsOpen(ends[1]));
    EXPECT_TRUE(other.Close()); // nothing held: nothing closed twice
}

// A pipe takes far less than this at once, so the write is split into many short ones.
TEST(WriteAll, GoesOnAfterShortWrites)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    UniqueFd reader(ends[0]);
    UniqueFd writer(ends[1]);
    const std::string text(1 << 20, 'k');
    std::string received;
    // The reader drains the pipe at the same time; without it WriteAll would block once the pipe's
    // buffer is full.
    std::thread drain([&] {
        char block[4096];
        for (ssize_t got; (got = ::read(reader.get(), block, sizeof block)) > 0;) received.append(block, got);
    });
    const bool written = WriteAll(writer.get(), text);
    // Closing the write end makes read return 0, which ends the drain loop; without it join would
    // wait forever.
    writer.Reset();
    drain.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(received, text);
}

TEST(WriteAll, FailsOnADescriptorThatCannotBeWritten)
{
    const UniqueFd readOnly(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(readOnly);
    EXPECT_FALSE(WriteAll(readOnly.get(), std::string_view("x")));
}

} // namespace
