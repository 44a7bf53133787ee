#include "engine/modules/ZntEffect.h"

#include "engine/modules/GlideRules.h"
#include "engine/modules/PluginEvents.h"

#include <algorithm>
#include <cmath>

namespace Znt
{
namespace
{
/** The dezipper's mixing rule over one span: dryAt(c, i) and wetAt(c, i) give the two signals of
    channel c at frame i of the span, write(c, i, value) stores the result. */
template <typename Dry, typename Wet, typename Write>
void applyMixRule(ZntEffect::DryWetDezipper& z, int count, const ZntEffect::BypassFader* fader, Dry&& dryAt, Wet&& wetAt,
                  Write&& write) noexcept
{
    const bool wasSettled = z.settled;
    for (int i = 0; i < count; ++i)
    {
        float amount;
        if (wasSettled)
        {
            amount = z.target;
        }
        else
        {
            amount = z.step();
        }
        if (fader != nullptr)
        {
            const float level = fader->levelAt(i);
            amount *= level * level;
        }
        for (int c = 0; c < 2; ++c)
        {
            const float dry = dryAt(c, i);
            write(c, i, dry + (wetAt(c, i) - dry) * amount);
        }
    }
    if (!wasSettled)
        z.settle();
}
} // namespace

// Dry/wet dezipper -----------------------------------------------------------------------------

void ZntEffect::DryWetDezipper::setSmoothingTime(float milliseconds, float sampleRate) noexcept
{
    coefficient = Glide::pole(milliseconds, sampleRate);
}

void ZntEffect::DryWetDezipper::setTarget(float value) noexcept
{
    target = value;
    threshold = Glide::snapThreshold(current, value);
    settled = value == current;
}

void ZntEffect::DryWetDezipper::mix(const float* const* dry, float* const* out, int offset, int count,
                                    const BypassFader* fader) noexcept
{
    applyMixRule(
        *this, count, fader, [&](int c, int i) { return dry[c][offset + i]; }, [&](int c, int i) { return out[c][offset + i]; },
        [&](int c, int i, float v) { out[c][offset + i] = v; });
}

// Block-based voice with one block of latency --------------------------------------------------

bool ZntEffect::EffectVoiceWithLatency::render(float** inputs, float** outputs, int offset, int count) noexcept
{
    if (count <= 0 || length == 0)
        return true;
    bool result = true;
    bool completed = false;
    int done = 0;
    while (done < count)
    {
        const int chunk = static_cast<int>(std::min<std::int64_t>(length - position, count - done));
        const int at = offset + done;
        if (dryFromRing)
            mixOutput(inputs, outputs, at, chunk); // reads the ring before this block overwrites it
        std::copy_n(inputs[0] + at, chunk, inputLeft.data() + position);
        std::copy_n(inputs[1] + at, chunk, inputRight.data() + position);
        if (!dryFromRing)
            mixOutput(inputs, outputs, at, chunk);
        position += chunk;
        completed = position == length;
        if (completed)
        {
            float* in[2] = {inputLeft.data(), inputRight.data()};
            float* out[2] = {outputLeft.data(), outputRight.data()};
            result = processBlock(in, out, static_cast<int>(length));
            position = 0;
        }
        done += chunk;
    }
    return completed ? result : true;
}

void ZntEffect::EffectVoiceWithLatency::mixOutput(float** inputs, float** outputs, int offset, int count) noexcept
{
    const float amount = getNumValues() > kDryWet ? getModulatedValue(kDryWet) : 0.0f;
    mixSpan(inputs, outputs, offset, count, amount);
}

void ZntEffect::EffectVoiceWithLatency::mixSpan(float** inputs, float** outputs, int offset, int count, float amount) noexcept
{
    const float* wet[2] = {outputLeft.data() + position, outputRight.data() + position};
    const float* ring[2] = {inputLeft.data() + position, inputRight.data() + position};
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < count; ++i)
        {
            const float dry = dryFromRing ? ring[c][i] : inputs[c][offset + i];
            outputs[c][offset + i] = dry + (wet[c][i] - dry) * amount;
        }
}

void ZntEffect::EffectVoiceWithLatency::mixOutputSmoothed(float** inputs, float** outputs, int offset, int count,
                                                          DryWetDezipper& dezipper) noexcept
{
    const float* wet[2] = {outputLeft.data() + position, outputRight.data() + position};
    const float* ring[2] = {inputLeft.data() + position, inputRight.data() + position};
    applyMixRule(
        dezipper, count, nullptr, [&](int c, int i) { return dryFromRing ? ring[c][i] : inputs[c][offset + i]; },
        [&](int c, int i) { return wet[c][i]; }, [&](int c, int i, float v) { outputs[c][offset + i] = v; });
}

