// The small filter modules: "@RCSMPL", "@2PLP", "@2ZHP" and "@Allpass".

#include "engine/filters/OneZeroLowpassEffect.h"
#include "engine/filters/TwoPoleTwoZeroEffects.h"
#include "engine/filters/ZntAllpassFilter.h"
#include "engine/filters/dsp/SoftCeiling.h"
#include "engine/modules/ModuleFactories.h"
#include "kernel/JsonObject.h"
#include "tests/engine/filters/FilterTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace V3Test;

namespace
{
picojson::value json(const std::string& text)
{
    picojson::value v;
    EXPECT_TRUE(Tolvane::JsonText::parse(text, v).empty());
    return v;
}

template <typename M>
struct SimpleRig
{
    explicit SimpleRig(std::initializer_list<std::pair<int, float>> values = {}, const char* settings = nullptr)
    {
        if (settings != nullptr)
            module->getSettings()->setState(json(settings));
        for (const auto& [i, v] : values)
            module->setParameterValue(i, v);
        voice = std::make_unique<typename M::Voice>(module.get());
        voice->startVoice();
    }
    void render(StereoBuffers& b) { voice->render(b.inputs(), b.outputs(), 0, static_cast<int>(b.outL.size())); }
    FilterPtr<M> module = makeFilter<M>();
    std::unique_ptr<typename M::Voice> voice;
};

double sum(const std::vector<float>& x)
{
    return std::accumulate(x.begin(), x.end(), 0.0);
}
} // namespace

TEST(SimpleFilters, DescriptorsAndRegistration)
{
    Znt::OneZeroLowpassEffect::registerType();
    Znt::TwoPolesLowpassEffect::registerType();
    Znt::TwoZeroesHighpassEffect::registerType();
    Znt::ZntAllpassFilter::registerType();
    struct Row
    {
        const char* id;
        const char* name;
        const char* category;
        std::uint64_t flags;
    };
    const Row rows[] = {{"@RCSMPL", "RC multi (fast)", "Filters\\Multi", 0x1e},
                        {"@2PLP", "2-Poles LP", "Filters\\LP", 0x1e},
                        {"@2ZHP", "2-Zeroes HP", "Filters\\HP", 0x1e},
                        {"@Allpass", "Allpass", "Filters\\Others", 0x11e}};
    for (const Row& r : rows)
    {
        FilterPtr<Znt::ZntEffect> m(Znt::EffectsFactory::instance()->createPlugin(r.id, nullptr, "f"));
        ASSERT_NE(m, nullptr) << r.id;
        EXPECT_EQ(m->getPluginInfo().name, r.name);
        EXPECT_EQ(m->getPluginInfo().category, r.category);
        EXPECT_EQ(m->getPluginInfo().flags, r.flags);
        EXPECT_FLOAT_EQ(m->getPluginInfo().weight, 0.1f);
    }
}

TEST(OneZeroLowpass, CoefficientAndTexts)
{
    EXPECT_NEAR(Znt::OneZeroLowpassEffect::coefficientOf(0.25f), 0.52925f, 1e-6f);
    auto m = makeFilter<Znt::OneZeroLowpassEffect>();
    EXPECT_NEAR(m->normalisedFrequencyOf(0.5f), 0.012713f, 2e-6f);
    EXPECT_NEAR(Znt::OneZeroLowpassEffect::coefficientOf(m->normalisedFrequencyOf(0.5f)), 0.036271f, 2e-6f);
    EXPECT_NEAR(Znt::OneZeroLowpassEffect::coefficientOf(m->normalisedFrequencyOf(1.0f)), 0.75788f, 2e-5f);
    const std::pair<float, const char*> texts[] = {{0.5f, "561 Hz"}, {1.0f, "21.95 kHz"}, {0.0f, "14 Hz"}};
    for (const auto& [v, t] : texts)
        EXPECT_EQ(m->parameterValueToText(5, v), t);
    const std::pair<float, const char*> modes[] = {{0.0f, "LowPass"}, {0.24f, "LowPass"}, {0.25f, "HiPass"},
                                                   {0.74f, "HiPass"}, {0.75f, "Bandpass"}, {1.0f, "Bandpass"}};
    for (const auto& [v, t] : modes)
        EXPECT_EQ(m->parameterValueToText(6, v), t) << v;
    EXPECT_EQ(m->getParameterName(6), "");
}

