/*
 * Tests that the main window, however it is closed, ends hidden and accepted and empties the
 * credentials, the product list and the plug devices. Also tests that a running plug task is
 * stopped through the plug-removed flag and has ended before those lists are freed.
 */
#include "main_window_fixture.h"
#include "product_fixture.h"

#include "app/app_settings.h"
#include "app/plug_task.h"
#include "app/window_state.h"
#include "plug/plug_device.h"
#include "service/service_credentials.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace {

class CloseTest : public MainWindowTest {
protected:
    CloseTest()
    {
        // Set before OnInitDialog, which the loop below shows fills g_serviceUser from them.
        g_appSettings.service.user = "account-name";
        g_appSettings.service.password = "a password of some length";
        window().OnInitDialog();
        g_productList.push_back(MakeProduct("8", "Tarn-Vex", "9.1.0.2"));
        g_plugDevices.push_back(PlugDevice{});
        window().show();
    }

    void ExpectClosedAndCleaned()
    {
        EXPECT_FALSE(window().isVisible());
        EXPECT_EQ(window().result(), QDialog::Accepted);
        EXPECT_TRUE(g_serviceUser.Empty());
        EXPECT_TRUE(g_servicePassword.Empty());
        EXPECT_TRUE(g_appSettings.service.user.empty());
        EXPECT_TRUE(g_appSettings.service.password.empty());
        EXPECT_TRUE(g_productList.empty());
        EXPECT_TRUE(g_plugDevices.empty());
    }
};

TEST_F(CloseTest, EveryWayOfClosingCleansUp)
{
    // Each way is tried on a fresh window, because closing empties the globals that the next round
    // then refills.
    const std::vector<std::pair<const char*, std::function<void(CAutoCheck&)>>> ways = {
        {"Close button", [](CAutoCheck& w) { w.findChild<QPushButton*>("closeButton")->click(); }},
        {"Escape key",
         [](CAutoCheck& w) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             // The Escape key press is sent to the window directly, with no event loop needed.
             QCoreApplication::sendEvent(&w, &escape);
         }},
        {"close box", [](CAutoCheck& w) { w.close(); }},
    };
    for (const auto& [name, close] : ways) {
        SCOPED_TRACE(name);
        CAutoCheck other;
        other.OnInitDialog();
        g_productList.push_back(MakeProduct("8", "Tarn-Vex", "9.1.0.2"));
        g_plugDevices.push_back(PlugDevice{});
        ASSERT_FALSE(g_serviceUser.Empty());
        other.show();
        close(other);
        EXPECT_FALSE(other.isVisible());
        EXPECT_EQ(other.result(), QDialog::Accepted);
        EXPECT_TRUE(g_serviceUser.Empty());
        EXPECT_TRUE(g_servicePassword.Empty());
        EXPECT_TRUE(g_productList.empty());
        EXPECT_TRUE(g_plugDevices.empty());
        // The next window starts from the settings again.
        g_appSettings.service.user = "account-name";
        g_appSettings.service.password = "a password of some length";
    }
}

TEST_F(CloseTest, ARunningWorkerEndsBeforeItsListsAreFreed)
{
    std::atomic<size_t> productsAtStop{0};
    std::atomic<int> sends{0};
    // The fake task loops until close sets the flag. It then records how many products were still
    // there and clears the flag, as a real step does.
    window().SetPlugTask([&](PlugTaskParams) {
        // A worker between its steps: it reports, then tests the plug-removed flag.
        for (;;) {
            window().Send(WM_PLUG_STATUS, kStatusCheckingUpdates);
            ++sends;
            if (g_plugRemoved != 0) {
                productsAtStop = g_productList.size();
                g_plugRemoved = 0;
                return;
            }
        }
    });
    ArriveVolume("/media/user/PLUG");
    window().close();
    ExpectClosedAndCleaned();
    // One product at the stop shows the lists were freed only after the task had ended.
    EXPECT_EQ(productsAtStop, 1u);
    EXPECT_GE(sends, 1);
    EXPECT_EQ(g_plugRemoved, 0);
}

} // namespace
