// The eighteen members of the multimode filter family, in one table: sub-steps P, cutoff
// prewarp m, saturator n. The module picks a row when it builds its voice manager, never per
// sample. The voices of the three prewarp forms of one P and n are one compiled type: the form
// only shapes the coefficients (XPanderVoice takes it from the settings).

#include "engine/filters/XPanderFilterEffect.h"
#include "engine/filters/XPanderFilterVoice.h"
#include "kernel/VoiceManager.h"

#include <algorithm>
#include <vector>

namespace Znt
{
namespace
{
using MakeVoices = std::unique_ptr<Tolvane::IVoiceManager> (*)(XPanderFilterEffect*, int);
using Respond = void (*)(float, float, const Tolvane::Dsp::XPanderWeights&, std::vector<float>&);

template <int P, int N>
std::unique_ptr<Tolvane::IVoiceManager> makeVoices(XPanderFilterEffect* module, int voices)
{
    return std::make_unique<Tolvane::VoiceManager<XPanderVoice<P, N>>>(module, 2, voices);
}

// The impulse is small enough for the saturator to act as a plain gain.
constexpr float responseImpulse = 1.0e-3f;

template <int P, int M, int N>
void respond(float resonance, float cutoff, const Tolvane::Dsp::XPanderWeights& w, std::vector<float>& out)
{
    Tolvane::Dsp::XPanderFilter<P, M, N, VSimd<float, 2>> core;
    core.computeCoefficients(resonance, cutoff);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = core.processSample(VSimd<float, 2>(i == 0 ? responseImpulse : 0.0f), w.data()).lane(0) / responseImpulse;
}

struct VariantRow
{
    XPanderVariant variant;
    MakeVoices make;
    Respond response;
};

// clang-format off
constexpr VariantRow variants[] = {
    // P  m  n
    {{2, 0, 0}, makeVoices<2, 0>, respond<2, 0, 0>},
    {{2, 1, 0}, makeVoices<2, 0>, respond<2, 1, 0>},
    {{2, 2, 0}, makeVoices<2, 0>, respond<2, 2, 0>},
    {{2, 0, 1}, makeVoices<2, 1>, respond<2, 0, 1>},
    {{2, 1, 1}, makeVoices<2, 1>, respond<2, 1, 1>},
    {{2, 2, 1}, makeVoices<2, 1>, respond<2, 2, 1>},
    {{2, 0, 2}, makeVoices<2, 2>, respond<2, 0, 2>},
    {{2, 1, 2}, makeVoices<2, 2>, respond<2, 1, 2>},
    {{2, 2, 2}, makeVoices<2, 2>, respond<2, 2, 2>},
    {{4, 0, 0}, makeVoices<4, 0>, respond<4, 0, 0>},
    {{4, 1, 0}, makeVoices<4, 0>, respond<4, 1, 0>},
    {{4, 2, 0}, makeVoices<4, 0>, respond<4, 2, 0>},
    {{4, 0, 1}, makeVoices<4, 1>, respond<4, 0, 1>},
    {{4, 1, 1}, makeVoices<4, 1>, respond<4, 1, 1>},
    {{4, 2, 1}, makeVoices<4, 1>, respond<4, 2, 1>},
    {{4, 0, 2}, makeVoices<4, 2>, respond<4, 0, 2>},
    {{4, 1, 2}, makeVoices<4, 2>, respond<4, 1, 2>},
    {{4, 2, 2}, makeVoices<4, 2>, respond<4, 2, 2>},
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

void computeXPanderResponse(XPanderVariant variant, float resonance, float cutoff, const Tolvane::Dsp::XPanderWeights& weights,
                            std::vector<float>& out)
{
    for (const VariantRow& row : variants)
        if (row.variant == variant)
            return row.response(resonance, cutoff, weights, out);
    std::fill(out.begin(), out.end(), 0.0f);
}
} // namespace Znt
