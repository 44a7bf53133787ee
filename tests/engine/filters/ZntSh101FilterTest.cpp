// The SH101 filter module "@SH101F": descriptor, parameters, settings, voices and response.

#include "engine/filters/ZntSh101Filter.h"
#include "engine/filters/ZntSh101FilterVoice.h"
#include "engine/filters/dsp/DcBlocker.h"
#include "engine/filters/dsp/VexLoops.h"
#include "engine/modules/ModuleFactories.h"
#include "kernel/FastRandom.h"
#include "kernel/Json.h"
#include "kernel/JsonObject.h"
#include "tests/engine/filters/FilterTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace V3Test;
using Olvex::J5M::SH101::Sh101Filter;
using Znt::Filter::Sh101Voice;
using Znt::Filter::ZntSh101Filter;

namespace
{
using Sh101DefaultVoice = Sh101Voice<2>;

picojson::value parseSettings(const std::string& text)
{
    picojson::value v;
    const std::string error = Tolvane::JsonText::parse(text, v);
    EXPECT_TRUE(error.empty()) << error;
    return v;
}

struct Sh101Rig
{
    explicit Sh101Rig(std::initializer_list<std::pair<int, float>> values = {}, const char* settings = "{}")
    {
        module->getSettings()->setState(parseSettings(settings));
        for (const auto& [i, v] : values)
            module->setParameterValue(i, v);
        voice = std::make_unique<Sh101DefaultVoice>(module.get());
        voice->startVoice();
    }
    void render(StereoBuffers& b) { voice->render(b.inputs(), b.outputs(), 0, static_cast<int>(b.outL.size())); }

    FilterPtr<ZntSh101Filter> module = makeFilter<ZntSh101Filter>();
    std::unique_ptr<Sh101DefaultVoice> voice;
};
} // namespace

TEST(ZntSh101Filter, DescriptorParametersAndTexts)
{
    ZntSh101Filter::registerType();
    FilterPtr<Znt::ZntEffect> made(Znt::EffectsFactory::instance()->createPlugin("@SH101F", nullptr, "f"));
    ASSERT_NE(dynamic_cast<ZntSh101Filter*>(made.get()), nullptr);
    const Znt::ZntPluginInfo& info = made->getPluginInfo();
    EXPECT_EQ(info.name, "SH101 Filter");
    EXPECT_EQ(info.category, "Filters\\LP");
    EXPECT_EQ(info.flags, 0x1eu);
    EXPECT_FLOAT_EQ(info.weight, 0.25f);

    auto f = makeFilter<ZntSh101Filter>();
    ASSERT_EQ(f->getNumParameters(), 8);
    EXPECT_EQ(f->getParameterName(5), "Cutoff");
    EXPECT_EQ(f->getParameterName(6), "Rez");
    EXPECT_EQ(f->getParameterName(7), "12dB");
    EXPECT_EQ(f->getParameterDefaultValue(7), 0.0f);
    // The cutoff names where the response peaks: 0.6 of the scale's 641 Hz at "Rez" 0.5.
    EXPECT_EQ(f->parameterValueToText(5, 0.5f), "383 Hz");
    EXPECT_EQ(f->parameterValueToText(6, 0.5f), "50 %");
    EXPECT_EQ(f->parameterValueToText(7, 0.0f), "0 %");
    const auto [lo, hi] = f->getParameterRange(5);
    EXPECT_NEAR(f->normalizeParameterValue(5, lo), 0.0f, 1e-5f);
    EXPECT_NEAR(f->normalizeParameterValue(5, hi), 1.0f, 1e-5f);
    EXPECT_EQ(f->parameterValueToText(5, f->textToParameterValue(5, "1.50 kHz")), "1.50 kHz");
}

TEST(ZntSh101Filter, SettingsKeysAndVoiceType)
{
    auto f = makeFilter<ZntSh101Filter>();
    f->getSettings()->setState(parseSettings(R"({"oversample": 9, "cutoffApproximation": false, "xfadeSmoothingTimeMs": -1, "monoInput": true})"));
    const auto s = f->getSh101Settings().get();
    EXPECT_EQ(s.oversample, 2);
    EXPECT_EQ(s.xfadeSmoothingTimeMs, 0.0f);
    EXPECT_FALSE(s.monoInput) << "not a key of this module";
    auto manager = f->createVoiceManager();
    auto* built = dynamic_cast<Sh101Voice<4>*>(manager->getPoolVoice(0));
    ASSERT_NE(built, nullptr);
    EXPECT_FALSE(built->getFilter().getPolynomialSine());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(manager->getPoolVoice(0)) % 32, 0u);
    picojson::value saved;
    f->getSettings()->getState(saved);
    EXPECT_NE(Tolvane::Json::find(saved, "xfadeSmoothingTimeMs"), nullptr);
    EXPECT_EQ(Tolvane::Json::find(saved, "monoInput"), nullptr);
}

