// Opens arbitrary bytes as a zip archive and reads every entry.

#include "engine/content/ZipFileSystem.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = V3Fuzz::scratchPath(".zip");
    if (!V3Fuzz::writeScratch(path, data, size))
        return 0;
    Znt::ZipFileSystem archive(path, false);
    V3Fuzz::exercise(archive);
    return 0;
}
