// The contract of every registered library effect at the sample rates and block sizes hosts use:
// at its defaults, with every row at 0 and with every row at 1 the output stays finite and within
// the bound below; and every class that processes its input changes it under the setting listed
// for it. The full grid of rates and block sizes is a soak; CI runs one table of pairs that
// gives every rate and every block size a turn.

#include "support/EffectFixture.h"

#include "dsp/blocks/Random.h"
#include "dsp/blocks/content/ContentCache.h"
#include "dsp/blocks/content/ReaderPathHandler.h"
#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
constexpr float allRates[] = {8000.0f, 11025.0f, 16000.0f, 22050.0f, 32000.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f};
constexpr int allBlocks[] = {1, 64, 4096, 8192};

/** Every rate once, with the block sizes taking turns: the CI form of the grid. */
constexpr std::pair<float, int> ciPairs[] = {{8000.0f, 8192}, {11025.0f, 1},   {16000.0f, 4096}, {22050.0f, 64},
                                             {32000.0f, 8192}, {44100.0f, 4096}, {48000.0f, 1},    {88200.0f, 64},
                                             {96000.0f, 8192}, {176400.0f, 1},   {192000.0f, 4096}};

/** The bounds on the output, the probe's peak being 0.5. At the defaults and with every row at 0
    no sample may pass 32 (+36 dB; the talk box and the vocoder add carriers of their own). With
    every row at 1 (every gain, drive, boost and resonance at its top, and at the lowest rates
    bands stacked at the design limit) the bound is 2^15 (+96 dB): the largest there is
    AmpSimulator's cabinet at 8 kHz, about 600. A runaway passes either within the probe. */
constexpr float saneBound = 32.0f;
constexpr float extremeBound = 32768.0f;

/** Noise and a 440 Hz tone, each 0.25 in peak; the channels differ. */
void fillProbe(Stereo& s, float rate)
{
    std::uint32_t state = 777;
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        state = state * 1664525u + 1013904223u;
        const float noise = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        const float tone = 0.25f * static_cast<float>(std::sin(6.283185307179586 * 440.0 * static_cast<double>(i) / rate));
        s.left[i] = 0.5f * noise + tone;
        s.right[i] = -0.5f * noise + tone;
    }
}

/** The largest magnitude, or infinity when a sample is not finite. */
float peakOf(const Stereo& s)
{
    float p = 0.0f;
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i]))
            return std::numeric_limits<float>::infinity();
        p = std::max({p, std::fabs(s.left[i]), std::fabs(s.right[i])});
    }
    return p;
}

/** The owner the effects get: the repository's content (ConvolutionLeslie's impulses). */
struct ContentOwner : xvDSP_Parent
{
    ContentOwner()
    {
        cache.setPathHandler(std::make_unique<ReaderPathHandler>([](const std::string& path, std::vector<std::uint8_t>& bytes) {
            const std::string file = V3Test::readFile(V3Test::sourceDir() + "/content/" + path);
            bytes.assign(file.begin(), file.end());
            return !bytes.empty();
        }));
    }
    const void* getData(std::int32_t key, std::int64_t* outSize) override
    {
        const bool offered = key == ContentCache::parentKey;
        if (outSize)
            *outSize = offered ? 8 : 0;
        return offered ? &cache : nullptr;
    }
    ContentCache cache;
};

ContentOwner& owner()
{
    static ContentOwner shared;
    return shared;
}

/** The peaks of the class at the rate and block size over frames of the probe, at its defaults,
    every row at 0 and every row at 1: one effect, cleared between the three by setStreamInfo (an
    allocation per run would cost most of the time under the sanitizers). */
void checkClass(const char* className, float rate, int block, std::size_t frames)
{
    seedRandomForThisThread(5);
    EffectRig rig(className, rate, block, &owner());
    ASSERT_TRUE(rig.valid()) << className;
    const std::int64_t count = rig.fx().getCount(1);
    std::vector<float> defaults(static_cast<std::size_t>(count), 0.0f);
    for (std::int64_t i = 0; i < count; ++i)
        defaults[static_cast<std::size_t>(i)] = rig.fx().getParameter(i);
    Stereo in(frames), out(frames);
    fillProbe(in, rate);
    const char* const names[] = {"defaults", "every row at 0", "every row at 1"};
    for (int setting = 0; setting < 3; ++setting)
    {
        for (std::int64_t i = 0; i < count; ++i)
            rig.fx().setParameter(i, setting == 0 ? defaults[static_cast<std::size_t>(i)] : setting == 1 ? 0.0f : 1.0f);
        rig.fx().setStreamInfo(&rig.info);
        rig.render(in, out, block);
        const float peak = peakOf(out);
        EXPECT_LE(peak, setting == 2 ? extremeBound : saneBound)
            << className << " at " << rate << " Hz in blocks of " << block << ", " << names[setting] << (std::isfinite(peak) ? "" : ": not finite");
    }
}

