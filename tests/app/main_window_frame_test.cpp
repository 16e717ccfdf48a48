/*
 * Checks the window as the fixture leaves it after initialisation: title and version, texts,
 * fonts, fixed size, pictures, the product list's columns and selection, and the flags and
 * credentials that OnInitDialog sets from the settings. A last test renders the window and saves
 * it when an environment variable names a file.
 */
#include "main_window_fixture.h"

#include "app/app_settings.h"
#include "app/startup_values.h"
#include "app/window_state.h"
#include "service/service_credentials.h"

#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <cstdlib>

namespace {

using MainWindowFrame = MainWindowTest;

TEST_F(MainWindowFrame, ShowsTheWaitingWindow)
{
    EXPECT_EQ(window().windowTitle().toStdString(), "Kestrovane - " + OwnProgramVersion());
    // "--" must not be what OwnProgramVersion gives, so a real version has to be found.
    EXPECT_NE(OwnProgramVersion(), "--");
    EXPECT_EQ(g_programVersion, OwnProgramVersion());
    EXPECT_EQ(Text("heading"), "Insert Valtreck USB device to update");
    EXPECT_EQ(Text("statusText"), "Waiting for Valtreck Plug");
    EXPECT_EQ(Text("productsLabel"), "Products On Plug");
    EXPECT_EQ(Text("summary"), "");
    EXPECT_EQ(Text("plugSerial"), "");
    EXPECT_TRUE(Label("shopLink")->text().contains(
        "Visit our online shop. Click here to buy, upgrade Valtreck products or renew your subscription!"));
    EXPECT_TRUE(Label("newVersionLink")->isHidden());
    EXPECT_FALSE(Label("summary")->isHidden());
    EXPECT_EQ(window().findChild<QPushButton*>("closeButton")->text(), "Close");
    EXPECT_TRUE(window().findChild<QPushButton*>("closeButton")->isDefault());
    EXPECT_EQ(window().findChild<QPushButton*>("createLogButton")->text(), "Create Log");
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(window().minimumSize(), window().maximumSize());
    EXPECT_EQ(Label("heading")->font().pointSize(), 12);
    EXPECT_EQ(Label("statusText")->font().pointSize(), 12);
    EXPECT_EQ(Label("summary")->font().pointSize(), 10);
    EXPECT_FALSE(window().windowIcon().isNull());
    EXPECT_FALSE(Label("picture")->pixmap().isNull());
    EXPECT_FALSE(Label("bottomPicture")->pixmap().isNull());
}

TEST_F(MainWindowFrame, ProductListColumns)
{
    QTableWidget* list = ProductList();
    ASSERT_EQ(list->columnCount(), 4);
    const char* headings[] = {"Product", "Version", "Update", "ID"};
    // Only the three visible columns have a width to check; the ID column is hidden.
    const int widths[] = {195, 100, 284};
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(list->horizontalHeaderItem(column)->text().toStdString(), headings[column]);
    }
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(list->columnWidth(column), widths[column]);
        EXPECT_FALSE(list->isColumnHidden(column));
    }
    EXPECT_TRUE(list->isColumnHidden(kColumnId));
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(list->showGrid());
}

// The flags are set to non-default values first, so the test shows that initialisation resets them
// rather than leaving them as they were.
TEST_F(MainWindowFrame, InitialisationSetsScaleCredentialsAndFlags)
{
    // The fixture initialised once with empty settings; run it again on configured ones.
    g_appSettings.service.user = "account";
    g_appSettings.service.password = "secret";
    g_stopTicker = 1;
    g_busy = 1;
    g_resultColour = kResultRed;
    // Zero cannot be the computed scale, so the 1.0 expected below must come from initialisation.
    g_displayScale = 0;
    ASSERT_TRUE(window().OnInitDialog());
    EXPECT_EQ(g_serviceUser.Get(), "account");
    EXPECT_EQ(g_servicePassword.Get(), "secret");
    EXPECT_EQ(g_stopTicker, 0);
    EXPECT_EQ(g_busy, 0);
    EXPECT_EQ(g_resultColour, kResultNone);
    // The offscreen screen has 96 dots per inch.
    EXPECT_DOUBLE_EQ(g_displayScale, 1.0);
}

// Renders the waiting window; with KESTROVANE_SCREENSHOT set, saves it there as a PNG.
TEST_F(MainWindowFrame, Screenshot)
{
    window().show();
    const QImage image = window().grab().toImage();
    EXPECT_EQ(image.size(), window().size());
    // The image is saved only when the variable is set; otherwise the test only compares sizes.
    if (const char* path = std::getenv("KESTROVANE_SCREENSHOT")) {
        EXPECT_TRUE(image.save(path, "PNG"));
    }
}

} // namespace
