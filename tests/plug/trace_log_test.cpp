/*
 * Tests how log entries are built and written. FormatLogEntry turns a local time and a text into
 * one line, and LogError appends such lines to err.log in the current folder. Each LogError test
 * first points the current folder at a fresh temporary folder, so every err.log it reads belongs
 * to that test alone. The tests cover the line format, creating and appending, a log that cannot
 * be opened, a pipe in the log's place, and writes from several threads at once.
 */
#include "plug/trace_log.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sets only the date and time fields; tm_year counts from 1900 and tm_mon from 0, so 2025-3-7 is
// stored as year 125, month 2, day 7.
std::tm LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(FormatLogEntry, WritesFieldsWithoutLeadingZeros)
{
    struct Case {
        std::tm time;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {LocalTime(2026, 1, 1, 0, 0, 0), "x", "2026-1-1 0:0:0 - x\r\n"},
        {LocalTime(2025, 3, 7, 9, 5, 3), "Going to download", "2025-3-7 9:5:3 - Going to download\r\n"},
        {LocalTime(2025, 12, 5, 14, 3, 9), "", "2025-12-5 14:3:9 - \r\n"},
        // Latin-1 text: U+00E9 is one byte 0xE9; U+20AC and a broken sequence become '?'.
        {LocalTime(2025, 1, 2, 3, 4, 5), "caf\xC3\xA9 \xE2\x82\xAC \xC3", "2025-1-2 3:4:5 - caf\xE9 ? ?\r\n"},
        // Every line break of the text is CR LF in the log, whatever the text used.
        {LocalTime(2025, 1, 2, 3, 4, 5), "CURL error - 42\n", "2025-1-2 3:4:5 - CURL error - 42\r\n\r\n"},
        {LocalTime(2025, 1, 2, 3, 4, 5), "a\rb\r\nc\n\rd", "2025-1-2 3:4:5 - a\r\nb\r\nc\r\n\r\nd\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatLogEntry(c.time, c.text), c.expected);
    }
}

TEST(LogError, CreatesThenAppendsInCurrentFolder)
{
    TempDir dir;
    ScopedCurrentDir cwd(dir.path());
    LogError("first");
    LogError("second");
    const std::string log = ReadFile(dir.path() / "err.log");
    // The search for the second entry starts where the first was found, so the order of the two
    // appends is checked too.
    const auto firstEnd = log.find(" - first\r\n");
    ASSERT_NE(firstEnd, std::string::npos);
    EXPECT_NE(log.find(" - second\r\n", firstEnd), std::string::npos);
    // The log must end on a whole CR LF line.
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

TEST(LogError, UnwritableLogIsSilentlyIgnored)
{
    TempDir dir;
    ScopedCurrentDir cwd(dir.path());
    // A folder where the file should be: opening it for writing fails even as root.
    std::filesystem::create_directory(dir.path() / "err.log");
    LogError("lost");
    // LogError must neither throw nor end the test, and the folder stays as it was.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "err.log"));
}

TEST(LogError, APipeInTheLogsPlaceNeitherBlocksNorReceivesAnything)
{
    TempDir dir;
    ScopedCurrentDir cwd(dir.path());
    ASSERT_EQ(::mkfifo("err.log", 0600), 0);

    // Without a reader, opening the pipe for writing would wait for one: the entry is logged in
    // a child process that gets a bounded time.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        LogError("no reader");
        ::_exit(0);
    }
    int status = 0;
    pid_t ended = 0;
    // Polls up to 1000 times, 10 ms apart, so the child gets about ten seconds; waitpid with
    // WNOHANG returns 0 while the child still runs.
    for (int waited = 0; waited < 1000 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child still running is killed and reaped, and ended stays 0, so the expectation below
    // fails.
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    EXPECT_EQ(ended, child) << "logging waited for a reader of the pipe";

    // With a reader, nothing is written into the pipe.
    const int reader = ::open("err.log", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    LogError("with a reader");
    char byte = 0;
    // A return of 0 or -1 both mean that no byte reached the pipe.
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
}

TEST(LogError, LinesFromSeveralThreadsStayWhole)
{
    TempDir dir;
    ScopedCurrentDir cwd(dir.path());
    // Each text is one thread digit plus 300 bytes, 301 in all, so a line cut into by another
    // thread's write would have a different length.
    const std::string payload(300, 'p');
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) LogError(std::to_string(t) + payload);
        });
    }
    for (auto& thread : threads) thread.join();

    const std::string log = ReadFile(dir.path() / "err.log");
    int lines = 0;
    size_t start = 0;
    for (size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = log.substr(start, end - start);
        const auto text = line.find(" - ");
        ASSERT_NE(text, std::string::npos) << line;
        // After the 3 characters of " - " exactly 301 bytes must remain.
        EXPECT_EQ(line.size() - text - 3, payload.size() + 1) << line;
        ++lines;
    }
    // The whole log must be consumed, which holds only if it ends right after a CR LF with no
    // partial line.
    EXPECT_EQ(start, log.size());
    EXPECT_EQ(lines, kThreads * kLines);
}

} // namespace
