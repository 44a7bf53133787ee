#include "engine/oscillators/WavetableOscVoice.h"

#include "WavetableOscTestSupport.h"
#include "engine/oscillators/Fft.h"
#include "engine/oscillators/WavetableLoader.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>

using namespace Znt::Osc;
using V3Test::makeFrames;
using V3Test::renderLeft;
using V3Test::wavBytes;
using Voice = WavetableOsc::Voice;

namespace
{
double sine(double t)
{
    return std::sin(2.0 * V3Test::testPi * t);
}

class WavetableOscVoiceTest : public ::testing::Test
{
protected:
    WavetableOscVoiceTest()
    {
        pack.writeMain("sine.wav", wavBytes(makeFrames([](int, double t) { return 0.5 * sine(t); })));
        // Even frames a sine, odd frames the same sine upside down.
        pack.writeMain("flip.wav", wavBytes(makeFrames([](int f, double t) { return (f % 2 == 0 ? 0.5 : -0.5) * sine(t); })));
        // Frame 0 a sine ... frame 15 a saw with partials up to the waveform's Nyquist.
        pack.writeMain("morph.wav", wavBytes(V3Test::makeMorphWavetable(16, 512)));
        pack.install();
        osc = V3Test::makeOsc();
    }

    /** Sets a settings key of the module (integer value). */
    void setting(const char* key, double value)
    {
        picojson::value state;
        osc->getSamplePlayerSettings().getState(state);
        state.get<picojson::object>()[key] = picojson::value(value);
        osc->getSamplePlayerSettings().setState(state);
    }

    Voice* play(std::uint8_t key)
    {
        auto* voice = static_cast<Voice*>(osc->noteOn(key, 100, 0, nullptr));
        EXPECT_NE(voice, nullptr);
        return voice;
    }

    /** "Index" for a frame of the 16-frame tables. */
    static float indexOf(int frame) { return static_cast<float>(frame) / 15.0f; }

    V3Test::SingletonReset singletons;
    V3Test::RecordingAlerts alerts;
    V3Test::WavetablePack pack;
    V3Test::WavetableOscPtr osc;
};
} // namespace

TEST_F(WavetableOscVoiceTest, Key69Plays440HzForEveryKernel)
{
    osc->setWavetable("sine.wav", false);
    for (int interpolation = 0; interpolation < 3; ++interpolation)
        for (int amount = 0; amount < 3; ++amount)
        {
            SCOPED_TRACE(testing::Message() << "interpolation " << interpolation << " oversampling " << (1 << amount));
            setting("interpolation", interpolation);
            setting("oversampleAmount", amount);
            Voice* voice = play(69);
            renderLeft(*voice, 4096); // the pitch glide of a fresh player settles
            const auto out = renderLeft(*voice, 44100);
            EXPECT_NEAR(V3Test::measureFrequency(out, 44100.0, 0), 440.0, 0.05);
            EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.03f);
            osc->killAllVoices(false);
        }
}

TEST_F(WavetableOscVoiceTest, CrossFadeIsLinearPhaseAlignedAndClickFree)
{
    osc->setWavetable("flip.wav", false);
    Voice* reference = play(60);
    Voice* voice = play(60);
    ASSERT_NE(reference, voice);
    const int settle = 2048;
    const auto refHead = renderLeft(*reference, settle);
    const auto head = renderLeft(*voice, settle);
    ASSERT_EQ(head, refHead);

    // Frame 1 is frame 0 upside down: across the fade the voice is the reference times
    // (2g - 1), g running (L-1)/L ... 0, and its last sample is the new frame alone.
    voice->setModulatedValue(WavetableOsc::kIndex, indexOf(1));
    const int length = voice->getCrossfadeLength();
    ASSERT_EQ(length, 441); // "XFade" default: 10 ms
    ASSERT_EQ(voice->getCrossfadeRemaining(), length);
    const auto ref = renderLeft(*reference, length + 1000);
    const auto out = renderLeft(*voice, length + 1000);
    for (int k = 0; k < length; ++k)
    {
        const float g = static_cast<float>(length - 1 - k) / static_cast<float>(length);
        ASSERT_NEAR(out[k], ref[k] * (2.0f * g - 1.0f), 1e-4f) << k;
    }
    for (int k = length; k < length + 1000; ++k)
        ASSERT_NEAR(out[k], -ref[k], 1e-4f) << k;
    EXPECT_EQ(voice->getCrossfadeRemaining(), 0);
    EXPECT_EQ(voice->getCurrentFrame(), 1);

    // No step larger than the steady sine's own.
    std::vector<float> whole(head);
    whole.insert(whole.end(), out.begin(), out.end());
    EXPECT_LT(V3Test::maxStep(whole, settle - 1, whole.size()), 1.2f * V3Test::maxStep(head, 1024, head.size()));
}

