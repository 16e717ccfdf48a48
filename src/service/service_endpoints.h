#pragma once

#include "service/service_settings.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One entry of the update answer: what the service offers for one product of the plug.
struct ProductUpdateInfo {
    int32_t ID = 0;              // product type
    std::string Name;            // the service's name of the product; not used further
    std::string AllowedVersion;  // target version
    std::string FilePath;        // base location of the product's file list
    std::string FileName;        // name of the product's file list
    std::string ObjectGuid;      // the service's identifier of the entry; not used further
    bool UpdateAvailable = false;
    int32_t ErrorCode = 0;
    std::string ErrorMessage;
    std::string AdditionalFiles; // location of an additional file list; empty when none
    int32_t FeatureValue = 0;
};

// One product that the user may pick for a plug.
struct ProductChoice {
    int32_t productType = 0;
    int32_t FeatureValue = 0;
    int32_t Count = 0;   // not used further
    std::string version; // installed version; empty for an offer of the service
};

// Asks which updates apply to the plug `serial` with the products of `query`. Returns the
// answer's status, with `updates` replaced by the answer's entries (when it has any) and
// `message` set to its error message; -1 when the call failed, -2 on the service's
// null-reference error or when `cancelFlag` was set as the answer arrived (list and message
// untouched in both).
int GetUpdatesWithLicensesBySerial(std::string_view first, std::string_view serial, std::string_view query,
                                   std::vector<ProductUpdateInfo>& updates, std::string& message,
                                   const std::atomic<int>* cancelFlag, const ServiceSettings& settings);

// Asks which products may be put on the plug `serial`. Returns the answer's status, with
// `choices` replaced by the offers (when it has any) and `message` set to its error message;
// -1 with "Could not connect to server" when the call failed or `cancelFlag` ended it.
int GetAvailableProductsForSerial(std::string_view serial, std::vector<ProductChoice>& choices,
                                  std::string& message, const ServiceSettings& settings,
                                  const std::atomic<int>* cancelFlag = nullptr);
