#pragma once

#include "dsp/synths/voices/J5Synth.h"

#include <cstdint>

namespace Olvex::J5M
{
/** The four-pole ladder low-pass of the Sampler and SuperAnalog voices: four trapezoidal stages
    with a soft-limited feedback difference (limited to +-2), stable at full resonance. */
struct SamplerLadder
{
    float coefficient = 0.0f; ///< d
    float feedback = 0.0f;    ///< k
    float previousInput = 0.0f;
    float y1 = 0.0f, y2 = 0.0f, y3 = 0.0f, y4 = 0.0f;

    void clear() noexcept { previousInput = y1 = y2 = y3 = y4 = 0.0f; }

    /** d and k from the voice's angular cutoff (radians per sample) and resonance 0..1; c stops
        at 0.99. */
    static void coefficients(float cutoff, float resonance, float& d, float& k) noexcept
    {
        float c = 0.278f * cutoff;
        c = c + 0.426f * c * c;
        if (!(c < 0.99f))
            c = 0.99f;
        if (c < 0.0f)
            c = 0.0f;
        d = c + 0.8f * c * (1.0f - c);
        const float e = (c - 0.366f) * (c - 0.366f);
        k = ((20.0f * e + 7.0f) * e + 2.5f) * 1.0576f * resonance * (1.0f - c);
    }

    /** One sample; the tiny offset keeps the stages out of denormals. */
    float process(float input) noexcept
    {
        const float x = input + 1e-8f;
        float s = y4 - x;
        if (s >= 2.0f)
            s = 2.0f;
        else if (s <= -2.0f)
            s = -2.0f;
        const float u = x - feedback * (s - s * s * s * (1.0f / 12.0f));
        const float d = coefficient;
        const float o1 = y1, o2 = y2, o3 = y3;
        y1 = o1 + d * ((previousInput + u) - 2.0f * o1);
        y2 = o2 + d * ((o1 + y1) - 2.0f * o2);
        y3 = o3 + d * ((o2 + y2) - 2.0f * o3);
        y4 = y4 + d * ((o3 + y3) - 2.0f * y4);
        previousInput = u;
        return y4;
    }
};

/** The voice fields both engines share: the base's record, the copy of "Detune" and the left
    ladder (the only one SuperAnalog uses). */
struct SamplerShellVoice : J5SynthVoice
{
    float detune = 0.0f;
    SamplerLadder ladderLeft;
};

/** The engine shell of the Sampler and SuperAnalog on the classic synth base: own rows "Detune",
    "Shape" and "Sub" (0-2) and one more after the base's block (index 195), the destination
    list with "Detune", the pitch reference (523.25116 Hz at log pitch 0) and the voice list
    processing; the engines render their voices. */
class SamplerShell : public J5Synth
{
public:
    static constexpr int ownRows = 3;
    static constexpr int totalRows = 196;
    static constexpr int engineRowIndex = ownRows + blockRows; ///< 195
    /** The engine-specific destination number ("Detune"). */
    static constexpr int detuneDestination = ModMatrixRow::destinationCount;

    /** lastRow: the engine's row at index 195. */
    SamplerShell(xvDSP_Parent* parent, xvStreamInfo* info, const xvParameterInfo& lastRow);

    /** The base's, then the pitch reference, then every exposed parameter applied again. */
    bool setStreamInfo(xvStreamInfo* info) override;
    /** The base's step, then each voice renders; a voice that answers false goes back to the pool. */
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    void setParameter(std::int64_t index, float normalised) noexcept override;
    /** The destination list with "Detune" for destination rows, else the base's. */
    [[nodiscard]] const xvParameterType* getModRowType(int row) const noexcept override;
    float* getExtraModTarget(J5SynthVoice* voice, int destination) noexcept override;

    /** The 20-item destination list ("-" .. "Bus B", "Detune"). */
    [[nodiscard]] static const xvParameterType& destinationList() noexcept;

    [[nodiscard]] float getDetune() const noexcept { return detune; }
    [[nodiscard]] float getShape() const noexcept { return shape; }
    [[nodiscard]] float getSubMix() const noexcept { return subMix; }

protected:
    /** Renders one voice at out + offset; false when it has finished. */
    virtual bool renderVoice(J5SynthVoice* voice, float* left, float* right, std::int64_t frames) noexcept = 0;

    /** Frames of the block the voice sounds in after its start delay: the delay eats into the
        block (answers 0 while it lasts), then the voice renders the rest from skip on. */
    static std::int64_t framesAfterDelay(J5SynthVoice* voice, std::int64_t frames, std::int64_t& skip) noexcept;

    float detune = 0.5f;
    float shape = 0.0f;
    float subMix = 0.0f; ///< "Sub" squared

private:
    xvParameterInfo table[ownRows + 1];
};
} // namespace Olvex::J5M
