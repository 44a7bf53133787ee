#include "engine/effects/TwoDVisualizerEffect.h"

#include "engine/effects/PassThroughEffect.h"
#include "engine/modules/ModuleTable.h"

#include <cstring>

namespace Znt
{
const ZntPluginInfo TwoDVisualizerEffect::info = makePluginInfo(*findModuleRow("@2dvs"));

bool TwoDVisualizerEffect::Voice::render(float** inputs, float** outputs, int offset, int count) noexcept
{
    if (count <= 0)
        return true;
    effect->capture(inputs, offset, count);
    for (int c = 0; c < 2; ++c)
        if (outputs[c] != inputs[c])
            std::memmove(outputs[c] + offset, inputs[c] + offset, static_cast<std::size_t>(count) * sizeof(float));
    return true;
}

TwoDVisualizerEffect::TwoDVisualizerEffect(IModuleHost* host, const std::string& uid)
    : ZntEffect(host, uid), TwoDVisualizerSource(kPeriodMs)
{
}

TwoDVisualizerEffect::~TwoDVisualizerEffect()
{
    deleteVoiceManager();
}

std::unique_ptr<Tolvane::IVoiceManager> TwoDVisualizerEffect::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 2);
}

void TwoDVisualizerEffect::capture(const float* const* inputs, int offset, int count) noexcept
{
    std::uint64_t w = writeCount.load(std::memory_order_relaxed);
    const float* left = inputs[0] + offset;
    const float* right = inputs[1] + offset;
    for (int i = 0; i < count; ++i)
    {
        ring[w & kRingMask].store(left[i], std::memory_order_relaxed);
        ring[(w + 1) & kRingMask].store(right[i], std::memory_order_relaxed);
        w += 2;
    }
    writeCount.store(w, std::memory_order_release);
}

std::pair<float, float> TwoDVisualizerEffect::getPair(std::uint64_t index) const noexcept
{
    return {ring[index & kRingMask].load(std::memory_order_relaxed),
            ring[(index + 1) & kRingMask].load(std::memory_order_relaxed)};
}

void TwoDVisualizerEffect::publishRange() noexcept
{
    const std::uint64_t current = writeCount.load(std::memory_order_acquire);
    std::uint64_t from = lastPublished;
    // Older pairs have been overwritten: only the newest ring's worth is still there.
    if (current - from > kRingSize)
        from = current - kRingSize;
    published = Range{from, current};
    lastPublished = current;
}
} // namespace Znt