void checkPair(float rate, int block, std::size_t frames)
{
    for (const FixtureRow& row : fixtureRows)
        checkClass(row.className, rate, block, frames);
}

/** What makes a class change its input, for those its defaults leave alone. */
struct Change
{
    std::vector<std::pair<const char*, float>> rows;
    float inputGain = 1.0f;
    double seconds = 0.5;
};

const std::map<std::string, Change> changes = {
    {"AudioRecorder", {{{"Bars", 0.0f}, {"Mode", 1.0f}}, 1.0f, 2.5}}, // plays the last bar from the next bar line
    {"ChannelRouter", {{{"OutL", 0.3333f}}}},                          // the right input to the left output
    {"DJDelay", {{{"On", 1.0f}, {"Depth", 1.0f}}}},
    {"DJPlatter", {{{"On", 1.0f}}}},
    {"DJReverb", {{{"On", 1.0f}, {"Depth", 1.0f}}}},
    {"DigitalDistortion", {{{"DigitalDepth", 1.0f}}}},
    {"DoubleVibrato", {{{"VibDepth", 1.0f}, {"VibMix", 1.0f}}}},
    {"Enhancer", {{{"Harmonics", 1.0f}}}},
    {"Expander", {{{"Threshold", 1.0f}}}},
    {"Gain", {{{"Vol", 1.0f}}}},
    {"Gate", {{{"Thresh", 1.0f}}}},
    {"GlowvaneDelay", {{{"Mix", 0.5f}}}},
    {"HarmonicEQ", {{{"Mode", 1.0f}, {"Gain", 1.0f}}}},
    {"JunoChorus", {{{"Mode1Param", 1.0f}}}},
    {"Metronome", {{{"On", 1.0f}, {"OutputBus", 1.0f}}, 1.0f, 1.5}}, // clicks on the beats
    {"NoiseGate", {{{"Thresh", 1.0f}}}},
    {"ParametricEQ", {{{"LowMidGain", 1.0f}}}},
    {"ProfiledDistortion", {{{"DistMasterDrive", 1.0f}}}},
    {"ProDelay", {{}, 1.0f, 1.5}}, // the first echo after 775 ms
    {"Pumper", {{}, 1.0f, 1.5}},   // ducks from the first grid point on
    {"SafetyLimiter", {{}, 8.0f}}, // the probe at 4, past the limit
    {"SavorineMKII", {{{"DistOn", 1.0f}, {"DistMasterDrive", 1.0f}}}},
    {"StereoPanTrim", {{{"LevelL", 0.0f}}}},
    {"StereoWidth", {{{"Width", 1.0f}}}},
    {"SurroundDownmix", {{{"WidthLR", 0.0f}}}},
    {"SurroundPan", {{{"Rotate", 0.75f}}}},
    {"SurroundParametricEQ", {{{"LowMidGain", 1.0f}}}},
    {"ThreeBandEQ", {{{"LowGain", 1.0f}}}},
    {"Transient", {{{"Attack", 1.0f}}}},
    {"TuningReference", {{{"On", 1.0f}}}},
    {"VinylNoise", {{{"NoiseDepth", 1.0f}}}},
    {"VolumeMods", {{{"VolDepth", 1.0f}}}},
    {"Zestor", {{{"ZestorLow", 1.0f}}}},
};

/** Analysers and taps: they leave their input as it is by design. */
const std::map<std::string, std::string> leaveTheirInput = {
    {"Oscilloscope", "an analyser"},
    {"ChordDisplay", "an analyser"},
    {"AudioInput", "adds the host's live input, which only a patch's stream manager offers"},
};
} // namespace

TEST(EffectRates, EveryClassStaysFiniteAndBoundedAtEveryRate)
{
    for (const auto& [rate, block] : ciPairs)
        checkPair(rate, block, static_cast<std::size_t>(block) + 512);
}

TEST(EffectRates, SoakEveryClassAtEveryRateAndBlockSize)
{
    for (float rate : allRates)
        for (int block : allBlocks)
            checkPair(rate, block, 3 * 8192);
}

