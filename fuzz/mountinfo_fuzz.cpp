// The mount table parser and the volume lookup that reads its entries.

#include "fuzz_input.h"
#include "platform/mountinfo.h"
#include "plug/plug_recognition.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const MountEntry& entry : ParseMountInfo(text)) {
        Expect(!entry.root.empty() && !entry.mountPoint.empty(), "an entry without root or mount point");
        const DiskDevice disk{"", entry.device, {}};
        std::string root;
        if (FindVolumeOfDisk(entry, disk, root)) Expect(root.back() == '/', "a volume root without its trailing /");
    }
    return 0;
}
