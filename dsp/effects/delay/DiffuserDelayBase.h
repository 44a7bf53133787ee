#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <memory>

namespace Olvex::J5M
{
/** The diffuser delays' shared line: one mono line with four allpass diffusers (coefficient
    0.5) at its start and plain delay after them, two taps at lengths spread apart by the
    diffusion, damped mono feedback into the diffusers, and a fade-out / erase / fade-in cycle
    whenever the lengths or the diffusion change (no glides). DiffuserDelay and
    DiffusorDelayMKII sit on it; the MKII adds free time, a low cut on the taps, width and pan. */
class DiffuserDelayBase : public EffectFrame
{
public:
    /** Divisors of the samples per beat of the 17 "Time" items ("1/64" .. "4/4"). */
    static const float divisors[17];

    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;

    // Read by tests.
    [[nodiscard]] std::int32_t getLongTarget() const noexcept { return longTarget; }
    [[nodiscard]] std::int32_t getShortTarget() const noexcept { return shortTarget; }
    [[nodiscard]] std::int32_t getLongLength() const noexcept { return longLength; }
    [[nodiscard]] std::int32_t getShortLength() const noexcept { return shortLength; }
    [[nodiscard]] std::int32_t getLineLength() const noexcept { return lineLength; }
    [[nodiscard]] float getFeedback() const noexcept { return feedback; }
    [[nodiscard]] float getDampingCoefficient() const noexcept { return dampCoef; }
    [[nodiscard]] bool isFading() const noexcept { return fadingOut || fadingIn || changeCount != seenChange; }
    [[nodiscard]] float getFadeGain() const noexcept { return fadeGain; }

protected:
    /** seconds: the line's length; mk2: the MKII's rows and signal path. */
    DiffuserDelayBase(xvDSP_Parent* parent, xvStreamInfo* info, float seconds, bool mk2);

    /** Rows 0-4 shared by both, in the MKII also 1 with free time; answers true when handled. */
    void applyRow(std::int64_t index, float v) noexcept;
    /** The tap targets from "Time"/"Delay" and the diffusion; counts a change when either moves. */
    void updateTargets() noexcept;
    /** The line sized (spare floats after it) and cleared, positions and fades reset. */
    void prepareLine(std::int32_t spare);
    /** The stream information's samples per beat, 0 when unusable. */
    [[nodiscard]] float streamSamplesPerBeat() const noexcept;

    template <bool MkII>
    void render(float** in, float** out, std::int64_t frames, std::int64_t offset) noexcept;

    const float lineSeconds;
    const bool mk2;
    std::unique_ptr<float[]> line;
    std::int32_t lineLength = 9;
    std::int32_t write = 0;
    std::int32_t longTarget = 0, shortTarget = 0;
    float feedback = 0.0f;
    float dampCoef = 1.0f, dampState = 0.0f;
    float mix = 0.0f;
    float samplesPerBeatValue = 0.0f;
    float fs = 44100.0f, invFs = 1.0f / 44100.0f;
    float diffusion = 0.0f, diffusionTarget = 0.0f;
    std::int32_t longLength = 0, shortLength = 0;
    float fadeStep = 0.0f;
    std::int32_t changeCount = 0, seenChange = 0;
    bool fadingOut = false, fadingIn = false;
    float fadeGain = 0.0f;
    // MKII
    bool synced = true;
    float lowA = 0.0f, lowB = 0.0f, lowCoef = 0.0f;
    float width = 1.0f;
    float panLeftTarget = 1.0f, panRightTarget = 1.0f, panLeft = 1.0f, panRight = 1.0f;
};
} // namespace Olvex::J5M
