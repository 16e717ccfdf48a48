#pragma once

// The heading and status text of the window while it waits for a plug.
inline constexpr const char* kWaitingHeading = "Insert Valtreck USB device to update";
inline constexpr const char* kWaitingStatus = "Waiting for Valtreck Plug";
