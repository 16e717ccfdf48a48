// The built program as a user starts it.
#include "support/fake_update_service.h"
#include "support/temp_dir.h"
#include "support/test_application.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The soft and hard limits of the line "Max core file size" of /proc/<pid>/limits, as written
// there; empty when the file or the line cannot be read.
std::string CoreFileLimits(qint64 pid)
{
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    constexpr std::string_view kName = "Max core file size";
    for (std::string line; std::getline(limits, line);) {
        if (!line.starts_with(kName)) continue;
        std::istringstream values(line.substr(kName.size()));
        std::string soft;
        std::string hard;
        values >> soft >> hard;
        return soft + " " + hard;
    }
    return {};
}

// The program runs with core files off, whatever limit it was started with: a core file would hold
// the service account. It is started with the soft limit raised to the hard one, in folders of its
// own, and ended once it holds its single-instance lock, which it takes after setting the limit.
TEST(ProgramStart, CoreFilesAreOff)
{
    rlimit inherited{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &inherited), 0);
    if (inherited.rlim_max == 0) GTEST_SKIP() << "the hard core file limit is 0 already: nothing to tell apart";
    TestApplication();
    TempDir dir;
    const RefusingPort service;
    for (const char* folder : {"config/Kestrovane", "runtime", "cache", "home"}) fs::create_directories(dir.path() / folder);
    std::ofstream(dir.path() / "config/Kestrovane/settings.ini")
        << "[service]\nhost=127.0.0.1:" << service.port() << "\n";

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const auto folder = [&](const char* name) { return QString::fromStdString((dir.path() / name).string()); };
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", folder("config"));
    environment.insert("XDG_RUNTIME_DIR", folder("runtime"));
    environment.insert("XDG_CACHE_HOME", folder("cache"));
    environment.insert("HOME", folder("home"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setChildProcessModifier([] {
        rlimit core{};
        if (::getrlimit(RLIMIT_CORE, &core) == 0) {
            core.rlim_cur = core.rlim_max;
            ::setrlimit(RLIMIT_CORE, &core);
        }
    });
    program.start(KESTROVANE_PROGRAM_PATH, {});
    ASSERT_TRUE(program.waitForStarted(30000)) << program.errorString().toStdString();

    const fs::path lock = dir.path() / "runtime" / "Kestrovane.lock";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(lock) && program.state() == QProcess::Running && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool locked = fs::exists(lock) && program.state() == QProcess::Running;
    const std::string limits = locked ? CoreFileLimits(program.processId()) : "";
    program.kill();
    const bool ended = program.waitForFinished(30000);

    ASSERT_TRUE(locked) << "the program did not take its lock: " << program.readAll().toStdString();
    EXPECT_EQ(limits, "0 0");
    EXPECT_TRUE(ended);
}

} // namespace
