// Opens arbitrary bytes as a packed content container and reads every entry.

#include "engine/content/VirtualFileSystem.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = V3Fuzz::scratchPath(".zntz");
    if (!V3Fuzz::writeScratch(path, data, size))
        return 0;
    Znt::VirtualFileSystem container(path);
    V3Fuzz::exercise(container);
    return 0;
}
