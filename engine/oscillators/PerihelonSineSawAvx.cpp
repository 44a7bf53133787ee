// The four-voice form of OSC1's sine beside OSC2's saw, in a unit of its own beside
// PerihelonBatchAvx.cpp, built the same way: with -mavx (no FMA, no contraction, so each lane does
// the SSE2 form's arithmetic) and called only where the CPU runs AVX.
#define PERIHELON_LANES_AVX 1
#include "engine/oscillators/PerihelonLanes.h"

namespace Znt::Osc::Perihelon
{
namespace
{
template <class Shape>
BatchSamples sineWithSawSamples(int oversampling) noexcept
{
    constexpr BatchShapes plan = BatchShapes::sineWithSaw;
    return oversampling == 1 ? &renderBatchSamples<Shape, 1, plan, true>
         : oversampling == 2 ? &renderBatchSamples<Shape, 2, plan, true>
                             : &renderBatchSamples<Shape, 4, plan, true>;
}
} // namespace

BatchSamples sineWithSawSamplesAvx(bool highQuality, int oversampling) noexcept
{
    return highQuality ? sineWithSawSamples<HighQualityShape>(oversampling) : sineWithSawSamples<StandardShape>(oversampling);
}
} // namespace Znt::Osc::Perihelon