TEST(OneZeroLowpass, ImpulseResponsesSumToTheirDcGains)
{
    auto m = makeFilter<Znt::OneZeroLowpassEffect>();
    std::vector<float> h(20000);
    m->setParameterValue(6, 0.0f);
    m->computeImpulseResponse(h);
    EXPECT_NEAR(sum(h), 1.0, 1e-3) << "low-pass";
    const float g = Znt::OneZeroLowpassEffect::coefficientOf(m->normalisedFrequencyOf(0.5f));
    EXPECT_FLOAT_EQ(h[0], g);
    m->setParameterValue(6, 0.5f);
    m->computeImpulseResponse(h);
    EXPECT_NEAR(sum(h), 0.0, 1e-3) << "high-pass";
    EXPECT_FLOAT_EQ(h[0], 1.0f - g);
}

TEST(OneZeroLowpass, VoiceMatchesItsResponseAndTheMonoPath)
{
    SimpleRig<Znt::OneZeroLowpassEffect> rig({{6, 1.0f}});
    StereoBuffers b(256);
    b.inL[0] = b.inR[0] = 1.0f;
    rig.render(b);
    std::vector<float> h(256);
    rig.module->computeImpulseResponse(h);
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR(b.outL[i], h[i], 1e-6f) << i;

    SimpleRig<Znt::OneZeroLowpassEffect> mono({}, R"({"monoInput": true})");
    StereoBuffers m(64);
    for (int i = 0; i < 64; ++i)
    {
        m.inL[i] = std::sin(0.2f * i);
        m.inR[i] = 5.0f;
    }
    mono.render(m);
    EXPECT_EQ(m.outL, m.outR);
    EXPECT_LT(peakOf(m.outL), 1.0f) << "the right input has no effect";
}

// Decided: a mode index outside 0..2 (modulated values beyond 0..1) still filters.
TEST(OneZeroLowpass, ModeOutsideItsRangeIsClamped)
{
    SimpleRig<Znt::OneZeroLowpassEffect> rig;
    rig.voice->setModulatedValue(6, 3.0f);
    EXPECT_EQ(rig.voice->getMode(), 2);
    StereoBuffers b(32);
    std::fill(b.outL.begin(), b.outL.end(), 77.0f);
    b.inL[0] = 1.0f;
    rig.render(b);
    EXPECT_LT(peakOf(b.outL), 2.0f) << "the output span was written";
}

TEST(TwoPoleTwoZero, DefaultsClipperAndPassThrough)
{
    SimpleRig<Znt::TwoPolesLowpassEffect> poles;
    SimpleRig<Znt::TwoZeroesHighpassEffect> zeroes;
    StereoBuffers b(4);
    const float in[4] = {1.0f, 2.0f, -1.6f, 0.3f};
    for (int i = 0; i < 4; ++i)
        b.inL[i] = b.inR[i] = in[i];
    poles.render(b);
    EXPECT_NEAR(b.outL[0], 0.85185f, 1e-5f);
    EXPECT_EQ(b.outL[1], 1.0f);
    EXPECT_EQ(b.outL[2], -1.0f);
    zeroes.render(b);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(b.outL[i], in[i]);
}

