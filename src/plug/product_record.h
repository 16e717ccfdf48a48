#pragma once

#include <cstdint>
#include <list>
#include <string>

// One product that the plug carries, or that the update service names for the plug.
struct ProductRecord {
    bool exeFound = false;        // the product's program file was found on the plug
    std::string displayName;      // with its feature suffixes
    std::string installedVersion; // "--" when unknown or absent from the plug
    std::string productId;        // the product type as decimal text
    std::string AllowedVersion;   // the target version named by the update answer
    std::string serial;           // the plug serial
    int32_t UpdateAvailable = 0;  // 0 or 1
    std::string plugRoot;         // the plug's mount point with a trailing "/"
    std::string FilePath;         // location of the product's file list in the download area
    std::string FileName;         // name of the product's file list
    int16_t ErrorCode = 0;
    std::string ErrorMessage;
    std::string AdditionalFiles;  // location of the additional file list; empty when none
    int32_t FeatureValue = 0;
};

// The current plug's products: found on the plug in scan order, then those the service adds.
using ProductList = std::list<ProductRecord>;
extern ProductList g_productList;
