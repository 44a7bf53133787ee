#pragma once

// Shared by the content fuzz targets: a content cache whose path handler serves every ".wav"
// path from one small WAV image in memory and refuses every other path, so fuzzed sample paths
// never reach the disk.

#include "dsp/blocks/content/ContentCache.h"
#include "dsp/core/J5File.h"

#include <cstdint>
#include <cstring>

namespace V3Fuzz
{
/** A mono 16-bit WAV of four frames. */
inline const std::uint8_t* tinyWav(std::int64_t& size)
{
    static const std::uint8_t bytes[] = {'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
                                         0x44, 0xAC, 0, 0, 0x88, 0x58, 0x01, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 8, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0};
    size = sizeof bytes;
    return bytes;
}

class MemoryPathHandler final : public Olvex::J5M::J5PathHandler
{
public:
    int resolvePath(char*, int) override { return 0; }
    Olvex::J5M::J5File* openFile(const char* path) override
    {
        const std::size_t n = std::strlen(path);
        if (n < 4 || std::strcmp(path + n - 4, ".wav") != 0)
            return nullptr;
        std::int64_t size = 0;
        const std::uint8_t* bytes = tinyWav(size);
        return new Olvex::J5M::J5MemoryFile(bytes, size);
    }
    const char* lookupVariable(const char*) override { return nullptr; }
    static Olvex::J5M::J5PathHandler* make(Olvex::J5M::ContentCache*) { return new MemoryPathHandler(); }
};

/** A cache on the memory path handler. */
struct FuzzCache
{
    FuzzCache() { Olvex::J5M::setPathHandlerFactory(&MemoryPathHandler::make); }
    Olvex::J5M::ContentCache cache;
};
} // namespace V3Fuzz
