// The USB instance id parser: the id is built from a device's own descriptors.

#include "fuzz_input.h"
#include "plug/plug_recognition.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view id(reinterpret_cast<const char*>(data), size);
    uint16_t vid = 0;
    uint16_t pid = 0;
    std::string serial = "unset";
    if (ParseUsbInstanceId(id, vid, pid, serial)) {
        Expect(serial.find('&') == std::string::npos, "a serial holding '&'");
        Expect(id.find(serial) != std::string_view::npos, "a serial that is not part of the id");
    } else {
        Expect(serial == "unset", "a serial set by a failed parse");
    }
    return 0;
}
