// Wavetable scanning: "Index" driven by a modulator of the layer (pressure, LFO, envelope,
// macro), played through the instrument's audio road at host blocks of 1 to 512 frames. The
// frame follows the modulator, and moving from frame to frame makes no step in the sound.

#include "WavetableLayerRig.h"
#include "WavetableOscTestSupport.h"
#include "engine/modulators/ModulatorModulesI.h"
#include "engine/modulators/ModulatorModulesII.h"
#include "engine/modulators/ZntExtendedEnvelope.h"
#include "engine/modulators/ZntLFO.h"
#include "engine/modulators/ZntMacroControl.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Znt::Osc;

namespace
{
// Named: the folder's tests build in unity files, where anonymous namespaces merge.
namespace scan
{
constexpr int kFrames = 16;
constexpr int kLength = 512;
constexpr double kRate = 44100.0;
constexpr std::uint8_t kKey = 48;

/** Frame f: a fundamental and a third harmonic, the third rising from nothing to 1.5 times the
    fundamental across the frames. Neighbouring frames differ by a tenth of the peak, so a frame
    taken without a cross-fade makes a step far above the waveform's own sample-to-sample change. */
Znt::Osc::WavetableSampleData thirdHarmonicSweep()
{
    return V3Test::makeFrames(
        [](int f, double t) {
            const double third = 1.5 * f / (kFrames - 1);
            return 0.5 * (std::sin(2.0 * V3Test::testPi * t) + third * std::sin(3.0 * 2.0 * V3Test::testPi * t + 0.7)) / (1.0 + third);
        },
        kFrames, kLength);
}

/** The frame heard in the left channel of interleaved stereo over [from, from + n): the level of
    the third harmonic against the first (Hann window), 0.1 per frame. */
double frameHeard(const std::vector<float>& stereo, std::size_t from, std::size_t n)
{
    const double f0 = V3Test::noteHz(kKey);
    auto level = [&](double hz) {
        double re = 0.0, im = 0.0;
        for (std::size_t k = 0; k < n; ++k)
        {
            const double w = 0.5 - 0.5 * std::cos(2.0 * V3Test::testPi * static_cast<double>(k) / static_cast<double>(n));
            const double x = w * stereo[2 * (from + k)];
            const double phase = 2.0 * V3Test::testPi * hz * static_cast<double>(from + k) / kRate;
            re += x * std::cos(phase);
            im += x * std::sin(phase);
        }
        return std::hypot(re, im);
    };
    return 10.0 * level(3.0 * f0) / level(f0);
}

/** The largest second difference of the left channel over [from, to): a step or a kink in the
    sound shows there, far above what a smooth waveform of a low note has. */
double largestBend(const std::vector<float>& stereo, std::size_t from, std::size_t to)
{
    double m = 0.0;
    for (std::size_t i = std::max<std::size_t>(from, 2); i < to && 2 * i < stereo.size(); ++i)
        m = std::max(m, std::fabs(static_cast<double>(stereo[2 * i]) - 2.0 * stereo[2 * (i - 1)] + stereo[2 * (i - 2)]));
    return m;
}

/** A layer with the wavetable oscillator, "Index" 1 scaled by a link from one modulator of the
    layer (so "Index" is the modulator's output), every table built. */
struct ScanRig : V3Test::OscillatorLayerRig
{
    /** setUp adds the modulator to the layer (null: none) and returns it. */
    explicit ScanRig(const std::function<Znt::ZntModulator*(Znt::ZntLayer&)>& setUp)
        : OscillatorLayerRig("@WTOSC", [](Znt::ZntOsc& module) {
              auto& wavetable = static_cast<WavetableOsc&>(module);
              V3Test::useSmallTables(wavetable);
              wavetable.swapWavetables(
                  WavetableLoader::buildWavetableFrames(thirdHarmonicSweep(), wavetable.getSamplePlayerSettings().getCutSettings()));
              wavetable.setParameterValue(WavetableOsc::kIndex, 1.0f);
          }),
          modulator(setUp(*layer))
    {
        if (modulator != nullptr)
            modulator->addModulationLink(osc, WavetableOsc::kIndex, 0);
    }

    /** The one wavetable voice sounding, or null. */
    [[nodiscard]] WavetableOsc::Voice* voice()
    {
        auto manager = osc->readVoiceManager();
        return manager && manager->getNumActiveVoices() == 1 ? static_cast<WavetableOsc::Voice*>(manager->getVoice(0)) : nullptr;
    }

