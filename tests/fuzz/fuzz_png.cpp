// Checks arbitrary bytes as a PNG (the check every bitmap passes before decoding) and as a
// font's name table.

#include "platform/gui/FontRegistry.h"
#include "platform/gui/PngSanitizer.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string clean;
    if (Vgui::sanitizePng(data, size, clean))
    {
        // The rebuilt form must pass the check again unchanged.
        std::string again;
        if (!Vgui::sanitizePng(clean.data(), clean.size(), again) || again != clean)
            __builtin_trap();
    }
    (void)Vgui::FontRegistry::readFamilyName(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
