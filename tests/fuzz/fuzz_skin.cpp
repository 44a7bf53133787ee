// Parses arbitrary bytes as a ".properties" skin file, then reads every value with each typed
// parser (colour with and without a colours table, integer, float, point, font spec).

#include "tests/fuzz/FuzzSupport.h"
#include "ui/toolkit/PropertiesLoader.h"
#include "ui/toolkit/SkinValues.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tolvane::PropertiesLoader loader;
    loader.loadText(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& [key, value] : loader.getTable())
    {
        (void)Tolvane::SkinValues::parseColor(value, &loader);
        (void)Tolvane::SkinValues::parseColor(key, nullptr);
        (void)Tolvane::SkinValues::parseInt(value);
        (void)Tolvane::SkinValues::parseFloat(value);
        (void)Tolvane::SkinValues::parseBool(value);
        (void)Tolvane::SkinValues::parsePoint(value, 1.5f);
        (void)Tolvane::SkinValues::parseFontSpec(value, 2.f);
    }
    return 0;
}
