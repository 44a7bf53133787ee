// Out-of-range arguments drive every block for a second of white noise: the output must stay
// finite. Then a steady-state run of each audio path allocates nothing.

#include "dsp/blocks/filters/Biquad.h"
#include "dsp/blocks/filters/DjFilterBank.h"
#include "dsp/blocks/filters/EQFilter.h"
#include "dsp/blocks/filters/HalfBandPair.h"
#include "dsp/blocks/filters/LatticeFilter.h"
#include "dsp/blocks/ValueRamp.h"
#include "tests/dsp/blocks/BlockTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace Olvex::J5M;

namespace
{
constexpr float fs = 44100.0f;
constexpr float infinity = std::numeric_limits<float>::infinity();
const float notANumber = std::numeric_limits<float>::quiet_NaN();

const std::vector<float>& noiseSecond()
{
    static const std::vector<float> noise = V3Test::whiteNoise(44100);
    return noise;
}

/** A Biquad design with bad arguments, then a second of noise through every processing form that fits it. */
struct BiquadCase
{
    const char* what;
    std::function<void(Biquad&)> design;
    int order = 2; ///< 2 second-order, 1 first-order, 0 one-pole: the processing forms that fit the design
};
} // namespace

TEST(BadArguments, BiquadStaysFinite)
{
    const BiquadCase cases[] = {
        {"low-pass at Nyquist", [](Biquad& b) { b.setLowpass(true, 22050.0f, 0.7f, 1.0f, fs); }},
        {"low-pass above Nyquist", [](Biquad& b) { b.setLowpass(true, 40000.0f, 0.7f, 1.0f, fs); }},
        {"high-pass at 0 Hz", [](Biquad& b) { b.setHighpass(true, 0.0f, 0.7f, 1.0f, fs); }},
        {"band-pass with Q 0", [](Biquad& b) { b.setBandpass(true, 1000.0f, 0.0f, 1.0f, fs); }},
        {"peak with negative Q", [](Biquad& b) { b.setPeak(true, 1000.0f, 2.0f, -1.0f, 1.0f, fs); }},
        {"peak with A 0", [](Biquad& b) { b.setPeak(true, 1000.0f, 0.0f, 1.0f, 1.0f, fs); }},
        {"peak with A infinite", [](Biquad& b) { b.setPeak(true, 1000.0f, infinity, 1.0f, 1.0f, fs); }},
        {"treble shelf at -200 dB", [](Biquad& b) { b.setTrebleShelf(true, 30000.0f, std::pow(10.0f, -5.0f), 0.0f, 1.0f, fs); }},
        {"bass shelf with negative A", [](Biquad& b) { b.setBassShelf(true, -100.0f, -3.0f, 0.7f, 1.0f, fs); }},
        {"low-pass at fs 0", [](Biquad& b) { b.setLowpass(true, 1000.0f, 0.7f, 1.0f, 0.0f); }},
        {"peak with NaN frequency", [](Biquad& b) { b.setPeak(true, notANumber, 2.0f, 1.0f, 1.0f, fs); }},
        {"first-order low-pass above Nyquist", [](Biquad& b) { b.setFirstOrderLowpass(true, 33075.0f, fs); }, 1},
        {"first-order high-pass at negative fs", [](Biquad& b) { b.setFirstOrderHighpass(true, 1000.0f, -fs); }, 1},
        {"one-pole at fs", [](Biquad& b) { b.setOnePoleLowpass(true, fs, fs); }, 0},
        {"one-pole negative frequency", [](Biquad& b) { b.setOnePoleHighpass(true, -500.0f, fs); }, 0},
        {"glide at a 5 Hz rate", [](Biquad& b) {
             b.setLowpass(true, 1000.0f, 0.7f, 1.0f, fs);
             b.setLowpass(false, 1.0f, 0.7f, 1.0f, 5.0f);
         }},
        {"blend beyond 1", [](Biquad& b) {
             b.setFirstOrderLowpass(true, 1000.0f, fs);
             b.blendTowardFlat(3.0f);
             b.reset();
         },
         1},
    };
    for (const auto& c : cases)
    {
        Biquad b;
        c.design(b);
        std::vector<float> out;
        out.reserve(6 * 44100);
        Biquad s = b, x = b;
        x.crossfadeStepSize = 0.01f;
        for (float v : noiseSecond())
        {
            float l = 0, r = 0;
            if (c.order == 2)
            {
                b.processStereoSmoothed(&l, &r, v, -v);
                out.push_back(s.processSample(v));
                out.push_back(x.processCrossfaded(v));
            }
            else if (c.order == 1)
            {
                b.processFirstOrderStereoSmoothed(&l, &r, v, -v);
                out.push_back(s.processFirstOrder(v));
            }
            else
            {
                b.processOnePoleStereoSmoothed(&l, &r, v, -v);
                out.push_back(s.processOnePole(v));
            }
            out.push_back(l);
            out.push_back(r);
        }
        out.push_back(b.magnitudeAt(0.25f));
        EXPECT_TRUE(V3Test::allFinite(out)) << c.what;
    }
}

