// The side-by-side render in eight AVX lanes. Built with -mavx (no FMA, no contraction, so each
// lane does the SSE2 form's arithmetic) and called only where the CPU runs AVX.
#define PERIHELON_LANES_AVX 1
#include "engine/oscillators/PerihelonLanes.h"

namespace Znt::Osc::Perihelon
{
void renderBatchAvx(const BatchVoice* voices, int n, const BlockPlan& plan, int count, BatchLanes& held) noexcept
{
    if (n >= 1 && n <= laneCount && count > 0)
        renderBatchLanes(voices, n, plan, count, held, 0);
}
} // namespace Znt::Osc::Perihelon