TEST(TwoPoleTwoZero, RadiusTextsCosineAndLimits)
{
    auto m = makeFilter<Znt::TwoPolesLowpassEffect>();
    const std::pair<float, const char*> texts[] = {{0.5f, "50"}, {1.0f, "100"}, {0.004f, "0"}};
    for (const auto& [v, t] : texts)
        EXPECT_EQ(m->parameterValueToText(6, v), t);
    // The poles' angle at 1.75 × 320.38 Hz (the scale interpolates linearly in Hz between notes
    // 63 and 64): the folded cubic puts it at 613 Hz at 44.1 kHz; typed texts read back.
    EXPECT_EQ(m->parameterValueToText(5, 0.5f), "613 Hz");
    EXPECT_EQ(m->parameterValueToText(5, m->textToParameterValue(5, "1.50 kHz")), "1.50 kHz");
    EXPECT_NEAR(Znt::twoPoleCosineOf(0.25f), 0.0f, 1e-6f);
    EXPECT_NEAR(Znt::twoPoleCosineOf(0.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(Znt::twoPoleCosineOf(0.6f), -0.99998f, 2e-5f) << "beyond 0.499";

    SimpleRig<Znt::TwoPolesLowpassEffect> silent({{6, 1.0f}});
    StereoBuffers b(256);
    b.inL[0] = b.inR[0] = 1.0f;
    silent.render(b);
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR(b.outL[i], 0.0f, 1e-20f) << "r = 1: input gain 1 − r² is 0";
}

TEST(TwoPoleTwoZero, ResponsesMatchTheVoices)
{
    SimpleRig<Znt::TwoPolesLowpassEffect> poles({{5, 0.3f}, {6, 0.6f}});
    SimpleRig<Znt::TwoZeroesHighpassEffect> zeroes({{5, 0.0f}, {6, 1.0f}});
    // The two-pole loop clips: its curve is what a quiet impulse gets, scaled back up.
    StereoBuffers b(64);
    b.inL[0] = b.inR[0] = 1.0e-3f;
    std::vector<float> h(64);
    poles.render(b);
    poles.module->computeImpulseResponse(h);
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR(b.outL[i], h[i] * 1.0e-3f, 1e-9f) << i;
    b.inL[0] = b.inR[0] = 1.0f;
    zeroes.render(b);
    zeroes.module->computeImpulseResponse(h);
    const float c = zeroes.voice->getCosine();
    EXPECT_FLOAT_EQ(h[0], 1.0f);
    EXPECT_FLOAT_EQ(h[1], -2.0f * c);
    EXPECT_FLOAT_EQ(h[2], 1.0f);
    EXPECT_EQ(h[3], 0.0f);
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR(b.outL[i], h[i], 1e-6f) << i;
}

TEST(Allpass, LinesSpreadPoleAndTexts)
{
    auto m = makeFilter<Znt::ZntAllpassFilter>();
    EXPECT_EQ(m->lineLength(), 5472) << "44.1 kHz";
    EXPECT_EQ(Znt::ZntAllpassFilter::lineLengthFor(48000.0f, 23.0f), 5952);
    m->getSettings()->setState(json(R"({"maxStereoSpread": 100})"));
    EXPECT_EQ(m->lineLength(), 5552);
    m->getSettings()->setState(json(R"({"maxStereoSpread": "lots", "delayTimeDezipper": -5})"));
    EXPECT_EQ(m->getAllpassSettings().get().maxStereoSpread, 23.0f) << "wrong kind reads as absent";
    EXPECT_EQ(m->getAllpassSettings().get().delayTimeDezipper, 0.0f) << "negative time is 0";
    const std::pair<float, const char*> feedback[] = {{0.0f, "-100"}, {0.25f, "-50"}, {1.0f, "100"}, {0.5f, "0"}};
    for (const auto& [v, t] : feedback)
        EXPECT_EQ(m->parameterValueToText(6, v), t);
    EXPECT_EQ(m->parameterValueToText(5, 0.5f), "320 Hz");
    EXPECT_TRUE(m->isParameterBipolar(6));
    EXPECT_FALSE(m->isParameterBipolar(5));

    SimpleRig<Znt::ZntAllpassFilter> rig({{7, 1.0f}}, "{}");
    EXPECT_NEAR(rig.voice->getDelaySmoother().target, 137.65f, 0.05f);
    EXPECT_FLOAT_EQ(rig.voice->getSpreadSamples(), 23.0f);
    Tolvane::Dsp::ParameterSmoother s;
    s.reset(100.0f, 44100.0f);
    EXPECT_NEAR(s.pole, 0.998576f, 1e-6f);
}

TEST(Allpass, ZeroFeedbackDelaysTheInputAndFullMixStaysBounded)
{
    SimpleRig<Znt::ZntAllpassFilter> rig({{5, 1.0f}}); // F(127): a delay of about 3.5 samples
    StereoBuffers b(64);
    b.inL[0] = b.inR[0] = 1.0f;
    rig.render(b);
    const float d = rig.voice->getDelaySmoother().target;
    const int whole = static_cast<int>(d);
    EXPECT_NEAR(b.outL[whole], 1.0f - (d - whole), 1e-5f);
    EXPECT_NEAR(b.outL[whole + 1], d - whole, 1e-5f);

    // Decided: a spread that reaches past the line (here after the module's limit grew) is held
    // within the line.
    SimpleRig<Znt::ZntAllpassFilter> wide({{5, 0.0f}, {6, 0.95f}});
    wide.voice->setModulatedValue(7, 1.0f);
    wide.module->getSettings()->setState(json(R"({"maxStereoSpread": 4096})"));
    wide.voice->setModulatedValue(7, 0.999f); // spread beyond the line sized for 23 samples
    StereoBuffers n(512);
    V3Test::AllocationCounter counter;
    for (int block = 0; block < 50; ++block)
    {
        for (int i = 0; i < 512; ++i)
            n.inL[i] = n.inR[i] = std::sin(0.01f * static_cast<float>(i + 512 * block));
        wide.render(n);
        ASSERT_LT(peakOf(n.outR), 100.0f) << block;
    }
    EXPECT_EQ(counter.count(), 0u);
}

// A settled delay renders through fixed taps in runs between the lines' wraps and leaves those
// runs for samples beyond a ceiling's knee; a gliding one reads through a cursor. Every sample
// must equal the sample-by-sample algorithm (interpolated reads, both ceilings on every sample),
// over blocks that cross the wraps, loud inputs that reach the knees, and cutoff changes between
// blocks that jump or glide.
TEST(Allpass, RenderMatchesTheSampleBySampleAlgorithm)
{
    struct Case
    {
        float cutoff, feedback, spread, mix, level;
        int block;
        float glideMs;
        const char* what;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 0.0f, 1.0f, 0.5f, 512, 0.0f, "defaults, no feedback"},
        {1.0f, 0.9f, 1.0f, 0.7f, 0.9f, 64, 0.0f, "shortest delay, full spread"},
        {0.0f, 0.05f, 0.3f, 1.0f, 1.0f, 4096, 0.0f, "longest delay, blocks beyond the line"},
        {0.62f, 1.0f, 0.5f, 1.0f, 3.0f, 7, 0.0f, "lossless loop, loud: both knees"},
        {0.3f, 0.0f, 0.8f, 0.5f, 2.5f, 1, 0.0f, "inverted lossless loop, one-sample blocks"},
        {0.7f, 0.8f, 0.4f, 1.0f, 1.5f, 64, 20.0f, "gliding cutoff"},
        {0.2f, 1.0f, 1.0f, 0.9f, 3.0f, 13, 5.0f, "gliding, lossless and loud"},
    };
    constexpr float loopKnee = 1.5f; // the ceiling of the signal entering the lines
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string settings = R"({"delayTimeDezipper": )" + std::to_string(c.glideMs) + "}";
        SimpleRig<Znt::ZntAllpassFilter> rig({{3, c.mix}, {5, c.cutoff}, {6, c.feedback}, {7, c.spread}}, settings.c_str());
        Tolvane::Dsp::ParameterSmoother delay;
        delay.target = rig.voice->getDelaySmoother().target;
        delay.reset(c.glideMs, 44100.0f);
        const std::int32_t length = rig.module->lineLength();
        Tolvane::Dsp::DelayLine lines[2];
        for (auto& line : lines)
        {
            line.setSize(length);
            line.setDelay(length);
        }
        float delayed[2] = {0.0f, 0.0f};
        const float g = 2.0f * c.feedback - 1.0f;
        std::uint32_t seed = 7;
        StereoBuffers b(c.block);
        for (int done = 0, block = 0; done < 3 * length; done += c.block, ++block)
        {
            if (block == 40 || block == 4000)
            {
                rig.voice->setParameter(5, c.cutoff * 0.5f + 0.25f, c.cutoff);
                delay.setTarget(rig.voice->getDelaySmoother().target);
            }
            const bool gliding = !delay.settled;
            for (int i = 0; i < c.block; ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
                b.inL[i] = c.level * std::sin(0.003f * static_cast<float>(done + i)) + 0.1f * noise;
                b.inR[i] = c.level * noise;
            }
            const std::vector<float> inL = b.inL, inR = b.inR;
            rig.render(b);
            const float spread = rig.voice->getSpreadSamples();
            for (int i = 0; i < c.block; ++i)
            {
                const float d = gliding ? delay.step() : delay.target;
                const float x[2] = {inL[i], inR[i]};
                const float out[2] = {b.outL[i], b.outR[i]};
                for (int ch = 0; ch < 2; ++ch)
                {
                    const float w = Tolvane::Dsp::softCeiling(x[ch] - g * delayed[ch], loopKnee);
                    lines[ch].write(w);
                    delayed[ch] = lines[ch].readInterpolated(ch == 0 ? d : d + spread);
                    const float y = x[ch] + (Tolvane::Dsp::limitFilterOutput(g * w + delayed[ch]) - x[ch]) * c.mix;
                    ASSERT_EQ(out[ch], y) << "channel " << ch << ", sample " << done + i;
                }
            }
            if (gliding)
                delay.endOfBlock();
        }
        EXPECT_TRUE(delay.settled) << "the glide ended within the render";
    }
}

