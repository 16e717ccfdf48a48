#include "app/plug_report.h"

#include "platform/latin1.h"
#include "platform/unique_fd.h"
#include "plug/trace_log.h"
#include "update/downloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace {

void AppendLine(std::string& report, std::string_view text)
{
    report += Utf8ToLatin1(text);
    report += "\r\n";
}

// Deletes an earlier report. A folder of that name stays: it is nothing this program wrote.
void DeleteEarlierReport(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        std::filesystem::remove(path, ec);
    }
}

} // namespace

std::string BuildPlugReport(const std::tm& localTime, std::string_view programVersion, std::string_view serial,
                            const std::vector<ReportRow>& rows)
{
    std::string report;
    AppendLine(report, "Date: " + FormatLocalTime(localTime));
    AppendLine(report, "Build version: " + std::string(programVersion));
    AppendLine(report, "Plug serial: " + std::string(serial));
    if (rows.empty()) {
        return report;
    }
    AppendLine(report, "");
    AppendLine(report, "Products on plug");
    for (const ReportRow& row : rows) {
        AppendLine(report, "Product: " + row.product);
        AppendLine(report, "Version: " + row.version);
        AppendLine(report, "Status: " + row.update);
        AppendLine(report, "");
    }
    return report;
}

std::string WritePlugReport(const std::string& workFolder, std::string_view report)
{
    // No usable work folder: the report would land in the current folder, which is no place of ours.
    if (workFolder.empty()) {
        LogError("Cannot write the report: no work folder");
        return {};
    }
    const std::filesystem::path path = std::filesystem::path(workFolder) / kPlugReportName;
    std::error_code ec;
    if (!std::filesystem::is_directory(workFolder, ec) && CreateFolderPath(workFolder) == 0) {
        LogError("Create temp directory failed");
    }
    DeleteEarlierReport(path);

    // An earlier report that could not be deleted gets the new one appended. A link put in the
    // report's place is not followed.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) {
        LogError("Cannot write the report " + path.string());
        return path.string();
    }
    if (!WriteAll(fd.get(), report) || !fd.Close()) {
        LogError("Cannot write the report " + path.string());
    }
    return path.string();
}