TEST(ZntSh101Filter, ResonanceScalesTheCoreAndTheNoise)
{
    Sh101Rig rig({{6, 1.0f}});
    EXPECT_FLOAT_EQ(rig.voice->getRezSmoother().target, 0.828f);
    EXPECT_FLOAT_EQ(rig.voice->getNoiseAmount(), 0.001f);
}

TEST(ZntSh101Filter, SilenceStaysSilentOnlyWithoutResonance)
{
    Sh101Rig quiet({{6, 0.0f}});
    StereoBuffers b(1024);
    quiet.render(b);
    EXPECT_EQ(peakOf(b.outL), 0.0f);
    EXPECT_EQ(peakOf(b.outR), 0.0f);
    Sh101Rig noisy({{6, 0.8f}});
    noisy.render(b);
    EXPECT_GT(peakOf(b.outL), 0.0f) << "the noise grows with the resonance";
    EXPECT_LT(peakOf(b.outL), 0.1f);
}

TEST(ZntSh101Filter, PassesTheBassWithoutItsOffsetAndDryPassesThrough)
{
    // A 60 Hz sine comes back at its level on each channel; a constant input fades out, as the
    // offset the saturated feedback makes of an uneven wave does (the wet signal's DC blocker).
    Sh101Rig rig({{6, 0.0f}, {7, 1.0f}});
    StereoBuffers b(44100);
    const double f = 60.0 / 44100.0;
    for (std::size_t i = 0; i < b.inL.size(); ++i)
    {
        b.inL[i] = 0.1f * static_cast<float>(std::sin(6.283185307179586 * f * static_cast<double>(i)));
        b.inR[i] = -0.5f * b.inL[i];
    }
    rig.render(b);
    EXPECT_NEAR(sineAmplitude(b.outL, f, 22050), 0.1, 0.003);
    EXPECT_NEAR(sineAmplitude(b.outR, f, 22050), 0.05, 0.0015);

    Sh101Rig constant({{6, 0.0f}, {7, 1.0f}});
    StereoBuffers c(22050);
    std::fill(c.inL.begin(), c.inL.end(), 0.1f);
    std::fill(c.inR.begin(), c.inR.end(), -0.05f);
    constant.render(c);
    EXPECT_GT(c.outL[441], 0.05f) << "the constant passes at first";
    EXPECT_LT(std::fabs(c.outL.back()), 1e-5f);
    EXPECT_LT(std::fabs(c.outR.back()), 1e-5f);

    Sh101Rig dry({{3, 0.0f}, {6, 1.0f}});
    StereoBuffers d(256);
    for (int i = 0; i < 256; ++i)
        d.inL[i] = d.inR[i] = std::sin(0.3f * i);
    dry.render(d);
    EXPECT_EQ(d.outL, d.inL);
}

TEST(ZntSh101Filter, CrossfadeWithoutSmoothingJumps)
{
    Sh101Rig rig({}, R"({"xfadeSmoothingTimeMs": 0})");
    rig.voice->setModulatedValue(7, 0.8f);
    EXPECT_TRUE(rig.voice->getCrossfadeSmoother().settled);
    EXPECT_EQ(rig.voice->getCrossfadeSmoother().current, 0.8f);
}

