#pragma once

#include <cstdint>
#include <string>

// The end of one plug task, carried by the final status and the download hand-over.
struct UpdateResult {
    // The update service's status, or a local failure: -1 a request to the service failed,
    // -2 a download failed, -3 no product found or none chosen.
    int32_t code = 0;
    std::string message; // the service's message or the local failure's text; may be empty
};

// The update statuses with which a task goes on and which the summary counts as success.
inline bool IsSuccessStatus(int32_t code)
{
    return code == 0 || code == 8 || code == 9 || code == 11 || code == 12;
}
