#pragma once

#include <cstdint>
#include <vector>

namespace Olvex::J5M
{
/** The whole state of the bucket-brigade chorus of the Juno synthesizers, usable on its own: the
    JunoChorus effect embeds one, and a synth engine embeds its own and drives it from its voice
    mix with its own buffers and noise level.

    The input is softly saturated and low-passed (two 20 kHz one-poles) into a short line; two taps
    swept in opposite directions by one LFO give the left and right wet signals, each through two
    more one-poles. Modes: 0 off, 1 Chorus I, 2 Chorus II, 3 both. Switching a mode on lets the
    wet amount rise with a 10 ms time constant while the delays and the depth glide (100 ms);
    switching it off lets the wet amount fall to 0, after which only the line keeps running.
    prepare may allocate (the line); the render operations never do. */
class JunoChorusCore
{
public:
    /** Per mode 0..3: LFO rate in Hz, delay min and max as fractions of the rate, sweep depth. */
    static constexpr float modeRate[4] = {0.0f, 0.513f, 0.863f, 9.75f};
    static constexpr float modeDelayMin[4] = {0.0f, 0.00166f, 0.00166f, 0.5f * 0.00166f};
    static constexpr float modeDelayMax[4] = {0.0f, 0.00535f, 0.00535f, 0.681f * 0.00535f};
    static constexpr float modeDepth[4] = {1.0f, 1.0f, 1.0f, 0.25f};

    JunoChorusCore() noexcept;

    /** Keeps the rate, sets the four 20 kHz one-poles, clears every state and the line (sized
        (int)(0.00535 x rate + 16)), restarts the LFO and sets the mode's targets and values at
        once: wet = mix in a mode, 0 with every mode off. */
    void prepare(float sampleRate, float invSampleRate);
    /** Mode 0..3 (others limited to it): enabled, increment and the targets of depth and delays;
        the current depth, delays and wet glide there. */
    void setMode(int newMode) noexcept;
    /** Dry/wet 0..1. */
    void setMix(float newMix) noexcept { mix = newMix; }

    /** frames of x into left and right (x may be left). */
    void render(const float* x, float* left, float* right, std::int64_t frames) noexcept;
    /** As render with x[i] + level x noise[i] as the input everywhere. */
    void renderWithNoise(const float* x, float* left, float* right, std::int64_t frames, const float* noise, float level) noexcept;
    /** The chorus of the hiss alone (level x noise[i]), without the output factor; nothing is
        written in mode 0. */
    void renderNoiseOnly(float* left, float* right, std::int64_t frames, const float* noise, float level) noexcept;
    /** Writes frames zeros into the line from the write index. */
    void writeSilence(std::int64_t frames) noexcept;

    [[nodiscard]] int getMode() const noexcept { return mode; }
    /** LFO phase step per sample (a cycle is 2 units). */
    [[nodiscard]] float getIncrement() const noexcept { return increment; }
    [[nodiscard]] float getDepth() const noexcept { return depth; }
    [[nodiscard]] float getDepthTarget() const noexcept { return depthTarget; }
    /** Tap delay range in samples (current values). */
    [[nodiscard]] float getDelayMin() const noexcept { return delayMin; }
    [[nodiscard]] float getDelayMax() const noexcept { return delayMax; }
    [[nodiscard]] float getWet() const noexcept { return wet; }
    [[nodiscard]] float getEnabled() const noexcept { return enabled; }
    [[nodiscard]] std::size_t getLineLength() const noexcept { return line.size(); }

private:
    template <bool withNoise>
    void renderImpl(const float* x, float* left, float* right, std::int64_t frames, const float* noise, float level) noexcept;
    float advanceLfo() noexcept;
    void writeInput(float x) noexcept;
    [[nodiscard]] float readTap(float delay) const noexcept;
    void glideDelays() noexcept;
    /** Lands each glide (wet towards e) on its target once it is within 1e-6 of it. */
    void snapGlides(float e) noexcept;

    int mode = 0;
    float phase = 0.0f;     ///< [-1, 1)
    float increment = 0.0f; ///< per sample
    float depth = 1.0f, depthTarget = 1.0f;
    float invSampleRate = 1.0f / 44100.0f, sampleRate = 44100.0f;
    float a = 0.52925f; ///< coefficient of all four one-poles
    float u1 = 0.0f, u2 = 0.0f;                    ///< input sections 1 and 2
    float s3[2] = {}, s4[2] = {};                  ///< output sections 3 and 4, left and right
    std::vector<float> line;
    std::int32_t write = 0;
    float wet = 0.5f, mix = 0.5f, enabled = 1.0f;
    float delayMin = 0.0f, delayMax = 0.0f, delayMinTarget = 0.0f, delayMaxTarget = 0.0f;
};
} // namespace Olvex::J5M