TEST(BadArguments, EqualiserBandAndGainStageStayFinite)
{
    const struct
    {
        int type;
        float f, q, gain, rate;
    } cases[] = {
        {EQFilter::bell, 1.0f, 10.0f, -60.0f, 44100.0f}, {EQFilter::lowCut12, 2.0f, 0.0f, 0.0f, 0.0f},
        {EQFilter::highCut12, 0.0f, -1.0f, 0.0f, -44100.0f}, {EQFilter::lowShelf, 0.999f, 5.0f, 1000.0f, 44100.0f},
        {EQFilter::highShelf, 0.0001f, 0.0004f, -1000.0f, 1e9f}, {EQFilter::bell, notANumber, notANumber, notANumber, notANumber},
        {EQFilter::lowCut6, infinity, infinity, infinity, infinity}, {-5, 0.5f, 1.0f, 6.0f, 44100.0f},
    };
    for (const auto& c : cases)
    {
        EQFilter band;
        band.setSampleRate(c.rate);
        band.setup(c.type, true, c.f, c.q, c.gain);
        EQGainStage stage;
        stage.setSampleRate(c.rate);
        stage.setGain(c.gain);
        std::vector<float> l = noiseSecond(), r = l;
        float* ch[2] = {l.data(), r.data()};
        for (std::size_t start = 0; start < l.size(); start += 441)
        {
            float* blk[2] = {ch[0] + start, ch[1] + start};
            band.process(blk, 2, 441);
            stage.process(blk, 2, 441);
        }
        float mags[3];
        const float freqs[3] = {0.0f, 0.5f, 1.0f};
        band.getMagnitudes(freqs, mags, 2);
        EXPECT_TRUE(V3Test::allFinite(l)) << c.type << " f " << c.f;
        EXPECT_TRUE(std::isfinite(mags[0]) && std::isfinite(mags[1]) && std::isfinite(mags[2])) << c.type;
    }
}

TEST(BadArguments, DjFilterBankStaysFinite)
{
    const struct
    {
        float rate, position, resonance;
    } cases[] = {
        {44100.0f, -1.0f, 1.0f}, {44100.0f, 2.0f, 5.0f},   {44100.0f, notANumber, notANumber}, {0.0f, 0.2f, 0.5f},
        {-48000.0f, 0.8f, 1.0f}, {8000.0f, 0.05f, 1.0f},  {8000.0f, 0.98f, 1.0f}, {1e9f, 0.3f, -1.0f},
        {22050.0f, 0.01f, 1.0f}, {infinity, 0.7f, 0.5f},
    };
    for (const auto& c : cases)
    {
        DjFilterBank bank;
        bank.init();
        bank.setSampleRate(c.rate);
        bank.setResonance(c.resonance);
        bank.setPosition(c.position);
        std::vector<float> l = noiseSecond(), r = l;
        const float* in[2] = {l.data(), r.data()};
        float* out[2] = {l.data(), r.data()};
        bank.process(in, out, static_cast<std::int64_t>(l.size()));
        EXPECT_TRUE(V3Test::allFinite(l) && V3Test::allFinite(r)) << "rate " << c.rate << " position " << c.position;
    }
}