void ZntEffect::EffectVoiceWithLatency::setBlockLength(int frames)
{
    if (frames == length && length != 0)
        return;
    std::int64_t p = 1;
    while (p * 2 <= frames)
        p *= 2;
    length = p;
    mask = p - 1;
    for (auto* ring : {&inputLeft, &inputRight, &outputLeft, &outputRight})
        ring->assign(static_cast<std::size_t>(p), 0.0f);
    position = 0;
}

void ZntEffect::EffectVoiceWithLatency::clear() noexcept
{
    for (auto* ring : {&inputLeft, &inputRight, &outputLeft, &outputRight})
        std::fill(ring->begin(), ring->end(), 0.0f);
    position = 0;
}

// Module ---------------------------------------------------------------------------------------

ZntEffect::ZntEffect(IModuleHost* host, const std::string& uid) : ZntPlugin(host, uid)
{
    fader.length = static_cast<std::int32_t>(kBypassFadeSeconds * getSampleRate());
    fader.inverseLength = fader.length != 0 ? 1.0f / static_cast<float>(fader.length) : 0.0f;
}

std::string ZntEffect::getParameterName(int index)
{
    if (index == kDryWet)
        return "Dry/Wet";
    if (index == kUnused)
        return "unused";
    return ZntPlugin::getParameterName(index);
}

float ZntEffect::getParameterDefaultValue(int index)
{
    if (index == kDryWet)
        return 1.0f;
    if (index == kUnused)
        return 0.0f;
    return ZntPlugin::getParameterDefaultValue(index);
}

std::string ZntEffect::parameterValueToText(int index, float value)
{
    if (index < kNumBaseParameters)
        return ZntPlugin::parameterValueToText(index, value);
    return Tolvane::InternalPlugin::parameterValueToText(index, value);
}

void ZntEffect::render(float** inputs, float** outputs, int start, int count) noexcept
{
    renderAdding(inputs, outputs, start, count);
}

void ZntEffect::renderAdding(float** inputs, float** outputs, int start, int count) noexcept
{
    ZntPlugin::renderAdding(inputs, outputs, start, count);
    advanceBypassFade(count);
}

void ZntEffect::advanceBypassFade(int count) noexcept
{
    if (!fader.isFading())
        return;
    fader.advance(count);
    if (!fader.isFading() && fader.target == 0.0f && !bypassed)
        setBypassed(true);
}

void ZntEffect::adjustParameterValue(int index, float& value) noexcept
{
    if (index == kBypass)
    {
        const bool bypass = value <= 0.5f;
        // During a deferred bypass the flag is still clear: the base would ignore an un-bypass.
        if (bypass == bypassed && fader.target != (bypass ? 0.0f : 1.0f) && usesBypassFade())
        {
            value = bypass ? 0.0f : 1.0f;
            setBypassed(bypass);
            return;
        }
    }
    ZntPlugin::adjustParameterValue(index, value);
}

void ZntEffect::setBypassed(bool shouldBeBypassed) noexcept
{
    IModuleHost* host = getInstrument();
    if (!usesBypassFade())
    {
        ZntPlugin::setBypassed(shouldBeBypassed);
        return;
    }
    if (host != nullptr && host->isLoadingPreset())
    {
        // Immediate: the fader stands at the new level, so a later change fades from there.
        fader.target = shouldBeBypassed ? 0.0f : 1.0f;
        fader.settle();
        ZntPlugin::setBypassed(shouldBeBypassed);
        return;
    }
    const float newTarget = shouldBeBypassed ? 0.0f : 1.0f;
    if (newTarget == fader.target)
    {
        // The same value again while the fade-out runs keeps the deferred bypass: storing it
        // now would cut the sound mid-fade.
        if (shouldBeBypassed && fader.isFading())
            return;
        ZntPlugin::setBypassed(shouldBeBypassed);
        return;
    }
    fader.remaining = fader.length;
    fader.target = newTarget;
    if (fader.length != 0)
    {
        fader.step = (fader.target - fader.current) * fader.inverseLength;
    }
    else
    {
        fader.current = fader.target;
        fader.step = 0.0f;
    }
    if (fader.current == 0.0f || !shouldBeBypassed)
        ZntPlugin::setBypassed(shouldBeBypassed);
}

void ZntEffect::announceRebuild()
{
    if (PluginEvents* hub = getEventHub())
        hub->effectChanged(this);
}

void ZntEffect::changeProcessingLevel(std::uint8_t level)
{
    setProcessingLevel(level);
    rebuildVoices(true, true);
}
} // namespace Znt
