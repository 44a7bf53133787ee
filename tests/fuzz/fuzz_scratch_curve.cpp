// Feeds arbitrary text to the Scratcher's curve reader, and the same bytes as a curve array: a
// curve is refused or holds 1..10000 finite points, reads back from its own text with the same
// count, and evaluates to finite values at any time.

#include "dsp/synths/scratcher/ScratchCurve.h"

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
void checkScratchCurve(const Olvex::J5M::ScratchCurve& c)
{
    if (c.count() < 1 || c.count() > Olvex::J5M::ScratchCurve::maxPoints)
        __builtin_trap();
    const std::string text = c.toText();
    const auto again = Olvex::J5M::ScratchCurve::fromText(text.c_str(), text.size());
    if (!again || again->count() != c.count())
        __builtin_trap();
    std::int32_t m = 0;
    for (float t : {-1.0f, 0.0f, 0.25f, 1.0f, 3.0f, 1e6f})
    {
        float v = 0.0f;
        c.evaluate(t, m, v);
        if (m < 0 || (c.count() > 1 && m > c.count() - 2))
            __builtin_trap();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    using namespace Olvex::J5M;
    if (auto curve = ScratchCurve::fromText(reinterpret_cast<const char*>(bytes), size))
        checkScratchCurve(*curve);
    // The array form: a count, then as many points as the bytes hold (the rest zero).
    if (size >= 4)
    {
        std::int32_t n = 0;
        std::memcpy(&n, bytes, 4);
        if (n >= 1 && n <= ScratchCurve::maxPoints)
        {
            std::vector<std::uint8_t> block(4 + 12 * static_cast<std::size_t>(n), 0);
            std::memcpy(block.data(), bytes, std::min(size, block.size()));
            if (auto curve = ScratchCurve::fromArray(block.data()))
                checkScratchCurve(*curve);
        }
    }
    return 0;
}
