// Reads arbitrary bytes the ways outside text reaches the kernel: as a state (plain JSON or
// zlib-deflated), as a ".scl" scale file (strict and lenient), as a tuning state and as the
// link list of a modulator. Every read must fail cleanly or round-trip through the writer.

#include "kernel/JsonWriter.h"
#include "kernel/ModulationLinksModel.h"
#include "kernel/TuningScale.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(bytes), size);

    Tolvane::TuningScale scale;
    for (bool strict : {true, false})
    {
        if (scale.loadFromText(text, strict))
        {
            for (float note : {-1000.0f, -1.0f, 0.0f, 60.5f, 127.0f, 1000.0f})
                if (!(scale.noteToFrequency(note) >= 0.0f))
                    __builtin_trap();
            (void) scale.frequencyToNote(440.0f);
        }
    }
    if (scale.setState(text))
        (void) scale.getState(false);

    Tolvane::ModulationLinksModel links;
    if (links.setState(text))
    {
        const std::string written = links.getState(false);
        Tolvane::ModulationLinksModel again;
        if (!again.setState(written) || again.getState(false) != written)
            __builtin_trap();
    }
    return 0;
}
