#include "dsp/blocks/reverb/ChangeFade.h"

namespace Olvex::J5M
{
void ChangeFade::init(float sampleRate) noexcept
{
    rate = (1.0f / sampleRate) * 89.37601f;
    target = -0.2f;
    envelope = 0.0f;
    gain = offset = scale = 0.0f;
    fading = fadingOut = false;
    busy.store(false, std::memory_order_relaxed);
    deferring.store(false, std::memory_order_release);
    requested.store(0, std::memory_order_relaxed);
    applied.store(0, std::memory_order_relaxed);
}
} // namespace Olvex::J5M
