#include "main_window_fixture.h"

#include "app/app_settings.h"
#include "app/window_state.h"

#include <QLabel>
#include <QPushButton>

#include <string>

namespace {

using LinksTest = MainWindowTest;

TEST_F(LinksTest, OnlyWebAddressesAreOpened)
{
    struct Case {
        std::string address;
        bool opened;
    };
    const Case cases[] = {
        {"https://shop.example.com/kestrovane", true},
        {"http://shop.example.com/", true},
        {"HTTPS://SHOP.EXAMPLE.COM/", true},
        {"", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://shop.example.com/", false},
        {"https:///no-host", false},
        {"/usr/bin/xterm", false},
    };
    QLabel* shopLink = Label("shopLink");
    QLabel* newVersionLink = Label("newVersionLink");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        opened_.clear();
        g_appSettings.shopUrl = c.address;
        emit shopLink->linkActivated("#");
        g_newVersionUrl = c.address;
        emit newVersionLink->linkActivated("#");
        EXPECT_EQ(opened_.size(), c.opened ? 2u : 0u);
    }
    EXPECT_NE(LogText().find(" - Not a web address, not opened: file:///etc/passwd\r\n"), std::string::npos);
    // After a click the keyboard focus is on Close.
    EXPECT_EQ(window().focusWidget(), window().findChild<QPushButton*>("closeButton"));
}

} // namespace
