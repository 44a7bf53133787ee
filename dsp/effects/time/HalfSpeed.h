#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/blocks/filters/EQFilter.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** Tempo-synced slow-down: the input is recorded into a ring of about 15 s; at every loop
    boundary of the grid a read head restarts at the newest input and falls behind at a fixed
    rate, replaying at 3/4, 1/2 or 1/4 speed until the next boundary; loops crossfade. A band of
    the slowed signal can be kept with the rest passed dry or removed; On fades over
    tempo-relative lengths. */
class HalfSpeed : public EffectFrame
{
public:
    enum Index : std::int64_t
    {
        on,
        loopLength,
        mode,
        fadeInTime,
        fadeOutTime,
        smooth,
        hpf,
        lpf,
        band,
        mix,
        parameterCount
    };
    /** The block limit of the work buffers. */
    static constexpr std::int64_t workFrames = 4096;

    /** HPF: "Off" at exactly 0, else 20 x 1000^n Hz. */
    class xvParameterTypeFilterHP_withOff : public xvParameterTypeExp
    {
    public:
        xvParameterTypeFilterHP_withOff() noexcept : xvParameterTypeExp("Hz", nullptr, 20.0f, 20000.0f) {}
        void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
        void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
    };
    /** LPF: "Off" at exactly 1, else 20 x 1000^n Hz. */
    class xvParameterTypeFilterLP_withOff : public xvParameterTypeExp
    {
    public:
        xvParameterTypeFilterLP_withOff() noexcept : xvParameterTypeExp("Hz", nullptr, 20.0f, 20000.0f) {}
        void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
        void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
    };

    HalfSpeed(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;

    [[nodiscard]] double getEffectiveTempo() const noexcept { return effectiveTempo; }
    [[nodiscard]] double getTempoMultiplier() const noexcept { return tempoMultiplier; }
    [[nodiscard]] float getMainOffset() const noexcept { return mainOffset; }
    [[nodiscard]] std::int32_t getLoopCountdown() const noexcept { return loopCountdown; }
    [[nodiscard]] std::int32_t getRingLength() const noexcept { return ringLength; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void updateTempo() noexcept;
    [[nodiscard]] float fadeLength(int item) const noexcept;
    [[nodiscard]] std::int32_t gridDistance(std::int64_t frame) noexcept;
    [[nodiscard]] double gridBeats(std::int64_t frame) const noexcept;
    [[nodiscard]] float readRing(const float* ring, float d) const noexcept;
    /** Designs the four sections for the corners hpX and lpX. */
    void tuneSections(bool highPass, bool lowPass) noexcept;
    /** The next step of the corner glide, at a 32-frame grid point. */
    void stepCornerGlide() noexcept;
    /** Runs the four sections over frames from frame `from` of the work buffers. */
    void runSections(std::int64_t from, std::int64_t frames) noexcept;

    std::unique_ptr<float[]> rings[2];
    std::int32_t ringLength = 0, writeIndex = 0;
    std::unique_ptr<float[]> work[6]; ///< wet L/R, above-band L/R, below-band L/R
    float mainOffset = 0.0f, secondOffset = 0.0f;
    float crossfade = 1.0f, crossfadeStep = 0.0f;
    float readStep = 0.5f;
    std::int32_t loopCountdown = 0;
    bool restartPending = false, skip = false, transportRestart = false;
    double effectiveTempo = 120.0, tempoMultiplier = 1.0;
    float samplesPerBeatValue = 22050.0f;
    float loopBeats = 4.0f;
    float halfLoopStep = 0.0f, loopFadeStep = 1.0f;
    bool isOn = false;
    float onLevel = 1.0f, onStep = 0.0f;
    float fadeInStep = 0.0f, fadeOutStep = 0.0f;
    int fadeInItem = 0, fadeOutItem = 0;
    EQFilter sections[4]; ///< A high-pass, B low-pass on the wet; C high-pass, D low-pass on the dry
    // The corners (of the Nyquist frequency) glide by equal ratios, a step every 32 frames: the
    // sections' coefficient crossfade from one end of the range to the other in one go rang.
    // The grid counts every frame since the reset, silent ones too.
    FrameGrid glideGrid{32};
    float hpX = 0.001f, lpX = 0.9f, hpTargetX = 0.001f, lpTargetX = 0.9f;
    float hpRatio = 1.0f, lpRatio = 1.0f;
    std::int32_t glideStepsLeft = 0;
    float belowTarget = 0.0f, aboveTarget = 0.0f, wetTarget = 0.5f, dryTarget = 0.0f;
    BlockGlide below, above, wet, dry;
};
} // namespace Olvex::J5M