namespace
{
/** A full-scale input, as a layer's source gives an inserted effect: a sine sweeping from 40 Hz
    to 0.45 of the rate over 0.1 s, then 0.1 s of a 110 Hz square, over and over. */
void fillFullScale(Stereo& s, float rate)
{
    const auto half = static_cast<std::size_t>(0.1 * rate);
    double phase = 0.0;
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        const std::size_t k = i % (2 * half);
        float x = 0.0f;
        if (k < half)
        {
            phase += 40.0 * std::pow(0.45 * rate / 40.0, static_cast<double>(k) / static_cast<double>(half)) / rate;
            x = static_cast<float>(std::sin(6.283185307179586 * (phase - std::floor(phase))));
        }
        else
            x = std::fmod(static_cast<double>(k) * 110.0 / rate, 1.0) < 0.5 ? 1.0f : -1.0f;
        s.left[i] = s.right[i] = x;
    }
}

/** A class at a rate with every row at one end, given a full-scale input for a second. */
struct FullScaleCase
{
    const char* className;
    float rate;
    float setting; ///< every row's normalised value
};

/** Settings where a feedback loop or a design corner ran away within a second at low host rates
    while the short probe above stayed in bounds. */
const FullScaleCase fullScaleCases[] = {
    {"NoiseGate", 22050.0f, 1.0f},
    {"NoiseGate", 32000.0f, 1.0f},
    {"VintageFlanger", 22050.0f, 1.0f},
    {"VintageFlanger", 32000.0f, 1.0f},
    {"DattorroReverbSimplified", 22050.0f, 1.0f},
    {"TubeDrive", 32000.0f, 0.0f},
};
} // namespace

TEST(EffectRates, ExtremeSettingsHoldAFullScaleInputAtLowRates)
{
    for (const FullScaleCase& c : fullScaleCases)
    {
        seedRandomForThisThread(5);
        EffectRig rig(c.className, c.rate, 512, &owner());
        ASSERT_TRUE(rig.valid()) << c.className;
        // Rows are set on the running effect, as a host sets them after loading.
        for (std::int64_t i = 0; i < rig.fx().getCount(1); ++i)
            rig.fx().setParameter(i, c.setting);
        Stereo in(static_cast<std::size_t>(c.rate)), out(static_cast<std::size_t>(c.rate));
        fillFullScale(in, c.rate);
        rig.render(in, out, 512);
        const float peak = peakOf(out);
        // The input is twice the probe's peak.
        EXPECT_LE(peak, 2.0f * extremeBound) << c.className << " at " << c.rate << " Hz, every row at " << c.setting
                                             << (std::isfinite(peak) ? "" : ": not finite");
    }
}

TEST(EffectRates, EveryProcessingClassChangesItsInput)
{
    // The output, rendered in place (the classes that add to their buffers add to the input),
    // differs from the input by at least -40 dB of its level, at 48 kHz and at 16 kHz.
    for (float rate : {48000.0f, 16000.0f})
        for (const FixtureRow& row : fixtureRows)
        {
            if (leaveTheirInput.count(row.className))
                continue;
            SCOPED_TRACE(std::string(row.className) + " at " + std::to_string(static_cast<int>(rate)) + " Hz");
            const auto found = changes.find(row.className);
            const Change change = found != changes.end() ? found->second : Change{};
            seedRandomForThisThread(5);
            EffectRig rig(row.className, rate, 512, &owner());
            for (const auto& [id, value] : change.rows)
            {
                const int index = rig.fx().findParameter(id, 0);
                ASSERT_GE(index, 0) << "no row " << id;
                rig.fx().setParameter(index, value);
            }
            Stereo in(static_cast<std::size_t>(change.seconds * rate));
            fillProbe(in, rate);
            for (std::size_t i = 0; i < in.left.size(); ++i)
            {
                in.left[i] *= change.inputGain;
                in.right[i] *= change.inputGain;
            }
            Stereo out = in;
            rig.render(out, out, 512);
            double difference = 0.0, level = 0.0;
            for (std::size_t i = 0; i < in.left.size(); ++i)
            {
                difference += std::pow(out.left[i] - in.left[i], 2.0) + std::pow(out.right[i] - in.right[i], 2.0);
                level += std::pow(in.left[i], 2.0) + std::pow(in.right[i], 2.0);
            }
            EXPECT_GT(std::sqrt(difference / level), 0.01) << "the output is the input";
        }
}