TEST_F(WavetableOscVoiceTest, FrameRequestsFollowTheCrossFadeStates)
{
    osc->setWavetable("morph.wav", false);
    osc->setParameterValue(WavetableOsc::kXFade, 0.0f);
    osc->flushParameterChanges();
    Voice* voice = play(60);
    const int length = voice->getCrossfadeLength();
    EXPECT_EQ(length, 44); // 1 ms at 44100 Hz
    EXPECT_EQ(voice->getCurrentFrame(), 0);
    EXPECT_EQ(voice->getCrossfadeRemaining(), 0); // a note never starts with a cross-fade

    struct Step
    {
        int select; // -1: none
        int render;
        int current;
        int requested;
        int remaining;
    };
    const Step steps[] = {
        {0, 10, 0, 0, 0},              // the playing frame: nothing
        {3, 10, 3, 3, length - 10},    // a cross-fade to 3
        {5, 0, 3, 5, length - 10},     // requests during it only move the request
        {7, 0, 3, 7, length - 10},
        {-1, length - 10, 7, 7, length}, // then exactly one more, to the last request
        {-1, length, 7, 7, 0},
        {7, 10, 7, 7, 0},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(testing::Message() << "select " << step.select << " render " << step.render);
        if (step.select >= 0)
            voice->selectFrame(step.select);
        renderLeft(*voice, step.render, 16);
        EXPECT_EQ(voice->getCurrentFrame(), step.current);
        EXPECT_EQ(voice->getRequestedFrame(), step.requested);
        EXPECT_EQ(voice->getCrossfadeRemaining(), step.remaining);
    }

    // Finishing the start cuts a running cross-fade short.
    voice->selectFrame(9);
    voice->selectFrame(11);
    voice->applyInitialModulation();
    EXPECT_EQ(voice->getCrossfadeRemaining(), 0);
    EXPECT_EQ(voice->getCurrentFrame(), 11);
    EXPECT_EQ(voice->getCurrentPlayer().frame, osc->getWavetables()->frameAt(11));

    voice->setModulatedValue(WavetableOsc::kXFade, 1.0f);
    EXPECT_EQ(voice->getCrossfadeLength(), 4410);
}

TEST_F(WavetableOscVoiceTest, IndexModulationMovesTheTimbre)
{
    osc->setWavetable("morph.wav", false);
    Voice* voice = play(48);
    // Second-harmonic content against the fundamental, from a long window.
    auto harmonicRatio = [&]() {
        renderLeft(*voice, 8192);
        const auto out = renderLeft(*voice, 16384);
        const double f = 440.0 * std::pow(2.0, (48 - 69) / 12.0);
        auto level = [&](double hz) {
            double re = 0.0;
            double im = 0.0;
            for (std::size_t n = 0; n < out.size(); ++n)
            {
                const double w = 0.5 - 0.5 * std::cos(2.0 * V3Test::testPi * n / out.size());
                re += w * out[n] * std::cos(2.0 * V3Test::testPi * hz * n / 44100.0);
                im += w * out[n] * std::sin(2.0 * V3Test::testPi * hz * n / 44100.0);
            }
            return std::hypot(re, im);
        };
        return level(2.0 * f) / level(f);
    };
    struct Row
    {
        float index;
        double minRatio;
        double maxRatio;
    };
    for (const Row row : {Row{0.0f, 0.0, 0.01}, Row{0.5f, 0.1, 2.0}, Row{1.0f, 0.4, 0.6}})
    {
        voice->setModulatedValue(WavetableOsc::kIndex, row.index);
        const double ratio = harmonicRatio();
        EXPECT_GE(ratio, row.minRatio) << row.index;
        EXPECT_LE(ratio, row.maxRatio) << row.index;
    }
}

