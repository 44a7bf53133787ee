#include "EffectRegistry.h"

#include "dynamics/Compressor.h"
#include "dynamics/DeEsser.h"
#include "dynamics/DeEsserPro.h"
#include "dynamics/Dyn3Compressor.h"
#include "dynamics/Expander.h"
#include "dynamics/Gate.h"
#include "dynamics/Maximizer.h"
#include "dynamics/NoiseGate.h"
#include "dynamics/SafetyLimiter.h"
#include "dynamics/Transient.h"
#include "eq/Enhancer.h"
#include "eq/FourBandEQ.h"
#include "eq/GraphicEQ.h"
#include "eq/HarmonicEQ.h"
#include "eq/KillEQ.h"
#include "eq/ParametricEQ.h"
#include "eq/ProfiledEQ.h"
#include "eq/SurroundParametricEQ.h"
#include "eq/ThreeBandEQ.h"
#include "eq/Zestor.h"
#include "filter/HighpassFilter.h"
#include "filter/SaturationFilter.h"
#include "filter/VintageFilter.h"
#include "utility/Gain.h"

#include <cstring>

namespace Olvex::J5M
{
namespace
{
template <class T>
J5Effect* make(xvDSP_Parent* parent, xvStreamInfo* info)
{
    return new T(parent, info);
}

// One row per class; each effects family adds its rows here.
const EffectEntry entries[] = {
    {"Compressor", make<Compressor>},
    {"DeEsser", make<DeEsser>},
    {"DeEsserPro", make<DeEsserPro>},
    {"Dyn3Compressor", make<Dyn3Compressor>},
    {"Enhancer", make<Enhancer>},
    {"Expander", make<Expander>},
    {"FourBandEQ", make<FourBandEQ>},
    {"Gain", make<Gain>},
    {"Gate", make<Gate>},
    {"GraphicEQ", make<GraphicEQ>},
    {"HarmonicEQ", make<HarmonicEQ>},
    {"HighpassFilter", make<HighpassFilter>},
    {"KillEQ", make<KillEQ>},
    {"Maximizer", make<Maximizer>},
    {"NoiseGate", make<NoiseGate>},
    {"ParametricEQ", make<ParametricEQ>},
    {"ProfiledEQ", make<ProfiledEQ>},
    {"SafetyLimiter", make<SafetyLimiter>},
    {"SaturationFilter", make<SaturationFilter>},
    {"SurroundParametricEQ", make<SurroundParametricEQ>},
    {"ThreeBandEQ", make<ThreeBandEQ>},
    {"Transient", make<Transient>},
    {"VintageFilter", make<VintageFilter>},
    {"Zestor", make<Zestor>},
};
} // namespace

std::span<const EffectEntry> registeredEffects() noexcept { return entries; }

const EffectEntry* findEffect(const char* className) noexcept
{
    if (!className)
        return nullptr;
    for (const EffectEntry& e : entries)
        if (std::strcmp(e.className, className) == 0)
            return &e;
    return nullptr;
}

std::unique_ptr<J5Effect> createEffect(const char* className, xvDSP_Parent* parent, xvStreamInfo* info)
{
    const EffectEntry* e = findEffect(className);
    return e ? std::unique_ptr<J5Effect>(e->create(parent, info)) : nullptr;
}
} // namespace Olvex::J5M
