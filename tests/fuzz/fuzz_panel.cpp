// Parses arbitrary bytes as a panel description.

#include "tests/fuzz/FuzzSupport.h"
#include "ui/toolkit/PanelDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tolvane::PanelDescription description;
    std::string error;
    (void)Tolvane::PanelDescription::parse(std::string(reinterpret_cast<const char*>(data), size), 1.5f, description, error);
    return 0;
}