TEST_F(WavetableOscVoiceTest, HighNotesStayBandLimited)
{
    osc->setWavetable("morph.wav", false);
    osc->setParameterValue(WavetableOsc::kIndex, 1.0f); // the raw saw
    osc->flushParameterChanges();
    constexpr std::uint32_t size = 16384;
    for (const std::uint8_t key : {std::uint8_t{96}, std::uint8_t{105}, std::uint8_t{115}})
    {
        SCOPED_TRACE(static_cast<int>(key));
        Voice* voice = play(key);
        renderLeft(*voice, 4096);
        const auto out = renderLeft(*voice, static_cast<int>(size));
        std::vector<float> windowed(size), re(size), im(size);
        for (std::uint32_t n = 0; n < size; ++n)
        {
            // Blackman-Harris: side lobes below -92 dB, so leakage does not pass for aliases.
            const double x = 2.0 * V3Test::testPi * n / size;
            windowed[n] = out[n] * static_cast<float>(0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x));
        }
        Tolvane::Dsp::FFT(size).transform(windowed.data(), nullptr, re.data(), im.data(), false);

        // Energy near the harmonics below Nyquist against everything else (aliases).
        const double f = 440.0 * std::pow(2.0, (key - 69) / 12.0);
        const double binHz = 44100.0 / size;
        double harmonic = 0.0;
        double rest = 0.0;
        for (std::uint32_t b = 1; b < size / 2; ++b)
        {
            const double hz = b * binHz;
            const double nearest = std::round(hz / f) * f;
            const double e = static_cast<double>(re[b]) * re[b] + static_cast<double>(im[b]) * im[b];
            (nearest > 0.0 && std::fabs(hz - nearest) <= 6.0 * binHz ? harmonic : rest) += e;
        }
        EXPECT_GT(harmonic, 0.0);
        EXPECT_LT(rest / harmonic, 1e-6); // aliases at least 60 dB down
        osc->killAllVoices(false);
    }
}

TEST_F(WavetableOscVoiceTest, LaneParameters)
{
    osc->setWavetable("sine.wav", false);
    Voice* voice = play(60);
    struct Row
    {
        float value;
        float detune;
    };
    for (const Row row : {Row{0.0f, 0.9753125f}, Row{0.5f, 1.0f}, Row{1.0f, 1.0253125f}})
    {
        voice->setModulatedValue(WavetableOsc::kDetune1 + 2, row.value);
        EXPECT_FLOAT_EQ(voice->getDetune()[2], row.detune);
    }
    voice->setModulatedValue(WavetableOsc::kVolume1 + 3, 0.6f);
    EXPECT_FLOAT_EQ(voice->getVolume()[3], 0.15f);
    EXPECT_FLOAT_EQ(voice->getVolume()[0], 0.25f); // the default: lane 1 alone, full volume

    // A lane detuned by 1.0253125 plays that much higher when it sounds alone.
    voice->setModulatedValue(WavetableOsc::kVolume1, 0.0f);
    voice->setModulatedValue(WavetableOsc::kVolume1 + 2, 1.0f);
    voice->setModulatedValue(WavetableOsc::kDetune1 + 2, 1.0f);
    voice->setModulatedValue(WavetableOsc::kVolume1 + 3, 0.0f);
    renderLeft(*voice, 8192);
    const double f = 440.0 * std::pow(2.0, (60 - 69) / 12.0);
    EXPECT_NEAR(V3Test::measureFrequency(renderLeft(*voice, 44100), 44100.0, 0), f * 1.0253125, 0.05);
}

