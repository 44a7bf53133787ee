#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** Stereo chorus of three, four or six voices: a two-pole low cut splits each channel; the lows
    pass straight on, the highs feed a line per channel (or, six voices on the triangle, two
    lines in series). Up to six read heads chase delay targets of one LFO spread across the
    voices, steered once per 32 frames. A change of Voices or LFO Wave fades the wet part in
    again. */
class MultiChorus : public EffectFrame
{
public:
    static constexpr std::int32_t controlPeriod = 32;
    static constexpr int maxHeads = 6;

    MultiChorus(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    [[nodiscard]] float getDryTarget() const noexcept { return dryTarget; }
    [[nodiscard]] float getWetTarget() const noexcept { return wetTarget; }
    [[nodiscard]] float getWidthTarget() const noexcept { return widthTarget; }
    /** The wet gain in force (0 right after a Voices or LFO Wave change). */
    [[nodiscard]] float getWet() const noexcept { return wet.current; }
    [[nodiscard]] float getLowCutTarget() const noexcept { return lowCutTarget; }
    /** Delay of head k (0..5) behind the newest cell of its line, in samples. */
    [[nodiscard]] float getHeadDelay(int k) const noexcept;
    [[nodiscard]] std::int32_t getLineCells() const noexcept { return lineA.length; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    struct Head
    {
        std::int32_t index = 0;
        float fraction = 0.0f;
        float speed = -1.0f; ///< at most 0
    };

    void controlUpdate() noexcept;
    [[nodiscard]] float shape(float p) const noexcept;
    /** One frame of a head's travel. */
    void moveHead(Head& h) noexcept;
    [[nodiscard]] float readHead(Head& h, const float* line) noexcept;
    void steer(Head& h, float target) noexcept;
    void moveWriteIndex() noexcept;
    /** The block's start: a new voice mode or wave snaps the wet gain to 0; after any change
        the gains begin their glides. True while a glide runs (its frames advance it). */
    bool beginBlock() noexcept;
    template <int voices, bool cascadeLayout>
    void renderFrames(const float* inL, const float* inR, float* outL, float* outR, std::int64_t frames, bool ramp) noexcept;

    // Parameters ----
    bool changed = false;
    int voiceMode = 1, modeInForce = 1; ///< 0, 1, 2 for 3, 4, 6 voices
    bool sine = true, sineInForce = true;
    float lfoStep = 0.0f;
    float depthTarget = 0.0f, preDelayTarget = 1.01f, lowCutTarget = 0.0f;
    float widthTarget = 0.0f, dryTarget = 0.0f, wetTarget = 0.0f;
    float sigma = 0.4f, beta = 1.0f;

    // Values in force ----
    float depth = 0.0f, preDelay = 1.01f, lowCut = 0.0f; ///< glide at control rate
    BlockGlide width, dry, wet, inputGain;
    float c32 = 0.0f;

    // State ----
    GuardedRing lineA, lineB; ///< L + 1 cells and four guard cells each; the write index is kept here
    std::int32_t write = 0;   ///< the next cell to write, counting down from L
    Head head[maxHeads];
    FrameGrid controlGrid{controlPeriod}; ///< the control updates, on every frame since the reset, silent ones too
    float phase = 0.0f;
    float lowCutState[2][2] = {};
    float wetState[2] = {};
};
} // namespace Olvex::J5M
