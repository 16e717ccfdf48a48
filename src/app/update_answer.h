#pragma once

#include "plug/plug_device.h"
#include "plug/product_record.h"
#include "service/service_endpoints.h"

// What applying one entry of the update answer did to the product list.
struct AppliedUpdate {
    ProductRecord* record = nullptr; // the record that took the entry
    bool added = false;              // the record is new: the plug lacks the product
};

// Applies one entry of the update answer to the first record of its product type: the record
// takes the entry's name, target, file-list locations, flag, error and feature value. When the
// list holds no record of that type, a record for a product that the plug lacks is appended
// (logged "Add new product"), with the serial and root of `plug` and neither error code nor
// message.
AppliedUpdate ApplyUpdateEntry(const ProductUpdateInfo& entry, ProductList& products, const PlugDevice& plug);