TEST_F(WavetableOscVoiceTest, DezippersGlideFromZeroAtEveryStartAndJumpAtZeroTime)
{
    osc->setWavetable("sine.wav", false);
    Voice* voice = play(60);
    EXPECT_EQ(voice->getLevelLeft(0).current[0], 0.0f); // never used before: from 0
    renderLeft(*voice, 1);
    const float first = voice->getLevelLeft(0).current[0];
    const float target = voice->getLevelLeft(0).target[0];
    EXPECT_GT(first, 0.0f);
    EXPECT_LT(first, 0.1f * target);
    renderLeft(*voice, 2000); // settles after about 1.1 x 20 ms
    EXPECT_TRUE(voice->getLevelLeft(0).settled);
    EXPECT_NEAR(voice->getLevelLeft(0).current[0], target, 0.002f * target);

    // Started again (a reused voice): from 0 as a new voice, not from where the last note
    // ended, which would start the note at full level mid-way into its wave.
    osc->setParameterValue(WavetableOsc::kVolume1, 0.5f);
    voice->startVoice();
    EXPECT_EQ(voice->getLevelLeft(0).current[0], 0.0f);
    renderLeft(*voice, 1);
    EXPECT_GT(voice->getLevelLeft(0).current[0], 0.0f);
    EXPECT_LT(voice->getLevelLeft(0).current[0], 0.1f * voice->getLevelLeft(0).target[0]);
    EXPECT_NEAR(voice->getLevelLeft(0).target[0], 0.5f * target, 1e-6f);

    setting("levelsDezipTimeMillis", 0.0);
    setting("phaseDezipTimeMillis", 0.0);
    voice->clearState();
    voice->setModulatedValue(WavetableOsc::kVolume1, 1.0f);
    voice->setModulatedValue(WavetableOsc::kPhase1, 0.25f);
    renderLeft(*voice, 1);
    EXPECT_EQ(voice->getLevelLeft(0).current[0], voice->getLevelLeft(0).target[0]);
    EXPECT_EQ(voice->getPhaseShift(0).current[0], 0.25f);
}

TEST_F(WavetableOscVoiceTest, ReplacedListRestartsTheSameFrameAndDropsTheCrossFade)
{
    osc->setWavetable("morph.wav", false);
    Voice* voice = play(60);
    voice->selectFrame(5);
    renderLeft(*voice, 1000);
    voice->selectFrame(9);
    renderLeft(*voice, 10);
    ASSERT_GT(voice->getCrossfadeRemaining(), 0);

    osc->setWavetable("sine.wav", false);
    renderLeft(*voice, 1);
    EXPECT_EQ(voice->getCrossfadeRemaining(), 0);
    EXPECT_EQ(voice->getCurrentFrame(), 9);
    EXPECT_EQ(voice->getCurrentPlayer().frame, osc->getWavetables()->frameAt(9));
    EXPECT_EQ(voice->getIncomingPlayer().frame, nullptr);
    // Restarted from phase 0: one sample in, every lane is one step along.
    const auto& player = voice->getCurrentPlayer();
    EXPECT_NEAR(player.phase[0], player.smoothedIncrement * voice->getDetune()[0], 1e-4f);
}

TEST_F(WavetableOscVoiceTest, ParkedVoiceNeverFollowsAReplacedList)
{
    const auto data = makeFrames([](int f, double t) { return 0.5 * sine(t + f / 32.0); });
    const auto cut = osc->getSamplePlayerSettings().getCutSettings();
    WavetableFrames first = WavetableLoader::buildWavetableFrames(data, cut);
    const WavetableFrameList* firstAddress = first.get();
    osc->swapWavetables(std::move(first));
    Voice* voice = play(60);
    voice->selectFrame(4);
    renderLeft(*voice, 1000);
    ASSERT_EQ(voice->getCurrentPlayer().frame, osc->getWavetables()->frameAt(4));

    // Two replacements while the voice does not render; the third list may well take the
    // first one's address.
    osc->swapWavetables(WavetableLoader::buildWavetableFrames(data, cut));
    osc->swapWavetables(WavetableLoader::buildWavetableFrames(data, cut));
    if (osc->getWavetables().get() == firstAddress)
        std::cout << "[ note ] the new list took the old list's address\n";
    renderLeft(*voice, 64);
    EXPECT_EQ(voice->getCurrentPlayer().frame, osc->getWavetables()->frameAt(4));
}

