#pragma once

#include <string>

// Why this test process has no mount namespace of its own, or empty when it has one. In its own
// namespace a test may mount and unmount volumes that no other process sees.
const std::string& PrivateMountsUnavailableReason();