TEST(BadArguments, HalfBandLatticeAndRampStayFinite)
{
    for (float x : {-1.0f, 0.0f, 1.0f, 2.0f, notANumber, infinity})
    {
        HalfBandPair h;
        h.init();
        h.setFrequency(x);
        std::vector<float> out;
        for (float v : noiseSecond())
            out.push_back(static_cast<float>(h.process(v)));
        EXPECT_TRUE(V3Test::allFinite(out)) << "half-band at " << x;
    }

    const float one = 1.0f;
    const float unstable[3] = {1.5f, -1.0f, 1.0f};
    const struct
    {
        const char* what;
        const float* k;
        std::int64_t order, channels, stride;
        const float* gain;
    } cases[] = {
        {"reflection coefficients at and beyond 1", unstable, 3, 1, 1, &one},
        {"no coefficients", nullptr, 4, 1, 1, &one},
        {"no gain", unstable, 3, 1, 1, nullptr},
        {"negative order and zero channels", unstable, -4, 0, 0, &one},
        {"huge order and channel count", unstable, 1 << 30, 1 << 30, 1, &one},
    };
    for (const auto& c : cases)
    {
        LatticeFilter f;
        f.configure(c.k && c.order > 3 ? nullptr : c.k, c.order, c.gain, c.channels);
        std::vector<float> x = noiseSecond();
        f.synthesize(x.data(), static_cast<std::int64_t>(x.size()), c.stride);
        f.analyse(x.data(), static_cast<std::int64_t>(x.size()), c.stride);
        EXPECT_TRUE(V3Test::allFinite(x)) << c.what;
        EXPECT_LE(f.getOrder(), LatticeFilter::maxOrder) << c.what;
    }

    ValueRamp r;
    r.init(0.0f);
    r.setTimeMs(-5.0f);
    r.setTarget(notANumber);
    r.setTarget(1.0f);
    for (int i = 0; i < 100; ++i)
        r.tick();
    EXPECT_EQ(r.value(), 1.0f);
}

// Steady state: designs and setters between blocks, processing inside them, and no allocation.
TEST(AudioPath, SteadyStateAllocatesNothing)
{
    Biquad biquad;
    biquad.setPeak(true, 1000.0f, 2.0f, 1.0f, 1.0f, fs);
    EQFilter band;
    band.setSampleRate(fs);
    EQGainStage stage;
    stage.setSampleRate(fs);
    DjFilterBank dj;
    dj.init();
    HalfBandPair half;
    half.init();
    LatticeFilter lattice;
    float k[16] = {};
    const float gain = 1.0f;
    lattice.configure(k, 16, &gain, 2);
    std::vector<float> l = noiseSecond(), r = l;

    V3Test::AllocationCounter counter;
    for (int block = 0; block < 40; ++block)
    {
        const std::int64_t offset = block * 512;
        float* ch[2] = {l.data() + offset, r.data() + offset};
        const float* in[2] = {ch[0], ch[1]};
        biquad.setPeak(false, 500.0f + 10.0f * block, 2.0f, 1.0f, 1.0f, fs);
        band.setup(EQFilter::bell, true, 0.1f + 0.01f * block, 1.0f, 6.0f);
        stage.setGain(static_cast<float>(block % 7));
        dj.setPosition(static_cast<float>(block % 10) / 10.0f);
        dj.setResonance(0.5f);
        half.setFrequency(0.3f);
        LatticeFilter::computeReflectionCoefficients(k, 16, ch[0], 512);
        lattice.configure(k, 16, &gain, 2);
        for (int i = 0; i < 512; ++i)
        {
            biquad.processStereoSmoothed(&ch[0][i], &ch[1][i], ch[0][i], ch[1][i]);
            ch[0][i] = static_cast<float>(half.process(ch[0][i]));
        }
        band.process(ch, 2, 512);
        stage.process(ch, 2, 512);
        dj.process(in, ch, 512);
        lattice.synthesize(ch[0], 512, 1);
    }
    EXPECT_EQ(counter.count(), 0u);
}
