/*
 * Merges one update-answer entry into the product list. A record of the entry's type is updated in
 * place; otherwise a new record is built and appended. The caller gets a pointer to the record and
 * whether it was added.
 */
#include "app/update_answer.h"

#include "plug/products.h"
#include "plug/trace_log.h"

#include <algorithm>

namespace {

// The fields that every record takes from its entry; exeFound, installedVersion, productId,
// serial and plugRoot stay as they are.
void TakeEntry(ProductRecord& record, const ProductUpdateInfo& entry)
{
    record.displayName = GetProductDisplayName(entry.ID, entry.FeatureValue);
    record.AllowedVersion = entry.AllowedVersion;
    record.FilePath = entry.FilePath;
    record.FileName = entry.FileName;
    record.UpdateAvailable = entry.UpdateAvailable ? 1 : 0;
    record.AdditionalFiles = entry.AdditionalFiles;
    record.FeatureValue = entry.FeatureValue;
}

} // namespace

AppliedUpdate ApplyUpdateEntry(const ProductUpdateInfo& entry, ProductList& products, const PlugDevice& plug)
{
    const auto found = std::ranges::find_if(
        products, [&entry](const ProductRecord& record) { return ProductTypeOf(record) == entry.ID; });
    if (found != products.end()) {
        TakeEntry(*found, entry);
        // For example, 70000 is stored as 4464.
        found->ErrorCode = static_cast<int16_t>(entry.ErrorCode); // the record keeps the low 16 bits
        found->ErrorMessage = entry.ErrorMessage;
        return {&*found, false};
    }
    ProductRecord added;
    TakeEntry(added, entry);
    // The plug lacks this product, so there is no installed version, shown as "--".
    added.installedVersion = "--";
    added.productId = std::to_string(entry.ID);
    added.serial = plug.serial;
    added.plugRoot = plug.volumeRoot;
    LogError("Add new product");
    products.push_back(std::move(added));
    // back() is the record just appended, so the pointer names it.
    return {&products.back(), true};
}
