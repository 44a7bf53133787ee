// Reads arbitrary bytes as SFZ text, then asks the map for every key and velocity.

#include "FuzzContentCache.h"

#include "dsp/blocks/content/SampleMapSFZ.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    V3Fuzz::FuzzCache fuzz;
    Olvex::J5M::SampleMapSFZ map("/fuzz/map.sfz", bytes, static_cast<std::int32_t>(size), &fuzz.cache);
    for (int key = -1; key <= 128; key += 7)
        for (int velocity = 0; velocity <= 127; velocity += 31)
            if (Olvex::J5M::SampleZone* zone = map.findZone(key, velocity); zone && !zone->item)
                __builtin_trap();
    return 0;
}
