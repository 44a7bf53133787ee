// Cost of the DSP building blocks per sample (stereo frames count as one sample): the smoothed
// stereo filter section, the two-channel biquad, the equaliser band with and without a running
// crossfade, the DJ filter's both-filters routine, the double-precision half-band pair and the
// lattice filter at order 16. "per_sample" reads as time per sample.

#include "dsp/blocks/filters/Biquad.h"
#include "dsp/blocks/filters/DjFilterBank.h"
#include "dsp/blocks/filters/EQFilter.h"
#include "dsp/blocks/filters/HalfBandPair.h"
#include "dsp/blocks/filters/LatticeFilter.h"
#include "dsp/blocks/filters/TwoChannelBiquad.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace DspBlocksBench
{

using namespace Olvex::J5M;

namespace
{
constexpr int blockSize = 512;

void perSample(benchmark::State& state)
{
    state.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(blockSize), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::vector<float> signal(std::uint32_t seed = 1)
{
    std::vector<float> v(blockSize);
    for (float& x : v)
    {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return v;
}

void BM_BiquadStereoSmoothed(benchmark::State& state)
{
    Biquad b;
    b.setPeak(true, 1000.0f, 2.0f, 1.0f, 1.0f, 48000.0f);
    const auto inL = signal(1), inR = signal(2);
    std::vector<float> l(blockSize), r(blockSize);
    bool toggle = false;
    for (auto _ : state)
    {
        // A new target every block keeps the glide busy.
        b.setPeak(false, toggle ? 800.0f : 1200.0f, 2.0f, 1.0f, 1.0f, 48000.0f);
        toggle = !toggle;
        for (int i = 0; i < blockSize; ++i)
            b.processStereoSmoothed(&l[i], &r[i], inL[i], inR[i]);
        benchmark::DoNotOptimize(l.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_BiquadStereoSmoothed);

void BM_TwoChannelBiquad(benchmark::State& state)
{
    TwoChannelBiquad f;
    DjFilterBank::design(f, false, 1000.0f, 0.7f, 48000.0f);
    const auto inL = signal(1), inR = signal(2);
    std::vector<float> l(blockSize), r(blockSize);
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            l[i] = f.process(0, inL[i]);
            r[i] = f.process(1, inR[i]);
        }
        benchmark::DoNotOptimize(l.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_TwoChannelBiquad);

/** Arg 0: a settled band; arg 1: a new setting every block, so a crossfade always runs. */
void BM_EQFilterStereo(benchmark::State& state)
{
    const bool fading = state.range(0) != 0;
    EQFilter band;
    band.setSampleRate(48000.0f);
    band.setup(EQFilter::bell, true, 0.1f, 1.0f, 6.0f);
    const auto inL = signal(1), inR = signal(2);
    auto l = inL, r = inR;
    float* ch[2] = {l.data(), r.data()};
    band.process(ch, 2, blockSize);
    while (band.isCrossfading())
        band.process(ch, 2, blockSize);
    bool toggle = false;
    for (auto _ : state)
    {
        if (fading)
        {
            band.setup(EQFilter::bell, true, 0.1f, 1.0f, toggle ? 6.0f : -6.0f);
            toggle = !toggle;
        }
        std::copy(inL.begin(), inL.end(), l.begin()); // the band filters in place: fresh input every block
        std::copy(inR.begin(), inR.end(), r.begin());
        band.process(ch, 2, blockSize);
        benchmark::DoNotOptimize(l.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_EQFilterStereo)->Arg(0)->Arg(1)->ArgName("crossfade");

void BM_DjFilterBothFilters(benchmark::State& state)
{
    DjFilterBank bank;
    bank.init();
    bank.setSampleRate(48000.0f);
    const auto inL = signal(1), inR = signal(2);
    std::vector<float> l(blockSize), r(blockSize);
    const float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {l.data(), r.data()};
    bool toggle = false;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Crossing sides restarts the low/high mix, so the block runs both filters.
        bank.setPosition(toggle ? 0.3f : 0.7f);
        toggle = !toggle;
        state.ResumeTiming();
        bank.process(in, out, blockSize);
        benchmark::DoNotOptimize(l.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_DjFilterBothFilters);

void BM_HalfBandPair(benchmark::State& state)
{
    HalfBandPair h;
    h.init();
    h.setFrequency(0.3f);
    std::vector<double> in(blockSize), x(blockSize);
    const auto s = signal(3);
    for (int i = 0; i < blockSize; ++i)
        in[i] = s[i];
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
            x[i] = h.process(in[i]);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_HalfBandPair);

/** Arg 0: synthesis (all-pole); arg 1: analysis (whitening). Order 16, one channel. */
void BM_LatticeOrder16(benchmark::State& state)
{
    const bool analysis = state.range(0) != 0;
    const auto in = signal(4);
    auto x = in;
    float k[16];
    LatticeFilter::computeReflectionCoefficients(k, 16, in.data(), blockSize);
    const float gain = 1.0f;
    LatticeFilter f;
    f.configure(k, 16, &gain, 1);
    for (auto _ : state)
    {
        std::copy(in.begin(), in.end(), x.begin()); // in place: fresh input every block
        if (analysis)
            f.analyse(x.data(), blockSize, 1);
        else
            f.synthesize(x.data(), blockSize, 1);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_LatticeOrder16)->Arg(0)->Arg(1)->ArgName("analyse");
} // namespace
} // namespace DspBlocksBench
