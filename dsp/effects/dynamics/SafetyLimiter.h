#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <memory>

namespace Olvex::J5M
{
/** Stereo-linked protection limiter without latency: divides by a level that rises ahead of
    peaks within the current block (a backward peak envelope) and falls back slowly. */
class SafetyLimiter : public EffectFrame
{
public:
    enum Parameter { attack, release, count };

    SafetyLimiter(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    [[nodiscard]] float getLevel() const noexcept { return level; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    float attackDecay = 0.0f, releaseCoef = 0.0f;
    std::unique_ptr<float[]> envelope;
    std::int64_t envelopeLength = 0;
    float level = 0.0f;
};
} // namespace Olvex::J5M
