// The audio path of the zero-delay-feedback filters, saturation blocks, generators, held notes,
// overlapped FFT, stepped delay and pitch detector allocates nothing once set up; setters called
// between blocks included.

#include "dsp/blocks/OscillatorHooks.h"
#include "dsp/blocks/Random.h"
#include "dsp/blocks/SteppedCrossfadeDelay.h"
#include "dsp/blocks/analysis/Chromagram.h"
#include "dsp/blocks/analysis/HeldNotes.h"
#include "dsp/blocks/analysis/OverlapFFT.h"
#include "dsp/blocks/analysis/PitchDetector.h"
#include "dsp/blocks/filters/SaturationFilterCore.h"
#include "dsp/blocks/filters/SaturationModel.h"
#include "dsp/blocks/filters/TptDiodeLadder.h"
#include "dsp/blocks/filters/TptKorg35.h"
#include "tests/support/AllocationCounter.h"

#include "BlockTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Olvex::J5M;

namespace
{
class Identity : public OverlapFFT
{
    void processFrame(float*, std::int32_t) noexcept override {}
};
} // namespace

TEST(BlocksAudioPath, SteadyStateAllocatesNothing)
{
    randomWarmUp();
    (void)randomUnipolar(); // this thread's seed
    TptStateVariable svf;
    svf.init(48000.0f);
    TptKorg35 korg;
    korg.init(48000.0f);
    TptDiodeLadder ladder;
    ladder.init(48000.0f);
    SaturationModel model;
    model.setSamplePeriod(1.0f / 48000.0f);
    SaturationFilterCore core;
    core.setSampleRate(48000.0f);
    CurrentOrLastTriad chords;
    Identity fft;
    fft.setup(512, 4);
    Chromagram chroma;
    SteppedCrossfadeDelay delay;
    delay.setup(48000.0f, 0.1f);
    PitchDetector pitch;
    pitch.setSize(270, 240);
    SuperAnalogOscillator bank;
    NoiseGenerator noise;
    noise.init();

    const auto in = V3Test::whiteNoise(2048);
    std::vector<float> l(in.size()), r(in.size()), scratch(in.size());
    const float* ins[1] = {in.data()};
    float* outs[2] = {l.data(), r.data()};
    float sink = 0.0f;

    V3Test::AllocationCounter counter;
    for (int block = 0; block < 8; ++block)
    {
        const float f = 500.0f + 100.0f * static_cast<float>(block);
        svf.setParameters(f, 1.5f);
        korg.setParameters(f / 48000.0f, 0.5f);
        ladder.setParameters(f, 1.5f);
        model.setNormalisedCutoff(0.2f);
        model.setResonance(0.5f);
        model.setDriveAmount(0.3f);
        model.saturationType = block % 6;
        model.filterType = block;
        model.setMode();
        model.applySaturationType();
        core.saturationType = block % 6;
        core.filterType = block;
        core.setMode();
        core.applySaturationType();
        for (std::size_t i = 0; i < 256; ++i)
        {
            const float x = in[i];
            svf.process(x);
            korg.process(x);
            ladder.process(x);
            sink += model.processSample(x) + model.processSampleFixed(x) + model.processSampleLean(x) + core.processSample(x);
            sink += delay.process(x, 100.0f + static_cast<float>(block));
            sink += noise.next16() + randomBipolar() + randomGaussian(0.5f);
        }
        fillRandom(scratch.data(), 256);
        chords.noteOn(60 + block);
        chords.noteOff(59 + block);
        fft.process(ins, outs, 256, static_cast<std::int64_t>(block) * 256);
        chroma.accumulate(in.data(), 10, 1000, 10.0);
        bool minor = false;
        sink += static_cast<float>(chroma.detectChord(&minor));
        float confidence = 0.0f;
        sink += pitch.detectPeriod(in.data(), 3, 240, &confidence);
        bank.reset();
    }
    EXPECT_EQ(counter.count(), 0u);
    volatile float keep = sink; // the work stays observable
    (void)keep;
}
