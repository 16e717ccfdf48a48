// The close box and the keyboard as the X window system delivers them, while the window waits for
// the report of the updated products to a service that never answers: the window ends within the
// test's bound, far below the service call's own time limit, its credentials wiped and the plug
// holding the files written before the report. Nothing else the user does gets through meanwhile.
#include "../app/download_hand_over_fixture.h"
#include "private_x_server.h"
#include "window_system_user.h"

#include "platform/md5.h"
#include "support/silent_server.h"

#include <gmock/gmock.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

using ::testing::ElementsAre;
using ::testing::SizeIs;

namespace {

constexpr uint32_t kEscapeKeysym = 0xff1b; // XK_Escape
// Far below the report's own time limit, far above what a close takes.
constexpr int kCloseBoundMs = 20000;

class ReportCloseTest : public DownloadHandOverTest {
protected:
    ReportCloseTest()
    {
        g_appSettings.service.host = silent_.host(); // the report's service; the files come from the download area
        AddProduct("512", "Tarn-Vex Windows", "1.0.0.0", "2.0.0.1", "/area/tvw");
        ServeBothProducts();
    }

    void SetUp() override
    {
        if (!g_noWindowSystem.empty()) GTEST_SKIP() << g_noWindowSystem;
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(user_.connected());
    }

    // Runs the window as the program does, with a plug whose task hands one download over. Once the
    // report waits on the service, `act` runs at each turn of the window's loop until it says it
    // has done its part. Should the window still run after the bound, a close from code ends it.
    // Returns whether the window ended before the bound.
    bool RunWhileTheReportWaits(const std::function<bool()>& act)
    {
        bool acted = false;
        bool endedByCode = false;
        QTimer user;
        user.setInterval(10);
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (!acted && silent_.connections() > 0) acted = act();
        });
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [&] {
            endedByCode = true;
            window().close();
        });
        user.start();
        bound.start(kCloseBoundMs);
        TakePlug([this] {
            const UpdateResult workerResult{0, "Plug checked"};
            window().Send(WM_DOWNLOAD_UPDATES, 0, DownloadHandOver{&workerResult, &g_plugRemoved});
        });
        EXPECT_EQ(window().exec(), QDialog::Accepted);
        EXPECT_TRUE(acted);
        return !endedByCode;
    }

    // Keys go to the window that has the focus: until the window has it, this asks for it.
    bool Active()
    {
        if (!window().isActiveWindow()) {
            window().activateWindow();
            return false;
        }
        return true;
    }

    bool ClickCreateLog()
    {
        auto* button = window().findChild<QPushButton*>("createLogButton");
        const QPoint centre = button->mapToGlobal(button->rect().center());
        return user_.Click(centre.x(), centre.y());
    }

    void ExpectClosedWithTheWrittenFiles()
    {
        EXPECT_FALSE(window().isVisible());
        EXPECT_THAT(dialogs_, ElementsAre(std::pair("Tarn-Vex Windows", 0)));
        EXPECT_TRUE(g_serviceUser.Empty());
        EXPECT_TRUE(g_servicePassword.Empty());
        EXPECT_TRUE(g_appSettings.service.user.empty());
        EXPECT_TRUE(g_appSettings.service.password.empty());
        EXPECT_TRUE(g_productList.empty());
        EXPECT_EQ(FolderDigests(plug()), (std::map<std::string, std::string>{
                                             {"TarnVexWindows.exe", Md5OfBytes(kWindowsProgram.content)},
                                             {"Drivers/x64/drv.sys", Md5OfBytes(kWindowsDriver.content)},
                                         }));
    }

    SilentServer silent_;
    WindowSystemUser user_{std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : ""};
};

TEST_F(ReportCloseTest, TheCloseBoxEndsTheWindow)
{
    EXPECT_TRUE(RunWhileTheReportWaits([this] { return user_.RequestClose(static_cast<uint32_t>(window().winId())); }))
        << "the close box waited for the report";
    ExpectClosedWithTheWrittenFiles();
}

// A click on "Create Log" opens the report while no task runs; during the report it does nothing,
// and the Escape key that follows ends the window.
TEST_F(ReportCloseTest, TheEscapeKeyEndsTheWindowAndNoOtherInputGetsThrough)
{
    window().show();
    ASSERT_TRUE(HandleEventsUntil([this] { return Active(); }));
    ASSERT_TRUE(ClickCreateLog());
    ASSERT_TRUE(HandleEventsUntil([this] { return !opened_.empty(); }));

    EXPECT_TRUE(RunWhileTheReportWaits([this] { return Active() && ClickCreateLog() && user_.PressKey(kEscapeKeysym); }))
        << "the Escape key waited for the report";
    ExpectClosedWithTheWrittenFiles();
    EXPECT_THAT(opened_, SizeIs(1));
}

} // namespace
