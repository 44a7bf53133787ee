// Feeds arbitrary bytes to the tonewheel organ as a content item: a set is either refused or
// every group it answers lies inside the item, so reading each wheel frame stays in bounds.

#include "dsp/blocks/content/J5ContentItem.h"
#include "dsp/synths/tonewheelorgan/TonewheelOrgan.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    using namespace Olvex::J5M;
    if (size > (1u << 20))
        return 0;
    auto* data = new std::uint8_t[size ? size : 1];
    if (size)
        std::memcpy(data, bytes, size);
    auto* item = new J5ContentItem("fuzz.tw", data, static_cast<std::int32_t>(size), nullptr);
    if (auto set = TonewheelSet::fromItem(item))
    {
        const std::int32_t weights[8] = {1120, 790, 560, 400, 280, 200, 140, 100};
        std::int64_t sum = 0;
        for (int g = 0; g < TonewheelSet::groups; ++g)
        {
            if (set->length[g] < 8 || set->length[g] % 8 != 0)
                __builtin_trap();
            for (std::int32_t pos = 0; pos < set->length[g]; pos += 8)
                sum += TonewheelOrgan::mixFrame(weights, set->group[g] + pos);
        }
        volatile std::int64_t sink = sum; // keeps the reads
        (void)sink;
    }
    item->release();
    return 0;
}