TEST(ZntSh101Filter, ImpulseResponseIsWhatAQuietVoicePlays)
{
    // The voices' own core (two sub-steps, the polynomial sine pair, timed for the rate) at the
    // resonance they map "Rez" to, driven by 0.05 after the input gain and scaled back, through
    // the output gain and the DC blocker.
    auto f = makeFilter<ZntSh101Filter>();
    f->setParameterValue(5, 0.45f);
    f->setParameterValue(6, 1.0f);
    f->setParameterValue(7, 0.3f);
    std::vector<float> response(2048, 0.0f);
    f->computeImpulseResponse(response);
    Sh101Filter<float, 2, true> core;
    core.setSampleRate(f->getSampleRate());
    core.setCoefficients(Znt::Filter::cutoffFrequency(0.45f, 12.0f) * f->getSamplePeriod(), (1.0f * 0.9f) * 0.92f);
    Tolvane::Dsp::DcBlocker<float> blocker;
    blocker.reset(Tolvane::Dsp::filterDcBlockerHz, f->getSampleRate());
    const float impulse = 0.05f * ZntSh101Filter::kInputGain;
    for (std::size_t i = 0; i < 64; ++i)
    {
        const float y = core.process(i == 0 ? impulse : 0.0f, 0.55f, 1.8181818f, 0.3f) * (1.0f / impulse);
        ASSERT_EQ(response[i], blocker.process(ZntSh101Filter::kOutputGain * ZntSh101Filter::kInputGain * y)) << i;
    }
    const std::int32_t version = f->getDataVersion();
    f->setParameterValue(7, 0.3f);
    f->setParameterValue(4, 0.3f);
    EXPECT_EQ(f->getDataVersion(), version + 1);
}

TEST(ZntSh101Filter, SteadyRenderDoesNotAllocateAndStaysBounded)
{
    for (const char* settings : {R"({"oversample": 0})", R"({"oversample": 2})"})
    {
        Sh101Rig rig({{5, 1.0f}, {6, 1.0f}, {7, 1.0f}}, settings);
        StereoBuffers b(128);
        Tolvane::Dsp::FastRandom r;
        float peak = 0.0f;
        V3Test::AllocationCounter counter;
        for (int block = 0; block < 400; ++block)
        {
            rig.voice->setModulatedValue(5, block % 2 == 0 ? 1.0f : 0.9f);
            rig.voice->setModulatedValue(7, block % 3 == 0 ? 1.0f : 0.2f);
            for (int i = 0; i < 128; ++i)
            {
                b.inL[i] = r.bipolar();
                b.inR[i] = -b.inL[i];
            }
            rig.render(b);
            peak = std::max(peak, std::max(peakOf(b.outL), peakOf(b.outR)));
        }
        EXPECT_EQ(counter.count(), 0u) << settings;
        EXPECT_LT(peak, 100.0f) << settings;
    }
}

namespace
{
/** Both outputs of a voice of type V over blocks of varied length, its noise from its note's
    seed: loud noise in, cutoff, resonance and crossfade moved (so all three glide) part way. */
template <typename V>
std::vector<float> renderSh101WithGlides(const char* settings = "{}")
{
    FilterPtr<ZntSh101Filter> module = makeFilter<ZntSh101Filter>();
    module->getSettings()->setState(parseSettings(settings));
    module->setParameterValue(6, 0.8f);
    V voice(module.get());
    voice.startVoice();
    Tolvane::Dsp::FastRandom r;
    std::vector<float> out;
    const int lengths[] = {1, 7, 64, 300, 512, 33};
    for (int block = 0; block < 12; ++block)
    {
        if (block == 2)
            voice.setModulatedValue(5, 0.9f);
        if (block == 4)
            voice.setModulatedValue(6, 1.0f);
        if (block == 6)
            voice.setModulatedValue(7, 0.7f);
        StereoBuffers b(lengths[block % 6]);
        for (std::size_t i = 0; i < b.inL.size(); ++i)
        {
            b.inL[i] = 3.0f * r.bipolar();
            b.inR[i] = 0.5f * r.bipolar();
        }
        voice.render(b.inputs(), b.outputs(), 0, static_cast<int>(b.outL.size()));
        out.insert(out.end(), b.outL.begin(), b.outL.end());
        out.insert(out.end(), b.outR.begin(), b.outR.end());
    }
    return out;
}
} // namespace

TEST(ZntSh101Filter, VexLoopsGiveTheBaselineSamplesBitForBit)
{
    bool& vex = Tolvane::Dsp::vexLoopsEnabled();
    const bool available = vex;
    if (!available)
        GTEST_SKIP() << "the processor runs no AVX";
    vex = false;
    const std::vector<float> baseline2 = renderSh101WithGlides<Sh101DefaultVoice>();
    const char* library = R"({"oversample": 2, "cutoffApproximation": false})";
    const std::vector<float> baseline4 = renderSh101WithGlides<Sh101Voice<4>>(library);
    vex = true;
    EXPECT_EQ(renderSh101WithGlides<Sh101DefaultVoice>(), baseline2);
    EXPECT_EQ(renderSh101WithGlides<Sh101Voice<4>>(library), baseline4);
    vex = available;
}
