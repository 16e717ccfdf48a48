/*
 * Tests the Create log button. Each click writes a CRLF report under XDG_CACHE_HOME, holding the
 * date, build version and plug serial and then one block per product row as shown. It replaces the
 * earlier report and asks for the file to be opened.
 */
#include "main_window_fixture.h"
#include "product_fixture.h"

#include "app/window_state.h"
#include "plug/product_record.h"

#include <QPushButton>

#include <filesystem>
#include <regex>
#include <string>

namespace {

class CreateLogTest : public MainWindowTest {
protected:
    // XDG_CACHE_HOME points into the test's temporary folder so the report lands there, and the
    // build version is fixed so its line can be matched.
    CreateLogTest() : cache_("XDG_CACHE_HOME", dir_.path().c_str()) { g_programVersion = "1.0.3.10"; }

    void Click() { window().findChild<QPushButton*>("createLogButton")->click(); }
    std::filesystem::path ReportPath() const { return dir_.path() / "Valtreck" / "ZJV.log"; }

    ScopedEnv cache_;
};

TEST_F(CreateLogTest, BeforeAnyPlugTheReportHoldsTheHeadLinesAndIsOpened)
{
    Click();
    const std::string report = ReadFile(ReportPath());
    // Date parts carry no leading zeros; before any plug the serial line is empty.
    EXPECT_TRUE(std::regex_match(report, std::regex("Date: [1-9][0-9]{3}-[1-9][0-9]?-[1-9][0-9]? "
                                                    "(0|[1-9][0-9]?):(0|[1-9][0-9]?):(0|[1-9][0-9]?)\r\n"
                                                    "Build version: 1\\.0\\.3\\.10\r\n"
                                                    "Plug serial: \r\n")))
        << report;
    // opened_ collects the addresses the window asked to open, one per click.
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], QUrl::fromLocalFile(QString::fromStdString(ReportPath().string())));
}

TEST_F(CreateLogTest, TheRowsAsShownReplaceTheEarlierReport)
{
    Click();
    g_shownSerial = "AA0123";
    g_productList = {MakeProduct("512", "Tarn-Vex Windows", "2.1.0.7"), MakeProduct("2048", "Vastrel Windows", "--")};
    g_productList.front().UpdateAvailable = 1;
    for (ProductRecord& record : g_productList) {
        // The report comes from the rows as shown: UpdateAvailable 1 gives "New version
        // available", and the other row shows "Latest version".
        Send(WM_PRODUCT_LIST, kListAddOffered, &record);
    }
    Click();

    const std::string report = ReadFile(ReportPath());
    // One report: its date line, then the rest.
    EXPECT_EQ(report.find("Date: "), 0u);
    // The date line varies, so only what follows it is compared exactly; a date at offset 0 and an
    // exact rest show the file was replaced and not appended to.
    EXPECT_EQ(report.substr(report.find("\r\n") + 2), "Build version: 1.0.3.10\r\n"
                          "Plug serial: AA0123\r\n"
                          "\r\n"
                          "Products on plug\r\n"
                          "Product: Tarn-Vex Windows\r\n"
                          "Version: 2.1.0.7\r\n"
                          "Status: New version available\r\n"
                          "\r\n"
                          "Product: Vastrel Windows\r\n"
                          "Version: --\r\n"
                          "Status: Latest version\r\n"
                          "\r\n");
    EXPECT_EQ(opened_.size(), 2u);
}

} // namespace
