// Reads arbitrary bytes as a HALion program file, then asks the map for keys and writes its dump.

#include "FuzzContentCache.h"
#include "tests/fuzz/FuzzSupport.h"

#include "dsp/blocks/content/SampleMapHalion.h"

#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (size > (1u << 22))
        return 0;
    V3Fuzz::FuzzCache fuzz;
    Olvex::J5M::SampleMapHalion map("/fuzz/samples/prog.fxp", bytes, static_cast<std::int32_t>(size), &fuzz.cache);
    for (int key = 0; key < 128; key += 5)
        if (Olvex::J5M::SampleZone* zone = map.findZone(key, 100); zone && (!zone->item || zone->gain <= 0.0f))
            __builtin_trap();
    if (map.hasZones())
    {
        static const std::string dump = V3Fuzz::scratchPath("-halion.bin");
        map.writeDump(dump.c_str());
        ::unlink(dump.c_str());
    }
    return 0;
}
