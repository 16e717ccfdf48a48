#pragma once

#include <string_view>

// The REST methods of the update service.
inline constexpr std::string_view kUpdatesMethod = "GetUpdatesWithLicensesBySerial";
inline constexpr std::string_view kProductsMethod = "GetAvailableProductsForSerial";
inline constexpr std::string_view kLogPlugUpdatedMethod = "LogPlugUpdated";
inline constexpr std::string_view kNewVersionMethod = "GetNewVersion";
