#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace Olvex::J5M
{
/** A circular line of the plate: write at p, then p moves on; at(k) is the value written k
    samples before the next write (at(0) = at(n), the oldest cell, is about to be overwritten). */
struct PlateLine
{
    std::vector<float> buf;
    std::int32_t n = 0;
    std::int32_t p = 0;

    /** Resizes only when the length changes (allocates); a position past the end restarts at 0. */
    void resize(std::int32_t length)
    {
        length = length < 1 ? 1 : length;
        if (static_cast<std::int32_t>(buf.size()) != length)
            buf.resize(static_cast<std::size_t>(length), 0.0f);
        n = length;
        if (p >= n)
            p = 0;
    }
    void clear() noexcept { std::fill(buf.begin(), buf.end(), 0.0f); }
    void write(float x) noexcept
    {
        buf[static_cast<std::size_t>(p)] = x;
        if (++p >= n)
            p = 0;
    }
    [[nodiscard]] float at(std::int32_t k) const noexcept
    {
        std::int32_t i = p - k;
        while (i < 0)
            i += n;
        return buf[static_cast<std::size_t>(i)];
    }
};

/** The plate network the Dattorro reverbs share: mono pre-delay, input band limit, four input
    allpasses and a figure-eight tank of two halves (modulated allpass, delay, damping, modulated
    allpass, delay), fourteen output taps, four triangle LFOs, and the glides of mix and
    modulation. Lengths are given at 29761 Hz and scaled to the rate. Buffers are sized in
    prepare; render never allocates. */
class DattorroPlate
{
public:
    static constexpr float referenceRate = 29761.0f;

    struct Half
    {
        PlateLine allpassA, allpassB, delay1, delay2;
        float delayA = 0.0f, delayB = 0.0f; ///< current (modulated) delays of the two allpasses
        float lowState = 0.0f, highState = 0.0f;
        float lowCoefficient = 0.0f, highCoefficient = 0.0f;
    };

    /** The rows every plate effect has, whatever their index. */
    enum class Row
    {
        preDelay,
        preLowCut,
        preHighCut,
        diffusion,
        dampingLowCut,
        dampingHighCut,
        modulationSpeed,
        modulationAmount,
        mix
    };

    DattorroPlate() noexcept;

    /** Derives what a shared row drives from its normalised value: cut rows through the shared
        20..1000 Hz and 1000..20000 Hz types and the one-pole coefficient, the modulation speed
        as 0.01 + 9.99 n^2 Hz. */
    void apply(Row row, float n, float inverseRate) noexcept;

    /** trunc(L x fs / 29761) in single precision. */
    [[nodiscard]] static std::int32_t scaled(float length, float fs) noexcept
    {
        return static_cast<std::int32_t>(length * fs / referenceRate);
    }

    /** Sizes every line and the taps for fs (allocating only what changes length), then clears
        lines and filter states; positions, LFO phases and glides stay. */
    void prepare(float fs);
    /** Mix and modulation jump to their targets; no ramp is flagged. */
    void snapGlides() noexcept;

    // Parameters ----
    /** Delay trunc((N0 - 1) n + 1) samples of the 0.25 s pre-delay line (1 = the sample just written). */
    void setPreDelay(float n) noexcept;
    void setInputLowCut(float coefficient) noexcept { inputLowCoefficient = coefficient; }
    void setInputHighCut(float coefficient) noexcept { inputHighCoefficient = coefficient; }
    /** Input and decay diffusion from n (0.5 = 0.76, 0.666, 0.707, 0.571). */
    void setDiffusion(float n) noexcept;
    void setDampingLowCut(float coefficient) noexcept;
    void setDampingHighCut(float coefficient) noexcept;
    /** LFO rate in Hz; the four increments are rate / fs / 2 times 1, 1.13, 1.11, 1.17. */
    void setModulationSpeed(float hz, float inverseRate) noexcept;
    void setModulationTarget(float n) noexcept
    {
        modulationTarget = 0.5f * n;
        rampActive = true;
    }
    void setMixTarget(float n) noexcept
    {
        mixTarget = n;
        rampActive = true;
    }

    /** The start of a block: the smoothing step the ramps take per frame. */
    void beginBlock(float smoothing) noexcept;
    /** One frame of the mix and modulation ramps (while one is flagged): each steps from where
        it stands and lands on its target when its step falls below 1e-6, so the ramps follow
        the frames, never the host's calls. */
    void stepRamp(float& mix, float& mod) noexcept;
    [[nodiscard]] bool isRamping() const noexcept { return rampActive; }

    /** g = 0.1 + 0.899 dn (2 - dn) for the normalised Decay. */
    [[nodiscard]] static float decayGain(float dn) noexcept { return 0.1f + 0.899f * dn * (2.0f - dn); }

    /** One block. onInput(x) shapes the pre-delayed mono input before the input filter;
        onLoop(x) shapes the right half's input inside the loop. k is the cross term of the tap
        sums, wet the wet gain. */
    template <class OnInput, class OnLoop>
    void render(const float* inL, const float* inR, float* outL, float* outR, int count, float g, float k, float wet,
                OnInput&& onInput, OnLoop&& onLoop) noexcept
    {
        float mix = mixCurrent, mod = modulationCurrent;
        for (int i = 0; i < count; ++i)
        {
            if (rampActive)
                stepRamp(mix, mod);
            for (int j = 0; j < 4; ++j)
            {
                phase[j] += increment[j];
                if (phase[j] > 1.0f)
                    phase[j] -= 1.0f;
            }
            left.delayA = static_cast<float>(left.allpassA.n - 1) * (1.0f - mod * std::fabs(2.0f * phase[0] - 1.0f));
            left.delayB = static_cast<float>(left.allpassB.n - 1) * (1.0f - mod * std::fabs(2.0f * phase[1] - 1.0f));
            right.delayA = static_cast<float>(right.allpassA.n - 1) * (1.0f - mod * std::fabs(2.0f * phase[2] - 1.0f));
            right.delayB = static_cast<float>(right.allpassB.n - 1) * (1.0f - mod * std::fabs(2.0f * phase[3] - 1.0f));

            const float dl = inL[i], dr = inR[i];
            preDelayLine.write((dl + dr) * 0.5f);
            float x = preDelayLine.at(preDelay);
            x = onInput(x);
            inputHigh += (x - inputHigh) * inputHighCoefficient;
            inputLow += (inputHigh - inputLow) * inputLowCoefficient;
            x = inputHigh - inputLow;
            for (int s = 0; s < 4; ++s)
            {
                PlateLine& line = inputAllpass[s];
                const float c = s < 2 ? inputDiffusionA : inputDiffusionB;
                const float z = line.buf[static_cast<std::size_t>(line.p)];
                const float v = x - c * z;
                line.write(v);
                x = c * v + z;
            }
            const float leftIn = x + g * right.delay2.at(right.delay2.n - 1);
            float rightIn = x + g * left.delay2.at(left.delay2.n - 1);
            rightIn = onLoop(rightIn);
            runHalf(left, leftIn, g);
            runHalf(right, rightIn, g);

            const float a = right.delay1.at(taps[0]) + right.delay1.at(taps[1]) - right.allpassB.at(taps[2]) + right.delay2.at(taps[3]) -
                            left.delay1.at(taps[4]) - left.allpassB.at(taps[5]) - left.delay2.at(taps[6]);
            const float b = left.delay1.at(taps[7]) + left.delay1.at(taps[8]) - left.allpassB.at(taps[9]) + left.delay2.at(taps[10]) -
                            right.delay1.at(taps[11]) - right.allpassB.at(taps[12]) - right.delay2.at(taps[13]);
            outL[i] = dl + (wet * (a + k * b) - dl) * mix;
            outR[i] = dr + (wet * (b + k * a) - dr) * mix;
        }
        mixCurrent = mix;
        modulationCurrent = mod;
    }

    // state, public for the effects' read-outs
    bool rampActive = false;
    float mixTarget = 0.0f, mixCurrent = 0.0f, modulationTarget = 0.0f, modulationCurrent = 0.0f;
    float mixStep = 0.0f, modulationStep = 0.0f; ///< the ramps' last steps
    float rampSmoothing = 0.0f;
    float inputDiffusionA = 0.0f, inputDiffusionB = 0.0f, decayDiffusionA = 0.0f, decayDiffusionB = 0.0f;
    PlateLine preDelayLine;
    std::int32_t preDelay = 1;
    float inputLow = 0.0f, inputHigh = 0.0f, inputLowCoefficient = 0.0f, inputHighCoefficient = 0.0f;
    PlateLine inputAllpass[4];
    Half left, right;
    float phase[4] = {0.0f, 0.71f, 0.32f, 0.9f};
    float increment[4] = {};
    std::int32_t taps[14] = {};

private:
    /** Linear read of a modulated allpass at delay d (before its write). */
    [[nodiscard]] static float readModulated(const PlateLine& line, float d) noexcept
    {
        const auto i0 = static_cast<std::int32_t>(d);
        const float f = d - static_cast<float>(i0);
        const float z0 = line.at(i0);
        return z0 + (line.at(i0 + 1) - z0) * f;
    }
    void runHalf(Half& h, float in, float g) noexcept
    {
        float z = readModulated(h.allpassA, h.delayA);
        float v = in + decayDiffusionA * z;
        h.allpassA.write(v);
        float y = z - decayDiffusionA * v;
        h.delay1.write(y);
        y = h.delay1.at(h.delay1.n);
        h.highState += (y - h.highState) * h.highCoefficient;
        h.lowState += (h.highState - h.lowState) * h.lowCoefficient;
        y = (h.highState - h.lowState) * g;
        z = readModulated(h.allpassB, h.delayB);
        v = y - decayDiffusionB * z;
        h.allpassB.write(v);
        y = decayDiffusionB * v + z;
        h.delay2.write(y);
    }
};
} // namespace Olvex::J5M
