#pragma once

#include "plug/product_record.h"
#include "service/service_endpoints.h"

#include <cstdint>
#include <string>
#include <vector>

// The product query of the update request names the products of a plug task: one entry per
// product, each of the five fields "type;installed version;;;feature value", the entries
// joined by ";".

// One entry of the query.
std::string QueryEntry(int32_t productType, const std::string& version, int32_t featureValue);

// The number of products on the plug; the pair 8 and 4096 counts as one.
int CountPlugProducts(const ProductList& products);

// The query of a plug that holds one product, or only the pair: every record, in list order.
std::string QueryOfPlugProducts(const ProductList& products);

// The offers of the service that are taken without asking the user: exactly one, or exactly
// the pair 8 and 4096 in either order.
bool TakeOffersWithoutAsking(const std::vector<ProductChoice>& offers);

// The query of offers for a plug that lacks them: each offer, in the answer's order, without a
// version.
std::string QueryOfOffers(const std::vector<ProductChoice>& offers);

// What the user may choose among the products of a plug that holds several: one entry per
// record, in list order.
std::vector<ProductChoice> ChoicesOfPlugProducts(const ProductList& products);

// The query of the product chosen among the plug's: its entry, then, for a type of the pair,
// the first choice of the partner type when there is one.
std::string QueryOfChosenPlugProduct(const ProductChoice& chosen, const std::vector<ProductChoice>& choices);
