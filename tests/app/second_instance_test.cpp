/*
 * Checks that a start is refused while another process holds the single-instance lock. The parent
 * test takes the lock in a temporary runtime folder, then reruns this same test binary with a
 * marker variable and a filter selecting only the child test. The child builds the main window,
 * records the message box it raises and prints its text, which the parent looks for in the child's
 * merged output.
 */
#include "main_window_fixture.h"

#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <cstdlib>

namespace {

// Marks the child run; without it the child test skips itself, so an ordinary run only does the
// parent's work.
constexpr const char* kChildVariable = "KESTROVANE_SECOND_INSTANCE_CHILD";

// Runs only inside the process that the test below starts, as the second instance.
TEST(SecondInstance, ChildRefusesToStart)
{
    if (std::getenv(kChildVariable) == nullptr) {
        GTEST_SKIP() << "runs as the second process of SecondInstance.IsRefusedWithAMessage";
    }
    TestApplication();
    CAutoCheck window;
    std::vector<MessageBoxRequest> boxes;
    window.SetMessageBox([&](QWidget*, const MessageBoxRequest& request) { boxes.push_back(request); });
    // With the lock held elsewhere, DoModal returns Accepted without showing the window, and
    // exactly one critical box captioned "Kestrovane" is raised.
    EXPECT_EQ(window.DoModal(), QDialog::Accepted);
    EXPECT_FALSE(window.isVisible());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption.toStdString(), "Kestrovane");
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    // Printed so the parent process can match the text in the child's output.
    std::printf("BOX: %s\n", boxes[0].text.toStdString().c_str());
}

TEST(SecondInstance, IsRefusedWithAMessage)
{
    TestApplication();
    TempDir dir;
    SingleInstanceLock first;
    {
        // Set only while acquiring, so the lock lands in the temporary folder; the child gets the
        // same folder through its own environment.
        const ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().c_str());
        ASSERT_EQ(first.Acquire("Kestrovane"), SingleInstanceLock::Result::kAcquired);
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildVariable, "1");
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.path().string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SecondInstance.ChildRefusesToStart"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("BOX: Another instance of Kestrovane is already running. Please close that instance "
                          "first.\n"),
              std::string::npos)
        << output;
    // This summary line confirms the child test actually ran and passed, rather than being
    // filtered out or skipped.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    // The parent's lock is still held after the child has exited.
    EXPECT_TRUE(first.held());
}

} // namespace
