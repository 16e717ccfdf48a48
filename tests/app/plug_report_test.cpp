/*
 * Checks the plain-text plug report and the function that stores it on disk. BuildPlugReport gets
 * a fixed time, a build version, a serial and rows, and its whole output is compared. That pins
 * down the CRLF line ends, the unpadded date fields and the blank line after each row.
 * WritePlugReport runs in a fixture whose temporary folder is also the current folder, so the
 * error log it appends to is err.log there, which LogText reads.
 */
#include "app/plug_report.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Months in std::tm count from 0 and years from 1900, so these values give March 2025. The report
// prints them as 2025-3-7 9:5:3, with no zero padding.
std::tm MarchSeventh()
{
    std::tm t{};
    t.tm_year = 2025 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    return t;
}

TEST(BuildPlugReport, WithoutRowsHasOnlyTheHeadLines)
{
    // With no rows only the three head lines appear: no blank line and no products heading. An
    // empty serial still keeps its label.
    EXPECT_EQ(BuildPlugReport(MarchSeventh(), "1.0.3.10", "", {}),
              "Date: 2025-3-7 9:5:3\r\n"
              "Build version: 1.0.3.10\r\n"
              "Plug serial: \r\n");
}

TEST(BuildPlugReport, TwoRowsFollowInListOrder)
{
    const std::vector<ReportRow> rows = {
        {"Tarn-Vex Windows + Tests", "2.1.0.7", "Update available"},
        {"Vastrel Windows", "App not found", ""},
    };
    EXPECT_EQ(BuildPlugReport(MarchSeventh(), "1.0.3.10", "AA0123", rows),
              "Date: 2025-3-7 9:5:3\r\n"
              "Build version: 1.0.3.10\r\n"
              "Plug serial: AA0123\r\n"
              "\r\n"
              "Products on plug\r\n"
              "Product: Tarn-Vex Windows + Tests\r\n"
              "Version: 2.1.0.7\r\n"
              "Status: Update available\r\n"
              "\r\n"
              "Product: Vastrel Windows\r\n"
              "Version: App not found\r\n"
              "Status: \r\n"
              "\r\n");
}

TEST(BuildPlugReport, TextIsWrittenInLatin1)
{
    // A service message in the status column: U+00FC is the byte 0xFC, U+2013 has no byte.
    const std::string report =
        BuildPlugReport(MarchSeventh(), "1.0", "S", {{"Tarn-Vex", "--", "Lizenz abgelaufen \xE2\x80\x93 Gr\xC3\xBC\xC3\x9F"
                                                                     "e"}});
    // Only the status line is searched for. The expected bytes show that a character with no
    // Latin-1 byte is written as '?'.
    EXPECT_NE(report.find("Status: Lizenz abgelaufen ? Gr\xFC\xDF"
                          "e\r\n"),
              std::string::npos);
}

class WritePlugReportTest : public ::testing::Test {
protected:
    // cwd_ is declared after dir_ and built from its path, so the temporary folder is the current
    // folder while each case runs.
    WritePlugReportTest() : cwd_(dir_.path()) {}

    std::string LogText() const
    {
        const auto log = dir_.path() / "err.log";
        // An absent log means nothing was logged, and it reads as empty text.
        return std::filesystem::exists(log) ? ReadFile(log) : std::string();
    }

    TempDir dir_;
    ScopedCurrentDir cwd_;
};

TEST_F(WritePlugReportTest, CreatesTheMissingWorkFolder)
{
    const auto folder = dir_.path() / "cache" / "Valtreck";
    const std::string path = WritePlugReport(folder.string(), "first\r\n");
    // The returned path joins the folder and the fixed report name, even though the folder had to
    // be created two levels deep.
    EXPECT_EQ(path, (folder / "ZJV.log").string());
    EXPECT_EQ(ReadFile(path), "first\r\n");
    EXPECT_EQ(LogText(), "");
}

TEST_F(WritePlugReportTest, ASecondReportReplacesTheFirst)
{
    WritePlugReport(dir_.path().string(), "the first, longer report\r\n");
    const std::string path = WritePlugReport(dir_.path().string(), "second\r\n");
    EXPECT_EQ(ReadFile(path), "second\r\n");
}

TEST_F(WritePlugReportTest, ALinkInThePlaceOfTheReportIsReplacedNotFollowed)
{
    const auto target = dir_.path() / "elsewhere.txt";
    WriteFile(target, "keep\r\n");
    // The link's target lies outside the report's name. It must keep its text, so the writer may
    // not write through the link.
    std::filesystem::create_symlink(target, dir_.path() / "ZJV.log");
    const std::string path = WritePlugReport(dir_.path().string(), "report\r\n");
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(ReadFile(path), "report\r\n");
    EXPECT_EQ(ReadFile(target), "keep\r\n");
}

TEST_F(WritePlugReportTest, FailuresAreLoggedAndThePathStillReturned)
{
    // A file where the work folder should be: the folder cannot be made, nor the report.
    const auto blocked = dir_.path() / "blocked";
    WriteFile(blocked, "");
    const std::string path = WritePlugReport((blocked / "Valtreck").string(), "report\r\n");
    EXPECT_EQ(path, (blocked / "Valtreck" / "ZJV.log").string());
    // Both lines are searched for rather than matched whole, because each log line starts with a
    // date.
    EXPECT_NE(LogText().find(" - Create temp directory failed\r\n"), std::string::npos);
    EXPECT_NE(LogText().find(" - Cannot write the report "), std::string::npos);

    // No work folder at all: nothing is written, in the current folder least of all.
    EXPECT_EQ(WritePlugReport("", "report\r\n"), "");
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "ZJV.log"));
    EXPECT_NE(LogText().find(" - Cannot write the report: no work folder\r\n"), std::string::npos);

    // A folder in the report's place stays as it is.
    std::filesystem::create_directories(dir_.path() / "ZJV.log" / "inner");
    // The report cannot be written over a folder of the same name, and that folder's content is
    // left in place.
    WritePlugReport(dir_.path().string(), "report\r\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "ZJV.log" / "inner"));
}

} // namespace
