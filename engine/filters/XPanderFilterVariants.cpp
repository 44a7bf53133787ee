// The eighteen compiled members of the multimode filter family, in one table: sub-steps P,
// cutoff prewarp m, saturator n. The module picks a row when it builds its voice manager, never
// per sample.

#include "engine/filters/XPanderFilterEffect.h"
#include "engine/filters/XPanderFilterVoice.h"
#include "kernel/VoiceManager.h"

namespace Znt
{
namespace
{
using MakeVoices = std::unique_ptr<Tolvane::IVoiceManager> (*)(XPanderFilterEffect*, int);

template <int P, int M, int N>
std::unique_ptr<Tolvane::IVoiceManager> makeVoices(XPanderFilterEffect* module, int voices)
{
    using Voice = XPanderFilterEffect::Voice<Tolvane::Dsp::XPanderFilter<P, M, N, VSimd<float, 2>>>;
    return std::make_unique<Tolvane::VoiceManager<Voice>>(module, 2, voices);
}

struct VariantRow
{
    XPanderVariant variant;
    MakeVoices make;
};

// clang-format off
constexpr VariantRow variants[] = {
    // P  m  n
    {{2, 0, 0}, makeVoices<2, 0, 0>},
    {{2, 1, 0}, makeVoices<2, 1, 0>},
    {{2, 2, 0}, makeVoices<2, 2, 0>},
    {{2, 0, 1}, makeVoices<2, 0, 1>},
    {{2, 1, 1}, makeVoices<2, 1, 1>},
    {{2, 2, 1}, makeVoices<2, 2, 1>},
    {{2, 0, 2}, makeVoices<2, 0, 2>},
    {{2, 1, 2}, makeVoices<2, 1, 2>},
    {{2, 2, 2}, makeVoices<2, 2, 2>},
    {{4, 0, 0}, makeVoices<4, 0, 0>},
    {{4, 1, 0}, makeVoices<4, 1, 0>},
    {{4, 2, 0}, makeVoices<4, 2, 0>},
    {{4, 0, 1}, makeVoices<4, 0, 1>},
    {{4, 1, 1}, makeVoices<4, 1, 1>},
    {{4, 2, 1}, makeVoices<4, 2, 1>},
    {{4, 0, 2}, makeVoices<4, 0, 2>},
    {{4, 1, 2}, makeVoices<4, 1, 2>},
    {{4, 2, 2}, makeVoices<4, 2, 2>},
};
// clang-format on
} // namespace

std::unique_ptr<Tolvane::IVoiceManager> makeXPanderVoiceManager(XPanderFilterEffect* module, XPanderVariant variant, int voices)
{
    for (const VariantRow& row : variants)
        if (row.variant == variant)
            return row.make(module, voices);
    return nullptr;
}
} // namespace Znt
