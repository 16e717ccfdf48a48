#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// One row of the product list as the report takes it: the texts the list shows.
struct ReportRow {
    std::string product; // the "Product" column
    std::string version; // the "Version" column
    std::string update;  // the "Update" column
};

// The report's file name in the work folder.
inline constexpr std::string_view kPlugReportName = "ZJV.log";

// The bytes of the report: the date and time of `localTime`, the program's version, the plug
// serial (empty when none is shown) and, when there are rows, a section with four lines per row.
// ISO 8859-1 (a character above 255 becomes '?'), every line ended by CR LF.
std::string BuildPlugReport(const std::tm& localTime, std::string_view programVersion, std::string_view serial,
                            const std::vector<ReportRow>& rows);

// Writes `report` as "ZJV.log" into `workFolder`, creating the folder when it is missing and
// deleting an earlier report first, and returns the report's path. A report that cannot be
// written is logged; the path is returned all the same. Without a work folder (empty) nothing is
// written and the path is empty.
std::string WritePlugReport(const std::string& workFolder, std::string_view report);