// A new "Dry/Wet" glides over a few ms, one step a frame, so a move of the control is no click
// and sounds the same at any block size; a steady mix renders as before. Before, the mix jumped
// at the first frame after the change.
TEST(Allpass, NewDryWetGlidesFrameByFrame)
{
    constexpr int kPart = 1024;
    const auto input = [](int frame) { return 0.5f * std::sin(0.05f * static_cast<float>(frame)); };
    const auto play = [&](int blockSize, float before, float after) {
        SimpleRig<Znt::ZntAllpassFilter> rig({{3, before}, {5, 0.5f}, {6, 0.5f}});
        std::vector<float> heard;
        for (int done = 0; done < 2 * kPart;)
        {
            if (done == kPart)
                rig.voice->setModulatedValue(3, after);
            const int n = std::min({blockSize, 2 * kPart - done, done < kPart ? kPart - done : 2 * kPart - done});
            StereoBuffers b(n);
            for (int i = 0; i < n; ++i)
                b.inL[i] = b.inR[i] = input(done + i);
            rig.render(b);
            heard.insert(heard.end(), b.outL.begin(), b.outL.end());
            done += n;
        }
        return heard;
    };
    const std::vector<float> wet = play(512, 1.0f, 1.0f);
    const std::vector<float> moved = play(512, 0.0f, 1.0f);
    EXPECT_EQ(moved[kPart - 1], input(kPart - 1)) << "fully dry";
    float wetDistance = 0.0f;
    for (int i = kPart; i < kPart + 8; ++i)
    {
        wetDistance = std::max(wetDistance, std::fabs(wet[i] - input(i)));
        EXPECT_LE(std::fabs(moved[i] - input(i)), 0.05f * std::fabs(wet[i] - input(i)) + 1e-6f) << "the mix jumps at " << i;
    }
    ASSERT_GT(wetDistance, 0.01f) << "the wet sound differs from the dry one";
    for (int i = kPart + 441; i < 2 * kPart; ++i)
        ASSERT_EQ(moved[i], wet[i]) << "the glide has ended within 10 ms, at the settled mix: " << i;
    for (const int blockSize : {1, 37, 128})
        EXPECT_EQ(play(blockSize, 0.0f, 1.0f), moved) << "block size " << blockSize;
    EXPECT_EQ(play(37, 1.0f, 1.0f), wet) << "a steady mix";
}
