// The product list: rows of the plug's products and of the products the service adds, found
// by their hidden "ID" column.
#include "app/auto_check.h"

#include "app/window_state.h"
#include "plug/products.h"
#include "plug/product_record.h"

#include <QTableWidget>

namespace {

// Whether a record of `type` belongs to the rows of the chosen type; the pair 8 and 4096
// counts as one.
bool IsChosenType(int type, int chosen)
{
    return type == chosen || (IsPairType(chosen) && IsPairType(type));
}

// A nonzero ErrorCode shows the record's ErrorMessage, even when that message is empty.
std::string UpdateStateOnPlug(const ProductRecord& record)
{
    if (record.ErrorCode != 0) {
        return record.ErrorMessage;
    }
    return "Latest Version";
}

} // namespace

// The payload is read as a ProductRecord pointer for every action. Actions that need a record do
// nothing without one, and unknown actions are ignored.
LResult CAutoCheck::OnProductList(WParam action, const MessagePayload& payload)
{
    const ProductRecord* record = PayloadAs<const ProductRecord*>(payload);
    switch (action) {
    // This action ignores the payload and walks the shared g_productList instead.
    case kListAddChosenProducts:
        AddChosenProductRows();
        break;
    case kListUpdateAnswer:
        if (record != nullptr) {
            ShowUpdateAnswer(*record);
        }
        break;
    case kListUpdateWritten:
        if (record != nullptr) {
            ShowUpdateWritten(*record);
        }
        break;
    case kListAddOffered:
        if (record != nullptr) {
            // Offered products get their update text at once, chosen only by UpdateAvailable.
            AppendProductRow(*record, record->installedVersion,
                             record->UpdateAvailable != 0 ? "New version available" : "Latest version");
        }
        break;
    default:
        break;
    }
    return 0;
}

void CAutoCheck::AddChosenProductRows()
{
    const int chosen = g_selectedProductId;
    for (const ProductRecord& record : g_productList) {
        if (IsChosenType(ProductTypeOf(record), chosen)) {
            // A record whose executable was not found shows "App not found" as its version. The
            // update column starts empty and is filled later by ShowUpdateAnswer or
            // ShowUpdateWritten.
            AppendProductRow(record, record.exeFound ? record.installedVersion : "App not found", std::string());
        }
    }
}

void CAutoCheck::ShowUpdateAnswer(const ProductRecord& record)
{
    // An answer for a product that has no row is dropped.
    const int row = FindProductRow(record.productId);
    if (row < 0) {
        return;
    }
    SetRowText(row, kColumnProduct, record.displayName);
    // UpdateAvailable wins over the error code, so a record with both set shows "Update
    // available".
    SetRowText(row, kColumnUpdate, record.UpdateAvailable != 0 ? "Update available" : UpdateStateOnPlug(record));
}

void CAutoCheck::ShowUpdateWritten(const ProductRecord& record)
{
    const int row = FindProductRow(record.productId);
    if (row < 0) {
        return;
    }
    SetRowText(row, kColumnVersion, record.installedVersion);
    SetRowText(row, kColumnUpdate, UpdateStateOnPlug(record));
}

void CAutoCheck::AppendProductRow(const ProductRecord& record, const std::string& version, const std::string& update)
{
    // Rows go at the end, so the table keeps the order of the calls.
    const int row = m_productList->rowCount();
    m_productList->insertRow(row);
    SetRowText(row, kColumnProduct, record.displayName);
    SetRowText(row, kColumnVersion, version);
    SetRowText(row, kColumnUpdate, update);
    // FindProductRow matches on this column. Two rows with the same productId leave the lower one
    // unreachable.
    SetRowText(row, kColumnId, record.productId);
}

int CAutoCheck::FindProductRow(const std::string& productId) const
{
    // Linear scan from the top; returns -1 when no row matches, which every caller here checks.
    for (int row = 0; row < m_productList->rowCount(); ++row) {
        if (RowText(row, kColumnId) == productId) {
            return row;
        }
    }
    return -1;
}

std::string CAutoCheck::RowText(int row, ProductColumn column) const
{
    const QTableWidgetItem* item = m_productList->item(row, column);
    return item != nullptr ? item->text().toStdString() : std::string();
}

void CAutoCheck::SetRowText(int row, ProductColumn column, const std::string& text)
{
    // setItem replaces and deletes any item already in the cell, and the table owns the new one.
    m_productList->setItem(row, column, new QTableWidgetItem(QString::fromStdString(text)));
}
