// Which products a plug task is about: the service's offers for a plug without products, the
// products on the plug otherwise, with the user asked where there is a choice.
#include "app/plug_task_worker.h"

#include "app/product_query.h"
#include "plug/trace_log.h"

namespace {

enum SelectionMode : int32_t {
    kAddProduct = 0,
    kKeepProduct = 1,
};

} // namespace

std::optional<std::string> PlugTask::SettleProducts()
{
    return p_.productList->empty() ? SettleOffers() : SettlePlugProducts();
}

std::optional<std::string> PlugTask::SettleOffers()
{
    Send(WM_PLUG_STATUS, kStatusNoProduct);
    LogError("No products found on the plug");
    std::vector<ProductChoice> offers;
    std::string message;
    // A removal does not stop the offers request; a close of the window does.
    const int status = GetAvailableProductsForSerial(plug_->serial, offers, message, *p_.settings, p_.windowClosing);
    if (status != 0 && status != 16) {
        LogError(message);
        LogError("Calling remove");
        EndWithResult(status, message);
        return std::nullopt;
    }
    // Status 16 differs from 0 only here: an empty list goes to the user, who can only refuse.
    if (status == 0 && offers.empty()) {
        LogError("Calling remove");
        EndWithResult(-3, "No product found. Update failed.");
        return std::nullopt;
    }
    if (TakeOffersWithoutAsking(offers)) {
        return QueryOfOffers(offers);
    }
    const std::optional<ProductChoice> chosen = AskUser(offers, kAddProduct);
    if (!chosen) {
        RefuseSelection();
        return std::nullopt;
    }
    // The pair's choice stands for the type-4096 offer alone.
    return QueryEntry(chosen->productType, std::string(), chosen->FeatureValue);
}

std::optional<std::string> PlugTask::SettlePlugProducts()
{
    if (CountPlugProducts(*p_.productList) == 1) {
        *p_.selectedProductId = ProductTypeOf(p_.productList->front());
        return QueryOfPlugProducts(*p_.productList);
    }
    const std::vector<ProductChoice> choices = ChoicesOfPlugProducts(*p_.productList);
    const std::optional<ProductChoice> chosen = AskUser(choices, kKeepProduct);
    if (!chosen) {
        RefuseSelection();
        return std::nullopt;
    }
    *p_.selectedProductId = chosen->productType;
    std::string query = QueryOfChosenPlugProduct(*chosen, choices);
    RemoveOtherProductFiles(plugRoot_);
    return query;
}

std::optional<ProductChoice> PlugTask::AskUser(const std::vector<ProductChoice>& choices, int32_t selectionMode)
{
    // Once the plug has gone, or the window is closing, nobody is asked; the refusal that
    // follows stops on the flag.
    if (Removed()) {
        return std::nullopt;
    }
    std::optional<ProductChoice> chosen = p_.selectProduct(choices, selectionMode);
    // The plug may have gone while the user chose: a choice then touches nothing on whatever is
    // mounted at its root now.
    if (Removed()) {
        return std::nullopt;
    }
    return chosen;
}

void PlugTask::RefuseSelection()
{
    LogError("Calling remove");
    EndWithResult(-3, "Product not selected. Update failed.");
}