TEST_F(WavetableOscVoiceTest, OutOfRangeCasesPlaySilenceSafely)
{
    osc->setWavetable("sine.wav", false);
    auto peak = [](const std::vector<float>& x) {
        float m = 0.0f;
        for (const float v : x)
        {
            EXPECT_TRUE(std::isfinite(v));
            m = std::max(m, std::fabs(v));
        }
        return m;
    };
    struct Row
    {
        const char* what;
        const char* key;
        double value;
        bool sounds;
    };
    const Row rows[] = {
        {"interpolation outside 0..2", "interpolation", 7, false},
        {"oversampling amount outside 0..2", "oversampleAmount", 3, false},
        {"negative oversampling amount", "oversampleAmount", -1, false},
        {"valid again", "interpolation", 1, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        setting("interpolation", 0);
        setting("oversampleAmount", 0);
        setting(row.key, row.value);
        Voice* voice = play(60);
        EXPECT_EQ(peak(renderLeft(*voice, 2048)) > 0.05f, row.sounds);
        osc->killAllVoices(false);
    }

    // The global voice's key 255 plays note 127's table; a frame beyond the list is silent.
    setting("interpolation", 0);
    Voice* global = play(255);
    EXPECT_EQ(global->getCurrentPlayer().key, 127);
    peak(renderLeft(*global, 2048));
    osc->killAllVoices(false);

    setting("numWavetablesIdx", 3); // 128 frames asked for, 16 in the list
    osc->setParameterValue(WavetableOsc::kIndex, 1.0f);
    osc->flushParameterChanges();
    Voice* beyond = play(60);
    EXPECT_EQ(beyond->getCurrentFrame(), 127);
    EXPECT_EQ(peak(renderLeft(*beyond, 2048)), 0.0f);
}

TEST_F(WavetableOscVoiceTest, NotesPitchedFarAboveTheRateStayBounded)
{
    // A pitch far above the sample rate (key, pitch and transpose at their tops, a macro's octave
    // on them) steps many table lengths per read: the phase must not climb away from the table.
    osc->setWavetable("sine.wav", false);
    for (int interpolation = 0; interpolation < 3; ++interpolation)
        for (int amount = 0; amount < 3; ++amount)
            for (const float note : {140.0f, 200.0f, 260.0f})
            {
                SCOPED_TRACE(testing::Message() << "interpolation " << interpolation << " oversampling " << (1 << amount)
                                                << " note " << note);
                setting("interpolation", interpolation);
                setting("oversampleAmount", amount);
                Voice* voice = play(60);
                renderLeft(*voice, 64); // the voice takes its own key's note first
                voice->setNote(note);
                float peak = 0.0f;
                for (int block = 0; block < 16; ++block)
                    for (const float v : renderLeft(*voice, 4096))
                        peak = std::isfinite(v) ? std::max(peak, std::fabs(v)) : HUGE_VALF;
                EXPECT_LE(peak, 1.0f); // the sine's amplitude is 0.5
                osc->killAllVoices(false);
            }
}

TEST_F(WavetableOscVoiceTest, RenderingAllocatesNothing)
{
    osc->setWavetable("morph.wav", false);
    Voice* voice = play(60);
    renderLeft(*voice, 256);
    V3Test::StereoBuffer buffer(128);
    float** outputs = buffer.get();
    osc->setWavetable("sine.wav", false); // attached at the next render

    V3Test::AllocationCounter counter;
    for (int block = 0; block < 200; ++block)
    {
        if (block % 10 == 0)
            voice->setModulatedValue(WavetableOsc::kIndex, static_cast<float>(block % 30) / 30.0f);
        if (block % 7 == 0)
            voice->setModulatedValue(WavetableOsc::kPan1 + 1, static_cast<float>(block % 5) / 5.0f);
        voice->setModulatedValue(WavetableOsc::kVolume1 + 1, 0.5f);
        voice->render(nullptr, outputs, 0, 128);
    }
    osc->renderAdding(nullptr, outputs, 0, 128);
    EXPECT_EQ(counter.count(), 0u);
}
