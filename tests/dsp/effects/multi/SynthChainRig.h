#pragma once

// Signals and helpers shared by the tests of the two synth chains.

#include "tests/dsp/effects/modulation/ModulationRig.h"

#include "dsp/core/xvDSP.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace V3Test::Effects
{
/** Saw chords with gaps: a three-note chord (saws at root, fifth and octave) for 0.4 s, then
    0.1 s of silence, the root moving through four notes; each saw peaks at level. */
inline void fillSawChords(Stereo& s, float fs, float level = 0.2f)
{
    const float roots[4] = {110.0f, 146.83f, 130.81f, 98.0f};
    const auto period = static_cast<std::size_t>(0.5f * fs);
    double phase[3] = {0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        const std::size_t within = i % period;
        const float root = roots[(i / period) % 4];
        const float ratios[3] = {1.0f, 1.5f, 2.0f};
        float x = 0.0f;
        for (int k = 0; k < 3; ++k)
        {
            phase[k] += root * ratios[k] / fs;
            phase[k] -= std::floor(phase[k]);
            x += static_cast<float>(2.0 * phase[k] - 1.0) * level;
        }
        const bool on = within < period * 4 / 5;
        s.left[i] = on ? x : 0.0f;
        s.right[i] = on ? 0.9f * x : 0.0f;
    }
}

/** RMS of both channels over [from, to). */
inline double rmsOf(const Stereo& s, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(s.left[i]) * s.left[i] + static_cast<double>(s.right[i]) * s.right[i];
    return std::sqrt(sum / (2.0 * static_cast<double>(to - from)));
}

/** Records every parameter notice (index and value) of the node it is installed on. */
struct NoticeRecorder : Olvex::J5M::xvObserver
{
    explicit NoticeRecorder(std::vector<std::pair<int, float>>& log) : notices(log) {}
    void notify(Olvex::J5M::xvDSP*, std::int32_t kind, std::int32_t index, const void*, std::int32_t, float value) override
    {
        if (kind == parameterSet)
            notices.emplace_back(index, value);
    }
    std::vector<std::pair<int, float>>& notices;
};

/** One float answered by getData, or -1000 when the key answers null. */
inline float dataOf(Olvex::J5M::xvDSP& fx, std::int32_t key)
{
    std::int64_t size = 0;
    const auto* v = static_cast<const float*>(fx.getData(key, &size));
    return v && size == 4 ? *v : -1000.0f;
}
} // namespace V3Test::Effects
