#pragma once

#include "dsp/core/J5StreamManager.h"
#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** A click locked to the transport: a decaying square wave on every beat (every half beat when a
    bar holds an odd number of half beats), louder and higher on the first beat of the bar, added
    to the own output or to one of the host's output buses. Switching it on or off asks the
    patch host's owner to play or stop ("play", one byte). */
class Metronome : public EffectFrame
{
public:
    Metronome(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    [[nodiscard]] float getLevel() const noexcept { return level; }
    [[nodiscard]] float getDecay() const noexcept { return decay; }
    [[nodiscard]] float getBaseHalfPeriod() const noexcept { return baseHalfPeriod; }
    [[nodiscard]] float getAccentHalfPeriod() const noexcept { return accentHalfPeriod; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void renderSpan(float* l, float* r, std::int64_t from, std::int64_t to) noexcept;

    J5StreamManager* streams = nullptr;
    bool on = false;
    bool sentOn = false;
    float level = 0.0f;
    float decay = 0.0f;
    float baseHalfPeriod = 48.0f, accentHalfPeriod = 48.0f;
    float accent = 0.0f;
    float amplitude = 0.0f;
    float countdown = 0.0f;
    float halfPeriod = 48.0f;
    int bus = 0;
};
} // namespace Olvex::J5M
