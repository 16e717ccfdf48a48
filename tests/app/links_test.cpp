#include "main_window_fixture.h"

#include "app/app_settings.h"
#include "app/window_state.h"

#include <QImage>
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

// The colour of the pixel of `widget`, as the window paints it, for which `key` is least.
QColor PaintedPixelWithLeast(CAutoCheck& window, const QWidget* widget, int (*key)(const QColor&))
{
    const QImage image = window.grab(widget->geometry()).toImage();
    QColor least = image.pixelColor(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (key(colour) < key(least)) least = colour;
        }
    }
    return least;
}

int Lightness(const QColor& colour)
{
    return colour.red() + colour.green() + colour.blue();
}

int Blueness(const QColor& colour)
{
    return colour.blue();
}

// The links' texts as painted, underline included: where the text covers a pixel whole, it has
// the link's own colour (navy for the shop, yellow for a known new version), not a default link
// colour.
TEST_F(LinksTest, LinksArePaintedInTheirOwnColours)
{
    window().show();
    EXPECT_EQ(PaintedPixelWithLeast(window(), Label("shopLink"), Lightness), QColor(0x00, 0x00, 0x80));

    const std::string version = "2.0.0.1";
    const std::string address = "https://example.com/k.tar.gz";
    Send(WM_NEW_VERSION, 0, NewVersionTexts{&version, &address});
    EXPECT_EQ(PaintedPixelWithLeast(window(), Label("newVersionLink"), Blueness), QColor(0xFF, 0xFF, 0x00));
    EXPECT_EQ(PaintedPixelWithLeast(window(), Label("shopLink"), Lightness), QColor(0x00, 0x00, 0x80));
}

} // namespace
