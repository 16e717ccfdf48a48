/*
 * Checks how the window shows the new-version check's outcome. RunCheck runs NewVersionThread on a
 * WindowThread while the test handles the window's events, so that the thread's messages reach the
 * window as they would in use. An optional version shows a link to its address, and a mandatory
 * one shows the link, raises a box and then locks the window so that plugs are refused. A "null"
 * address shows a link without opening anything, markup in a version is shown as text, and closing
 * the window cancels a check still under way.
 */
#include "main_window_fixture.h"

#include "app/app_settings.h"
#include "app/new_version.h"
#include "app/window_state.h"
#include "platform/window_thread.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocumentFragment>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

NewVersionQuery Answering(int result, std::string answer)
{
    return [=](const std::string&, std::string& out, const std::atomic<int>&) {
        if (result == 0) {
            out = answer;
        }
        return result;
    };
}

std::string Answer(int status, const std::string& version, const std::string& address)
{
    // Values are put into the JSON as they are, so callers pass only text that needs no escaping.
    return R"({"Status":)" + std::to_string(status) + R"(,"AdditionalData":")" + version +
           R"(","returnString":")" + address + R"(","ErrorMessage":null,"ExtensionData":{}})";
}

class NewVersionWindowTest : public MainWindowTest {
protected:
    // Runs a check against the window as its thread does, handling the window's events meanwhile.
    void RunCheck(const NewVersionQuery& query)
    {
        std::atomic<int> cancel{0};
        WindowThread thread;
        thread.Start([&] { NewVersionThread(window(), query, "1.0.3.10", cancel); });
        // Events are handled until the thread ends, so that messages it sends to the window get
        // processed; Wait then joins it.
        EXPECT_TRUE(HandleEventsUntil([&] { return !thread.Running(); }));
        thread.Wait();
    }

    QLabel* Link() const { return Label("newVersionLink"); }
    // The text that a rich-text label shows.
    static std::string ShownText(const QLabel* label)
    {
        // Converts the label's HTML into the words it shows, so the tests compare visible text.
        return QTextDocumentFragment::fromHtml(label->text()).toPlainText().toStdString();
    }
    void ClickLink(QLabel* link) { emit link->linkActivated("#"); }

    // A plug's arrival only raises the refusal box; the lock's heading stays.
    void ExpectPlugRefusedUnderTheLock()
    {
        // Only the box raised by this arrival is counted.
        boxes_.clear();
        const std::string plug = "/media/user/PLUG";
        window().OnDeviceChange(VolumeEvent::kArrival, &plug);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, "Please wait for previous task to finish");
        // An empty mount point shows that the window did not take the plug.
        EXPECT_TRUE(PlugMountPoint().empty());
        EXPECT_EQ(Text("heading"), "Download new version of Kestrovane.");
    }

    void ExpectNotLocked()
    {
        EXPECT_EQ(g_plugRemoved, 0);
        EXPECT_EQ(g_stopTicker, 0);
        EXPECT_TRUE(ProductList()->isEnabled());
        EXPECT_EQ(Text("heading"), "Insert Valtreck USB device to update");
        EXPECT_TRUE(boxes_.empty());
    }
};

TEST_F(NewVersionWindowTest, WithoutTheServiceNothingIsShown)
{
    RunCheck(Answering(-2, ""));
    EXPECT_TRUE(Link()->isHidden());
    EXPECT_EQ(g_newVersionUrl, "");
    ExpectNotLocked();
}

TEST_F(NewVersionWindowTest, AnOptionalVersionShowsItsLinkWhichOpensTheAddress)
{
    RunCheck(Answering(0, Answer(0, "2.0.0.1", "https://example.com/Kestrovane-2.0.0.1.tar.gz")));
    EXPECT_FALSE(Link()->isHidden());
    EXPECT_EQ(ShownText(Link()), "Kestrovane 2.0.0.1 available. Click here to download the new version.");
    EXPECT_EQ(g_newVersionUrl, "https://example.com/Kestrovane-2.0.0.1.tar.gz");
    ExpectNotLocked();
    // Painted again, the link takes the colours of a known new version.
    window().grab();
    EXPECT_EQ(Link()->palette().color(QPalette::Window), QColor(0xEE, 0xFC, 0x5E));

    ClickLink(Link());
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], QUrl("https://example.com/Kestrovane-2.0.0.1.tar.gz"));
    EXPECT_EQ(window().focusWidget(), window().findChild<QPushButton*>("closeButton"));
}