    Znt::ZntModulator* modulator;
};

/** One way of scanning: the modulator, what drives it during the render (at 100 ms steps), and
    the frames "Index" starts and ends on. */
struct Scan
{
    const char* name;
    std::function<Znt::ZntModulator*(Znt::ZntLayer&)> setUp;
    std::function<void(ScanRig&, int step, int steps)> drive;
    int firstFrame;
    int lastFrame;
};

std::vector<Scan> scans()
{
    using Znt::ZntExtendedEnvelope;
    using Znt::ZntLFO;
    return {
        {"poly pressure 4 to 124", [](Znt::ZntLayer& l) { return l.addModulator("nPAft", "pressure"); },
         [](ScanRig& r, int step, int steps) { r.midi(0xA0, kKey, static_cast<std::uint8_t>(4 + 120 * step / (steps - 1))); }, 0,
         15},
        {"LFO ramp up", [](Znt::ZntLayer& l) {
             auto* lfo = l.addModulator("lLFO", "lfo");
             lfo->setParameterValue(ZntLFO::kShape, 0.25f); // ramp up
             lfo->setParameterValue(ZntLFO::kSpeed, 0.3f);  // 0.1 + 19.9 x 0.3^4: 0.26 Hz, a rise over 3.9 s
             return lfo;
         },
         [](ScanRig&, int, int) {}, 0, 13},
        {"envelope attack", [](Znt::ZntLayer& l) {
             auto* env = l.addModulator("@ADSRxt", "env");
             env->setParameterValue(ZntExtendedEnvelope::kDelay, 0.0f);
             env->setParameterValue(ZntExtendedEnvelope::kAttack, env->normalizeParameterValue(ZntExtendedEnvelope::kAttack, 2500.0f));
             env->setParameterValue(ZntExtendedEnvelope::kAttackCurve, 0.0f);
             env->setParameterValue(ZntExtendedEnvelope::kDecay1Level, 1.0f);
             env->setParameterValue(ZntExtendedEnvelope::kSustain, 1.0f);
             return env;
         },
         [](ScanRig&, int, int) {}, 0, 15},
        {"macro moved by the host", [](Znt::ZntLayer& l) { return l.addModulator("lMAC", "macro"); },
         [](ScanRig& r, int step, int steps) {
             r.modulator->setParameterValue(Znt::ZntMacroControl::kFirstControl, static_cast<float>(step) / static_cast<float>(steps - 1));
         },
         0, 15},
    };
}
} // namespace scan
} // namespace

// Each modulator scans the table at every block size, held spans rendering the samples full
// spans render: the timbre at the start and at the end is that of the frames the modulator's
// output names, the voice ends on that frame, and no frame change steps or kinks the sound beyond
// what the roughest frame does alone.
TEST(WavetableScan, ModulatorsMoveTheFrameWithoutClicks)
{
    V3Test::SingletonReset singletons;
    V3Test::RecordingAlerts alerts;
    V3Test::WavetablePack pack;
    pack.install();
    Znt::registerModulatorModulesI();
    Znt::registerModulatorModulesII();

    // The smoothness of the frames played alone, and that the measure hears each one.
    double steadyBend = 0.0;
    for (int f = 0; f < scan::kFrames; ++f)
    {
        scan::ScanRig rig([](Znt::ZntLayer&) { return nullptr; });
        rig.osc->setParameterValue(WavetableOsc::kIndex, static_cast<float>(f) / (scan::kFrames - 1));
        rig.midi(0x90, scan::kKey, 100);
        std::vector<float> out;
        rig.render(16384, 512, out);
        ASSERT_NEAR(scan::frameHeard(out, 8192, 8192), f, 0.05) << "frame " << f;
        steadyBend = std::max(steadyBend, scan::largestBend(out, 8192, 16384));
    }

    constexpr int kSteps = 33;
    constexpr int kStepFrames = 4410;
    for (const scan::Scan& s : scan::scans())
        for (const int block : {1, 16, 512})
        {
            SCOPED_TRACE(testing::Message() << s.name << ", blocks of " << block);
            // Held spans (the default) and every span rendered in full.
            std::vector<float> outputs[2];
            for (const bool held : {true, false})
            {
                Znt::ILayerHost::setHeldRendersAllowed(held);
                scan::ScanRig rig(s.setUp);
                ASSERT_NE(rig.modulator, nullptr);
                rig.midi(0x90, scan::kKey, 100);
                std::vector<float>& out = outputs[held ? 0 : 1];
                for (int step = 0; step < kSteps; ++step)
                {
                    s.drive(rig, step, kSteps);
                    rig.render(kStepFrames, block, out);
                }
                ASSERT_NE(rig.voice(), nullptr);
                EXPECT_EQ(rig.voice()->getCurrentFrame(), s.lastFrame) << (held ? "held" : "in full");
            }
            Znt::ILayerHost::setHeldRendersAllowed(true);
            const std::vector<float>& out = outputs[0];
            EXPECT_TRUE(out == outputs[1]) << "held spans render other samples than full ones";
            const std::size_t frames = out.size() / 2;
            EXPECT_NEAR(scan::frameHeard(out, 1024, 2048), s.firstFrame, 0.6) << "the first frame";
            EXPECT_NEAR(scan::frameHeard(out, frames - 2048, 2048), s.lastFrame, 0.1) << "the last frame";
            // From after the note's onset on.
            EXPECT_LT(scan::largestBend(out, 2048, frames), 1.5 * steadyBend) << "a frame change clicks";
        }
}
