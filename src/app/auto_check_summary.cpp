// The summary of a finished task, one line per row of the product list, and the result colour.
#include "app/auto_check.h"

#include "app/window_state.h"
#include "plug/product_record.h"
#include "plug/version_text.h"

#include <QLabel>
#include <QTableWidget>

#include <algorithm>

namespace {

// One line of the summary and the result colour that line sets.
struct SummaryLine {
    std::string text;
    ResultColour colour;
};

SummaryLine LineFor(const ProductRecord& record)
{
    if (record.UpdateAvailable != 0) {
        // A VersionsDiffer result of 0 for the installed and allowed versions gives the longer
        // text; any other result gives "Plug updated.".
        const bool atTarget = VersionsDiffer(record.installedVersion, record.AllowedVersion) == 0;
        return {atTarget ? "Plug updated to the latest version." : "Plug updated.", kResultGreen};
    }
    // ErrorCode 0 and 9 both count as up to date in green; any other code shows the record's
    // message in red.
    if (record.ErrorCode == 0 || record.ErrorCode == 9) {
        return {"Latest version present.", kResultGreen};
    }
    return {record.ErrorMessage, kResultRed};
}

const ProductRecord* FindRecord(const std::string& productId)
{
    const auto found = std::find_if(g_productList.begin(), g_productList.end(),
                                    [&](const ProductRecord& record) { return record.productId == productId; });
    return found != g_productList.end() ? &*found : nullptr;
}

std::string FailureSummary(const std::string& message)
{
    // Without a message the middle sentence is left out, so no empty ". ." appears.
    if (message.empty()) {
        return "Update failed. Please contact Valtreck for further information.";
    }
    return "Update failed. " + message + ". Please contact Valtreck for further information.";
}

} // namespace

void CAutoCheck::ShowUpdateSummary(const std::string& message, int32_t code)
{
    std::string summary;
    // On success, one line is written per row that has a record, followed by the message; on
    // failure the rows are not read at all.
    if (IsSuccessStatus(code)) {
        for (int row = 0; row < m_productList->rowCount(); ++row) {
            // Rows and records come and go together, but a row without one is passed over.
            const ProductRecord* record = FindRecord(RowText(row, kColumnId));
            if (record == nullptr) {
                continue;
            }
            const SummaryLine line = LineFor(*record);
            // With no rows, or none matched, g_resultColour keeps whatever value it had before.
            g_resultColour = line.colour; // the last row decides
            summary += RowText(row, kColumnProduct) + " - " + line.text + "\n";
        }
        summary += message;
    } else {
        g_resultColour = kResultRed;
        summary = FailureSummary(message);
    }
    m_summary->setText(QString::fromStdString(summary));
    m_summary->show();
}