TEST_F(NewVersionWindowTest, AMandatoryVersionShowsTheLinkThenLocksTheWindow)
{
    // Busy is set so that the lock can be seen clearing it, as checked below.
    g_busy = 1;
    bool linkShownFirst = false;
    window().SetMessageBox([&](QWidget*, const MessageBoxRequest& request) {
        // Records whether the link was already visible when the box came up, which shows the link
        // appears before the lock's box.
        linkShownFirst = !Link()->isHidden();
        boxes_.push_back(request);
    });
    RunCheck(Answering(0, Answer(7, "2.0.0.1", "https://example.com/k.tar.gz")));

    EXPECT_TRUE(linkShownFirst);
    EXPECT_FALSE(ProductList()->isEnabled());
    EXPECT_EQ(g_stopTicker, 1);
    EXPECT_EQ(g_plugRemoved, 1);
    EXPECT_EQ(g_busy, 0);
    EXPECT_EQ(Text("heading"), "Download new version of Kestrovane.");
    EXPECT_EQ(Text("statusText"), "");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Kestrovane Needs to be updated. Please download the latest version.");
    EXPECT_EQ(boxes_[0].caption, "Update");
    EXPECT_EQ(boxes_[0].icon, QMessageBox::NoIcon);

    // The link still works under the lock.
    ClickLink(Link());
    EXPECT_EQ(opened_.size(), 1u);

    // A plug is only refused from now on.
    ExpectPlugRefusedUnderTheLock();
}

TEST_F(NewVersionWindowTest, TheLockHoldsAfterARunningTaskClearsThePlugRemovedFlag)
{
    RunCheck(Answering(0, Answer(7, "2.0.0.1", "https://example.com/k.tar.gz")));
    // A task that was running takes the flag as a removal, stops and clears it.
    g_plugRemoved = 0;
    ExpectPlugRefusedUnderTheLock();
}

TEST_F(NewVersionWindowTest, ANullAddressShowsALinkThatOpensNothingAndDoesNotLock)
{
    RunCheck(Answering(0, Answer(7, "2.0.0.1", "null")));
    EXPECT_FALSE(Link()->isHidden());
    // The "null" address leaves no address behind, so the click below opens nothing.
    EXPECT_EQ(g_newVersionUrl, "");
    ExpectNotLocked();
    ClickLink(Link());
    EXPECT_TRUE(opened_.empty());
}

TEST_F(NewVersionWindowTest, TheVersionIsShownAsTextNotMarkup)
{
    // Markup in the version must appear literally in the shown text, tags included.
    const std::string version = "<b>2.0</b>";
    const std::string address = "https://example.com/";
    Send(WM_NEW_VERSION, 0, NewVersionTexts{&version, &address});
    EXPECT_EQ(ShownText(Link()), "Kestrovane <b>2.0</b> available. Click here to download the new version.");
}

TEST_F(NewVersionWindowTest, ClosingTheWindowCancelsACheckOnItsWay)
{
    // The version that StartNewVersionThread passes to the query.
    g_programVersion = "1.0.3.10";
    std::atomic<bool> asked{false};
    std::atomic<bool> cancelled{false};
    std::string askedVersion;
    window().SetNewVersionQuery([&](const std::string& programVersion, std::string&, const std::atomic<int>& cancel) {
        askedVersion = programVersion;
        asked = true;
        // A query on its way, until the close cancels it; the bound only guards against a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Loops until the close sets cancel; the 20-second deadline bounds it.
        while (cancel == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        cancelled = cancel != 0;
        return -1;
    });
    window().StartNewVersionThread();
    // Waits until the query has started, so that the close meets a check still on its way.
    ASSERT_TRUE(HandleEventsUntil([&] { return asked.load(); }));
    window().CloseAndCleanUp();
    // This holds right after the close only if the close has set cancel and the query has seen it
    // by the time CloseAndCleanUp returns.
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(askedVersion, "1.0.3.10");
    // The cancelled query returns -1, so no link appears and no box is raised.
    EXPECT_TRUE(Link()->isHidden());
    EXPECT_TRUE(boxes_.empty());
}

} // namespace
