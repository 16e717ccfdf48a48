#pragma once

#include "plug/product_record.h"

#include <cstdint>
#include <string>

// A product record with the fields the main window reads.
inline ProductRecord MakeProduct(const std::string& id, const std::string& name, const std::string& installed,
                                 bool exeFound = true)
{
    ProductRecord record;
    record.productId = id;
    record.displayName = name;
    record.installedVersion = installed;
    record.exeFound = exeFound;
    return record;
}

// The same record as the update answer leaves it.
inline ProductRecord WithAnswer(ProductRecord record, const std::string& allowed, bool updateAvailable,
                                int16_t errorCode = 0, const std::string& errorMessage = std::string())
{
    record.AllowedVersion = allowed;
    record.UpdateAvailable = updateAvailable ? 1 : 0;
    record.ErrorCode = errorCode;
    record.ErrorMessage = errorMessage;
    return record;
}
