// Reads arbitrary bytes as a ".vstxml" parameter description and looks up what every id from
// -2 to 64 gives a host parameter: the reader never throws, never reads outside the text, and a
// value type it hands out belongs to the description.
#include "plugin/hosting/VSTXMLInfo.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string error;
    const auto info = juce::VSTXMLInfo::parse(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (info == nullptr)
    {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    for (int id = -2; id <= 64; ++id)
        if (const auto described = info->describeParameter(id, 0x7fffffff))
            for (const auto& entry : described->valueType != nullptr ? described->valueType->entries
                                                                     : std::vector<juce::VSTXMLInfo::Entry>{})
                (void) entry.range.contains(0.5f);
    return 0;
}
