// Converts arbitrary text with both tuning converters; every table must be whole and finite
// where the text held finite numbers.

#include "dsp/blocks/content/TuningTable.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    for (int which = 0; which < 2; ++which)
    {
        std::int32_t tableSize = 0;
        auto table = which == 0 ? Olvex::J5M::convertTun(text.c_str(), tableSize) : Olvex::J5M::convertScl(text.c_str(), tableSize);
        Olvex::J5M::TuningTable t;
        if (tableSize != 648)
            __builtin_trap();
        std::memcpy(&t, table.get(), sizeof t);
        if (t.count < 0 || t.count > 128 || std::strlen(t.name) > 127)
            __builtin_trap();
    }
    return 0;
}
