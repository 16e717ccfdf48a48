/*
 * Checks a per-user lock that lets one process at a time hold a named lock file. The tests cover
 * where that file lies and that a forked second process is refused while the first holds it. They
 * also check that the lock of a process that has ended can be taken again, and that a folder, a
 * dangling link or another user's file in its place is reported as kUnavailable. The fixture
 * points XDG_RUNTIME_DIR at a fresh temporary folder, so each test gets its own lock file.
 */
#include "platform/single_instance.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

// What Acquire gives in a fresh process (the exit code carries the result).
SingleInstanceLock::Result AcquireInChildProcess()
{
    // The child's Result goes back through its exit status, of which WEXITSTATUS keeps only the
    // low eight bits, so this holds only while every enumerator lies in 0 to 255.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child leaves by _exit without running the lock's destructor, so it never releases
        // the lock itself; only the end of the process frees it.
        SingleInstanceLock lock;
        ::_exit(static_cast<int>(lock.Acquire("Kestrovane")));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return static_cast<SingleInstanceLock::Result>(WEXITSTATUS(status));
}

class SingleInstanceLockTest : public ::testing::Test {
protected:
    TempDir dir_;
    // Declared after dir_ on purpose: members are built in declaration order, so dir_.path()
    // already exists when the variable is set.
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.path().c_str()};
};

TEST_F(SingleInstanceLockTest, LiesInTheRuntimeFolderElseUnderAPerUserNameInTheTemporaryFolder)
{
    // With an absolute runtime folder the lock is "<runtime>/Kestrovane.lock".
    EXPECT_EQ(SingleInstanceLock::LockPath("Kestrovane"), (dir_.path() / "Kestrovane.lock").string());
    const std::string inTemp =
        (std::filesystem::temp_directory_path() / ("Kestrovane-" + std::to_string(::geteuid()) + ".lock")).string();
    // An unset and a relative runtime folder both fall back to the temporary folder with the
    // effective uid in the name, e.g. uid 1000 gives "Kestrovane-1000.lock".
    for (const char* runtime : {static_cast<const char*>(nullptr), "relative/runtime"}) {
        const ScopedEnv other("XDG_RUNTIME_DIR", runtime);
        EXPECT_EQ(SingleInstanceLock::LockPath("Kestrovane"), inTemp) << (runtime ? runtime : "unset");
    }
}

TEST_F(SingleInstanceLockTest, ASecondProcessIsRefusedWhileTheFirstHoldsIt)
{
    SingleInstanceLock first;
    ASSERT_EQ(first.Acquire("Kestrovane"), SingleInstanceLock::Result::kAcquired);
    // Acquiring again on the object that already holds the lock still answers kAcquired.
    EXPECT_EQ(first.Acquire("Kestrovane"), SingleInstanceLock::Result::kAcquired);
    EXPECT_EQ(AcquireInChildProcess(), SingleInstanceLock::Result::kHeldElsewhere);
    EXPECT_TRUE(first.held());
}

TEST_F(SingleInstanceLockTest, TheLockOfAnEndedProcessIsFree)
{
    // The child takes the lock and ends without letting it go, as a crashed run does.
    EXPECT_EQ(AcquireInChildProcess(), SingleInstanceLock::Result::kAcquired);
    SingleInstanceLock next;
    EXPECT_EQ(next.Acquire("Kestrovane"), SingleInstanceLock::Result::kAcquired);
}

TEST_F(SingleInstanceLockTest, AnUnusableLockFileIsReported)
{
    // A folder where the lock file should be.
    std::filesystem::create_directory(dir_.path() / "Kestrovane.lock");
    SingleInstanceLock lock;
    EXPECT_EQ(lock.Acquire("Kestrovane"), SingleInstanceLock::Result::kUnavailable);
    EXPECT_FALSE(lock.held());

    std::filesystem::remove(dir_.path() / "Kestrovane.lock");
    // A dangling link in the file's place; the check below shows Acquire created nothing through
    // it.
    std::filesystem::create_symlink(dir_.path() / "elsewhere", dir_.path() / "Kestrovane.lock");
    EXPECT_EQ(lock.Acquire("Kestrovane"), SingleInstanceLock::Result::kUnavailable);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "elsewhere"));

    // Another user's file, which that user could hold or remove at will. Only root may make one.
    std::filesystem::remove(dir_.path() / "Kestrovane.lock");
    WriteFile(dir_.path() / "Kestrovane.lock", "");
    // Giving the file to another uid works only with privileges; without them the test ends here
    // and skips the last case.
    if (::chown((dir_.path() / "Kestrovane.lock").c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0) return;
    EXPECT_EQ(lock.Acquire("Kestrovane"), SingleInstanceLock::Result::kUnavailable);
    EXPECT_FALSE(lock.held());
}

} // namespace
