#pragma once

#include "engine/modules/ZntEffect.h"

#include <cstdint>

namespace Znt::Filter
{
/** The held-span render (ZntVoice::getHeldEffect) of a filter voice whose full render picks a
    span loop and, while nothing glides, a one-frame form (its members heldEpoch, heldSpan,
    heldFrame and heldMix): that loop, or the voice's own render once a glide that settled ended
    the hold. The voice makes it and renderHeldOrFull friends. */
template <typename Voice>
void renderHeldLoop(void* context, float** pair, int count) noexcept
{
    Voice& v = *static_cast<Voice*>(context);
    if (v.heldEpoch == 0)
        v.Voice::render(pair, pair, 0, count);
    else if (count == 1 && v.heldFrame != nullptr)
        v.heldFrame(v, pair, pair, 0, v.heldMix);
    else
        v.heldSpan(v, pair, pair, 0, count, v.heldMix);
}

/** Such a voice's render: in the render epoch of its last full render, the loop that render chose
    (what it read from the values can only have changed with the epoch); else its full render
    (renderFull), which chooses again. */
template <typename Voice>
bool renderHeldOrFull(Voice& v, const ZntPlugin& module, float** inputs, float** outputs, int offset, int count) noexcept
{
    if (inputs == nullptr || outputs == nullptr || count <= 0)
        return true;
    const std::uint64_t epoch = renderEpochOf(module);
    if (epoch == v.heldEpoch && epoch != 0)
    {
        if (count == 1 && v.heldFrame != nullptr)
            return v.heldFrame(v, inputs, outputs, offset, v.heldMix);
        return v.heldSpan(v, inputs, outputs, offset, count, v.heldMix);
    }
    return v.renderFull(inputs, outputs, offset, count, epoch);
}
} // namespace Znt::Filter
