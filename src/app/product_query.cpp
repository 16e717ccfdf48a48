/*
 * Builds the product query of the update request, and the choices shown to the user, from the
 * plug's product records or the service's offers. QueryEntry forms one entry and AppendEntry joins
 * entries with ";", the same sign that separates fields inside an entry. The two pair types travel
 * together: a chosen pair member brings its partner's entry along when the choices hold one.
 */
#include "app/product_query.h"

#include "plug/products.h"

#include <algorithm>

std::string QueryEntry(int32_t productType, const std::string& version, int32_t featureValue)
{
    // For example, type 8, version "2.1" and feature value 3 give "8;2.1;;;3"; an empty version
    // gives "8;;;;3".
    return std::to_string(productType) + ";" + version + ";;;" + std::to_string(featureValue);
}

namespace {

void AppendEntry(std::string& query, const std::string& entry)
{
    // The first entry goes in without a separator, so "8;;;;3" and "4096;;;;0" join to
    // "8;;;;3;4096;;;;0".
    if (!query.empty()) {
        query += ';';
    }
    query += entry;
}

} // namespace

int CountPlugProducts(const ProductList& products)
{
    int count = 0;
    // Only the first pair-type record counts: records of types 8, 4096 and one other type give 2,
    // and two records of the same pair type give 1.
    bool pairCounted = false;
    for (const ProductRecord& record : products) {
        if (!IsPairType(ProductTypeOf(record))) {
            ++count;
        } else if (!pairCounted) {
            pairCounted = true;
            ++count;
        }
    }
    return count;
}

std::string QueryOfPlugProducts(const ProductList& products)
{
    std::string query;
    for (const ProductRecord& record : products) {
        AppendEntry(query, QueryEntry(ProductTypeOf(record), record.installedVersion, record.FeatureValue));
    }
    return query;
}

bool TakeOffersWithoutAsking(const std::vector<ProductChoice>& offers)
{
    // A single offer is taken whatever its type.
    if (offers.size() == 1) {
        return true;
    }
    // Only offers[0] is tested as a pair type; offers[1] must then be its partner.
    return offers.size() == 2 && IsPairType(offers[0].productType) &&
           offers[1].productType == PairPartner(offers[0].productType);
}

std::string QueryOfOffers(const std::vector<ProductChoice>& offers)
{
    std::string query;
    for (const ProductChoice& offer : offers) {
        AppendEntry(query, QueryEntry(offer.productType, std::string(), offer.FeatureValue));
    }
    return query;
}

std::vector<ProductChoice> ChoicesOfPlugProducts(const ProductList& products)
{
    std::vector<ProductChoice> choices;
    for (const ProductRecord& record : products) {
        // Count is 0 for every choice.
        choices.push_back(ProductChoice{ProductTypeOf(record), record.FeatureValue, 0, record.installedVersion});
    }
    return choices;
}

std::string QueryOfChosenPlugProduct(const ProductChoice& chosen, const std::vector<ProductChoice>& choices)
{
    std::string query = QueryEntry(chosen.productType, chosen.version, chosen.FeatureValue);
    // A non-pair choice yields its own entry alone; for a pair type, only the first partner choice
    // found is appended.
    if (IsPairType(chosen.productType)) {
        const int32_t partner = PairPartner(chosen.productType);
        const auto found = std::ranges::find_if(
            choices, [partner](const ProductChoice& choice) { return choice.productType == partner; });
        if (found != choices.end()) {
            AppendEntry(query, QueryEntry(found->productType, found->version, found->FeatureValue));
        }
    }
    return query;
}
