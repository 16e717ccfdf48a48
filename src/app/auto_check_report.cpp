// The "Create Log" button: a report of the program, the plug and the product list as shown.
#include "app/auto_check.h"

#include "app/plug_report.h"
#include "app/window_state.h"
#include "plug/work_folder.h"

#include <QTableWidget>

#include <ctime>
#include <vector>

void CAutoCheck::OnCreateLog()
{
    std::vector<ReportRow> rows;
    for (int row = 0; row < m_productList->rowCount(); ++row) {
        rows.push_back({RowText(row, kColumnProduct), RowText(row, kColumnVersion), RowText(row, kColumnUpdate)});
    }
    const std::time_t now = std::time(nullptr);
    std::tm localTime{};
    localtime_r(&now, &localTime);
    const std::string report = BuildPlugReport(localTime, g_programVersion, g_shownSerial, rows);
    const std::string path = WritePlugReport(GetTempRoot(), report);
    if (!path.empty()) m_openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}
