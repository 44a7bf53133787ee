#pragma once

#include "JunoChorusCore.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <vector>

namespace Olvex::J5M
{
/** The Juno bucket-brigade chorus as an effect: Chorus I, Chorus II or both on the mono sum of
    the input, with optional hiss ("Chorus Noise") added to the input. All of the DSP state is
    the embedded JunoChorusCore. */
class JunoChorus : public EffectFrame
{
public:
    /** Level of the hiss while "Chorus Noise" is on and a mode is on. */
    static constexpr float noiseOnLevel = 0.0005f;

    JunoChorus(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    [[nodiscard]] const JunoChorusCore& getCore() const noexcept { return core; }
    [[nodiscard]] float getNoiseLevel() const noexcept { return noiseLevel; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    JunoChorusCore core;
    float noiseLevel = 0.0f;
    /** One block of noise: the prepared block size, and never less than the frame's chunk. */
    std::vector<float> noise;
};
} // namespace Olvex::J5M
