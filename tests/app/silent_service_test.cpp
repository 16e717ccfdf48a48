// The window against an update service that takes each connection and never answers: a close
// ends every call on its way within seconds, and the window keeps turning while the report waits.
#include "main_window_fixture.h"
#include "plug_task_fixture.h"

#include "app/app_settings.h"
#include "app/new_version.h"
#include "service/service_credentials.h"
#include "support/pe_writer.h"
#include "support/silent_server.h"

#include <QElapsedTimer>

#include <chrono>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class SilentServiceTest : public MainWindowTest {
protected:
    SilentServiceTest()
    {
        // The host points the window's requests at the silent server, which counts each accepted
        // connection and never answers.
        g_appSettings.service.host = silent_.host();
        g_appSettings.service.user = "account-name";
        g_appSettings.service.password = "a password of some length";
        // Copying the settings' credentials into the global copies lets ExpectClosedAndWiped check
        // that a close empties both places.
        CopyServiceCredentials(g_appSettings.service);
        // The mount point must exist before Arrive reports it and before a test writes a program
        // file into it.
        fs::create_directory(mountPoint_);
        window().SetDeviceSide(devices_);
        window().SetArrivalPause(std::chrono::milliseconds(0));
        window().SetSerialPause(std::chrono::milliseconds(0));
        window().show();
    }
    // Resetting the window in this body ends it while silent_ and devices_ still exist, because
    // members are destroyed only after the destructor body has run.
    ~SilentServiceTest() override { window_.reset(); }

    void Arrive() { window().OnDeviceChange(VolumeEvent::kArrival, &mountPoint_); }
    // True once the server has taken at least one connection. The wait keeps handling the window's
    // events so its messages still get through.
    bool ServiceAsked() { return HandleEventsUntil([this] { return silent_.connections() > 0; }); }

    // Closes the window and says how long the close took.
    qint64 CloseMs()
    {
        QElapsedTimer elapsed;
        elapsed.start();
        window().OnClose();
        // The time runs from just before OnClose until it returns. The tests require under 5000
        // ms, so a close must not wait for the silent server.
        return elapsed.elapsed();
    }

    void ExpectClosedAndWiped()
    {
        EXPECT_FALSE(window().isVisible());
        EXPECT_TRUE(g_serviceUser.Empty());
        EXPECT_TRUE(g_servicePassword.Empty());
        EXPECT_TRUE(g_appSettings.service.user.empty());
        EXPECT_TRUE(g_appSettings.service.password.empty());
        EXPECT_TRUE(g_productList.empty());
        EXPECT_EQ(g_plugRemoved, 0);
    }

    SilentServer silent_;
    // Members are initialised in declaration order, so mountPoint_ must stay above devices_, whose
    // initialiser builds the plug from it.
    std::string mountPoint_ = (dir_.path() / "PLUG").string();
    FakeDevices devices_{{MakePlug(mountPoint_ + "/", "SER1")}};
};

TEST_F(SilentServiceTest, ACloseEndsTheStartUpCheck)
{
    window().SetNewVersionQuery(AskServiceForNewVersion);
    window().StartNewVersionThread();
    ASSERT_TRUE(ServiceAsked());
    EXPECT_LT(CloseMs(), 5000);
    ExpectClosedAndWiped();
}

TEST_F(SilentServiceTest, ACloseEndsTheOffersRequestOfAPlugWithoutProducts)
{
    Arrive();
    ASSERT_TRUE(ServiceAsked());
    // Comparing rfind at 0 with 0 is a prefix test, so anything appended after the sentence still
    // passes.
    EXPECT_EQ(Text("statusText").rfind("No product found. Checking available products for the plug.", 0), 0u);
    EXPECT_LT(CloseMs(), 5000);
    ExpectClosedAndWiped();
}

TEST_F(SilentServiceTest, ACloseEndsTheTokenRequestOfTheUpdateRequest)
{
    WriteFile(mountPoint_ + "/TarnVexWindows.exe", BuildPeWithVersion({1, 2, 3, 4}));
    Arrive();
    ASSERT_TRUE(ServiceAsked());
    EXPECT_EQ(Text("statusText").rfind("Checking for updates", 0), 0u);
    EXPECT_LT(CloseMs(), 5000);
    ExpectClosedAndWiped();
}

} // namespace
