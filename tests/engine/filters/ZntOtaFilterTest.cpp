// The OTA filter module "@OTAF": descriptor, parameters and texts, settings, voices and response.

#include "engine/filters/ZntOtaFilter.h"
#include "engine/filters/ZntOtaFilterVoice.h"
#include "engine/modules/ModuleFactories.h"
#include "kernel/FastRandom.h"
#include "kernel/Json.h"
#include "kernel/JsonObject.h"
#include "kernel/TuningScale.h"
#include "tests/engine/filters/FilterModuleRig.h"
#include "tests/engine/filters/FilterTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ShortForm.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace V3Test;
using Znt::Filter::ZntOtaFilter;
using Tolvane::Dsp::DualSvfWithFeedback;
using Tolvane::Dsp::SvfMode;

namespace
{
using OtaDefaultVoice = ZntOtaFilter::Voice<DualSvfWithFeedback<float, 2, true>>;

picojson::value parse(const std::string& text)
{
    picojson::value v;
    const std::string error = Tolvane::JsonText::parse(text, v);
    EXPECT_TRUE(error.empty()) << error;
    return v;
}

/** A started voice of a module, with values set on the module first. */
template <typename V = OtaDefaultVoice>
struct VoiceRig
{
    explicit VoiceRig(std::initializer_list<std::pair<int, float>> values = {})
    {
        for (const auto& [i, v] : values)
            module->setParameterValue(i, v);
        voice = std::make_unique<V>(module.get());
        voice->startVoice();
    }
    void render(StereoBuffers& b) { voice->render(b.inputs(), b.outputs(), 0, static_cast<int>(b.outL.size())); }

    FilterPtr<ZntOtaFilter> module = makeFilter<ZntOtaFilter>();
    std::unique_ptr<V> voice;
};
} // namespace

TEST(ZntOtaFilter, DescriptorAndRegistration)
{
    ZntOtaFilter::registerType();
    FilterPtr<Znt::ZntEffect> made(Znt::EffectsFactory::instance()->createPlugin("@OTAF", nullptr, "f"));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<ZntOtaFilter*>(made.get()), nullptr);
    const Znt::ZntPluginInfo& info = made->getPluginInfo();
    EXPECT_EQ(info.name, "Dedozaz Filter");
    EXPECT_EQ(info.category, "Filters\\Multi");
    EXPECT_EQ(info.flags, 0x1eu);
    EXPECT_FLOAT_EQ(info.weight, 0.25f);
}

TEST(ZntOtaFilter, ParametersAndTexts)
{
    auto f = makeFilter<ZntOtaFilter>();
    ASSERT_EQ(f->getNumParameters(), 9);
    const char* names[] = {"Cutoff", "Rez", "12dB", "Mode"};
    const float defaults[] = {0.5f, 0.5f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(f->getParameterName(5 + i), names[i]);
        EXPECT_EQ(f->getParameterDefaultValue(5 + i), defaults[i]);
    }
    EXPECT_EQ(f->getParameterName(3), "Dry/Wet");
    struct Case
    {
        int index;
        float value;
        const char* text;
    };
    // The cutoff names where the response peaks: 0.57 of the scale's 641 Hz at "Rez" 0.5 in the
    // 24 dB low-pass, 0.64 of it in the 12 dB one.
    const Case cases[] = {{5, 0.5f, "364 Hz"}, {6, 0.5f, "50 %"},
                          {7, 0.5f, "OFF"},   {7, 0.51f, "ON"},       {8, 0.0f, "LP"},    {8, 0.25f, "HP"},
                          {8, 0.74f, "HP"},   {8, 0.75f, "BP"},       {8, 1.0f, "BP"},    {8, 7.0f, "BP"}};
    for (const Case& c : cases)
        EXPECT_EQ(f->parameterValueToText(c.index, c.value), c.text) << c.index << " " << c.value;
    f->setParameterValue(7, 1.0f);
    EXPECT_EQ(f->parameterValueToText(5, 0.5f), "406 Hz");
}

TEST(ZntOtaFilter, CutoffRangeFollowsTheOffsetAndReadsItsOwnText)
{
    auto f = makeFilter<ZntOtaFilter>();
    for (const char* settings : {"{}", "{\"cutoffOffset\": 0}"})
    {
        f->getSettings()->setState(parse(settings));
        const auto [lo, hi] = f->getParameterRange(5);
        EXPECT_NEAR(f->normalizeParameterValue(5, lo), 0.0f, 1e-5f) << settings;
        EXPECT_NEAR(f->normalizeParameterValue(5, hi), 1.0f, 1e-5f) << settings;
        EXPECT_EQ(f->getParameterRange(6), (std::pair<float, float>{0.0f, 100.0f}));
    }
    const auto& scale = Tolvane::TuningScale::getDefault();
    EXPECT_FLOAT_EQ(f->getParameterRange(5).first, scale.noteToFrequency(0.0f));
    f->getSettings()->setState(parse("{}"));
    EXPECT_NEAR(f->textToParameterValue(5, f->parameterValueToText(5, 0.8f)), 0.8f, 2e-3f);
}

TEST(ZntOtaFilter, SettingsSaveReadAndBound)
{
    auto f = makeFilter<ZntOtaFilter>();
    auto& s = f->getOtaSettings();
    struct Case
    {
        const char* json;
        std::int64_t oversample;
        float cutoffTime;
        bool mono;
        const char* what;
    };
    const Case cases[] = {
        {"{}", 1, 50.0f, false, "defaults"},
        {R"({"oversample": 0, "cutoffSmoothingTimeMs": 5, "monoInput": true})", 0, 5.0f, true, "values taken"},
        {R"({"oversample": 3})", 2, 50.0f, false, "oversample above 2 is 2 (decided)"},
        {R"({"oversample": -4})", 0, 50.0f, false, "negative oversample is 0"},
        {R"({"oversample": "2", "monoInput": 1, "cutoffSmoothingTimeMs": "7"})", 1, 50.0f, false, "wrong kinds read as absent"},
        {R"({"cutoffSmoothingTimeMs": -30})", 1, 0.0f, false, "negative time is 0 (decided)"},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(s.setState(parse(c.json)));
        const auto v = s.get();
        EXPECT_EQ(v.oversample, c.oversample) << c.what;
        EXPECT_EQ(v.cutoffSmoothingTimeMs, c.cutoffTime) << c.what;
        EXPECT_EQ(v.monoInput, c.mono) << c.what;
    }
    s.setState(parse(R"({"oversample": 2, "cutoffOffset": 3.5, "cutoffApproximation": false, "rezSmoothingTimeMs": 9})"));
    picojson::value saved;
    s.getState(saved);
    s.resetToDefaults();
    s.setState(saved);
    EXPECT_EQ(s.get().oversample, 2);
    EXPECT_EQ(s.get().cutoffOffset, 3.5f);
    EXPECT_FALSE(s.get().cutoffApproximation);
    EXPECT_EQ(s.get().rezSmoothingTimeMs, 9.0f);
    EXPECT_EQ(Tolvane::Json::find(saved, "xfadeSmoothingTimeMs"), nullptr);
}

// Decided: "oversample" outside 0..2 is clamped, so the module still has voices (the N = 4 ones).
TEST(ZntOtaFilter, VoiceTypeFollowsOversampleAndApproximation)
{
    auto f = makeFilter<ZntOtaFilter>();
    f->getSettings()->setState(parse(R"({"oversample": 3, "cutoffApproximation": false})"));
    auto manager = f->createVoiceManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_GT(manager->getPoolSize(), 0);
    using Voice4Library = ZntOtaFilter::Voice<DualSvfWithFeedback<float, 4, false>>;
    using Voice1Polynomial = ZntOtaFilter::Voice<DualSvfWithFeedback<float, 1, true>>;
    EXPECT_NE(dynamic_cast<Voice4Library*>(manager->getPoolVoice(0)), nullptr);
    f->getSettings()->setState(parse(R"({"oversample": 0})"));
    manager = f->createVoiceManager();
    EXPECT_NE(dynamic_cast<Voice1Polynomial*>(manager->getPoolVoice(0)), nullptr);
    EXPECT_EQ(alignof(Voice1Polynomial) % 32, 0u);
}

TEST(ZntOtaFilter, TwelveDbSwitchJumpsTheResonanceWithoutAGlide)
{
    VoiceRig<> rig({{6, 1.0f}, {7, 1.0f}});
    EXPECT_EQ(rig.voice->getRezSmoother().target, 1.0f);
    rig.voice->setModulatedValue(7, 0.0f);
    EXPECT_FALSE(rig.voice->isTwelveDb());
    EXPECT_FLOAT_EQ(rig.voice->getRezSmoother().current, 0.7f);
    EXPECT_TRUE(rig.voice->getRezSmoother().settled);
    EXPECT_NEAR(rig.voice->getFilter().getCoefficients().k, 0.6f, 1e-6f) << "the core hears the jump at once";
    rig.voice->setModulatedValue(7, 1.0f);
    EXPECT_FLOAT_EQ(rig.voice->getRezSmoother().current, 1.0f);
}

TEST(ZntOtaFilter, MonoInputReadsOnlyTheFirstChannel)
{
    auto run = [](float mix) {
        VoiceRig<> rig;
        rig.module->getSettings()->setState(parse(R"({"monoInput": true})"));
        rig.voice->settingsChanged();
        rig.voice->setModulatedValue(3, mix);
        StereoBuffers b(512);
        for (int i = 0; i < 512; ++i)
        {
            b.inL[i] = mix == 0.0f ? std::sin(0.05f * i) : 0.0f;
            b.inR[i] = std::sin(0.1f * i);
        }
        rig.render(b);
        return b;
    };
    const StereoBuffers wet = run(1.0f);
    EXPECT_EQ(peakOf(wet.outL), 0.0f) << "a signal on the second input only gives silence";
    EXPECT_EQ(peakOf(wet.outR), 0.0f);
    const StereoBuffers dry = run(0.0f);
    EXPECT_EQ(dry.outL, dry.inL);
    EXPECT_EQ(dry.outR, dry.inL) << "both outputs carry the first input";
}

// Decided: a modulated "Mode" outside 0..1 still selects a mode (clamped) instead of leaving the
// output buffer stale and ending the voice.
TEST(ZntOtaFilter, ModeOutsideItsRangeIsClamped)
{
    for (float mode : {1.6f, -3.0f, NAN})
    {
        VoiceRig<> rig;
        rig.voice->setModulatedValue(8, mode);
        StereoBuffers b(256);
        for (int i = 0; i < 256; ++i)
            b.inL[i] = b.inR[i] = i == 0 ? 1.0f : 0.0f;
        std::fill(b.outL.begin(), b.outL.end(), 123.0f);
        EXPECT_TRUE(rig.voice->render(b.inputs(), b.outputs(), 0, 256)) << mode;
        EXPECT_LT(peakOf(b.outL), 10.0f) << mode << ": the output was written";
    }
}

TEST(ZntOtaFilter, CutoffWithoutSmoothingTakesEffectInTheNextBlock)
{
    VoiceRig<> rig;
    rig.module->getSettings()->setState(parse(R"({"cutoffSmoothingTimeMs": 0})"));
    rig.voice->settingsChanged();
    rig.voice->setModulatedValue(5, 0.2f);
    StereoBuffers b(16);
    rig.render(b);
    EXPECT_TRUE(rig.voice->getCutoffSmoother().settled);
    EXPECT_FLOAT_EQ(rig.voice->getCutoffSmoother().current,
                    Znt::Filter::cutoffFrequency(0.2f, 12.0f) * rig.module->getSamplePeriod());
}

TEST(ZntOtaFilter, ImpulseResponseIsWhatAVoiceGivesAnImpulse)
{
    // The drawn curve comes from what the voices play: their oversampling (2x here) and their
    // resonance (0.7 of "Rez" at the 24 dB slope).
    for (const float twelveDb : {0.0f, 1.0f})
    {
        SCOPED_TRACE(twelveDb);
        VoiceRig<> rig({{5, 0.6f}, {6, 0.8f}, {7, twelveDb}, {8, 0.5f}});
        StereoBuffers b(256);
        b.inL[0] = b.inR[0] = 1.0f;
        rig.render(b);
        std::vector<float> response(256, 0.0f);
        rig.module->computeImpulseResponse(response);
        for (std::size_t i = 0; i < response.size(); ++i)
            ASSERT_NEAR(response[i], b.outL[i], 1e-6f + 1e-4f * std::fabs(b.outL[i])) << i;
        std::vector<float> again(256, 0.0f);
        rig.module->computeImpulseResponse(again);
        EXPECT_EQ(again, response) << "every call starts from a cleared state";
        std::vector<float> one(1, 0.0f);
        rig.module->computeImpulseResponse(one);
        EXPECT_EQ(one[0], response[0]);
    }
}

TEST(ZntOtaFilter, DataVersionMovesForResponseParametersOnly)
{
    auto f = makeFilter<ZntOtaFilter>();
    const std::int32_t start = f->getDataVersion();
    EXPECT_GE(start, 1);
    f->setParameterValue(3, 0.3f);
    EXPECT_EQ(f->getDataVersion(), start);
    for (int i = 5; i <= 8; ++i)
        f->setParameterValue(i, f->getParameterValue(i)); // also for an unchanged value
    EXPECT_EQ(f->getDataVersion(), start + 4);
    EXPECT_EQ(f->getNumWaveforms(), 1);
}

TEST(ZntOtaFilter, SteadyRenderDoesNotAllocateAndStaysBounded)
{
    for (const char* settings : {R"({"oversample": 0})", R"({"oversample": 2, "cutoffApproximation": false})"})
    {
        auto f = makeFilter<ZntOtaFilter>();
        f->getSettings()->setState(parse(settings));
        f->setParameterValue(6, 1.0f);
        auto manager = f->createVoiceManager();
        auto* voice = static_cast<Znt::ZntPlugin::ZntVoice*>(manager->getPoolVoice(0));
        voice->startVoice();
        StereoBuffers b(128);
        Tolvane::Dsp::FastRandom r;
        float peak = 0.0f;
        V3Test::AllocationCounter counter;
        for (int block = 0; block < 400; ++block)
        {
            voice->setModulatedValue(5, block % 2 == 0 ? 1.0f : 0.97f);
            voice->setModulatedValue(7, block % 3 == 0 ? 1.0f : 0.0f);
            voice->setModulatedValue(8, static_cast<float>(block % 3) * 0.5f);
            for (int i = 0; i < 128; ++i)
                b.inL[i] = b.inR[i] = r.bipolar();
            voice->render(b.inputs(), b.outputs(), 0, 128);
            peak = std::max(peak, std::max(peakOf(b.outL), peakOf(b.outR)));
        }
        EXPECT_EQ(counter.count(), 0u) << settings;
        EXPECT_LT(peak, 100.0f) << settings << ": top cutoff, full resonance";
    }
}

TEST(ZntOtaFilter, TopOfTheRangeRingsAtLowRatesInsteadOfFreezing)
{
    // With 4 sub-steps a cutoff above about 0.77 of the host rate (the top of the range at 22.05
    // and 32 kHz) locked the high-pass and band-pass loops at high resonance into a cycle of one
    // period per host sample, which the last sub-step read as a constant of about 1.6, the input
    // lost. Now the voice rings or passes the wave at every corner, as at 44.1 kHz (under the
    // sanitizers at 22.05 kHz only).
    struct Corner
    {
        float cutoff, rez, twelveDb, mode;
    };
    std::vector<Corner> corners;
    for (const float cutoff : {0.95f, 1.0f})
        for (const float rez : {0.9f, 1.0f})
            for (const float twelveDb : {0.0f, 1.0f})
                for (const float mode : {0.5f, 1.0f})
                    corners.push_back({cutoff, rez, twelveDb, mode});
    for (const float rate : V3Test::fullOrShort<float>({22050.0f, 32000.0f, 44100.0f}, {22050.0f}))
    {
        V3Test::FilterModuleRig rig(rate);
        V3Test::FilterModuleRig::Built built = rig.build("@OTAF", R"({"oversample": 2})");
        for (const bool noise : {false, true})
        {
            std::vector<float> in(static_cast<std::size_t>(0.3 * rate));
            Tolvane::Dsp::FastRandom random;
            for (std::size_t i = 0; i < in.size(); ++i)
                in[i] = noise ? random.bipolar() : static_cast<float>(2.0 * std::fmod(110.0 * static_cast<double>(i) / rate, 1.0) - 1.0);
            for (const Corner& c : corners)
            {
                V3Test::FilterModuleRig::start(built, {{5, c.cutoff}, {6, c.rez}, {7, c.twelveDb}, {8, c.mode}});
                const std::vector<float> out = V3Test::FilterModuleRig::render(built, in);
                double sum = 0.0, squares = 0.0;
                const std::size_t from = out.size() / 2;
                for (std::size_t i = from; i < out.size(); ++i)
                {
                    sum += out[i];
                    squares += static_cast<double>(out[i]) * out[i];
                }
                const double n = static_cast<double>(out.size() - from);
                const double deviation = std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)));
                EXPECT_GT(deviation, 0.1) << (noise ? "noise" : "saw") << " at " << rate << " Hz, cutoff " << c.cutoff << ", rez " << c.rez
                                          << (c.twelveDb > 0.5f ? ", 12 dB" : ", 24 dB") << (c.mode > 0.75f ? ", band-pass" : ", high-pass");
            }
        }
    }
}

TEST(ZntOtaFilter, CutoffOffsetAtItsTopStaysFiniteAtHighRates)
{
    // "cutoffOffset" +127 semitones holds the cutoff at the stable limit. Above about 69 kHz the
    // feedback, read ahead of the sub-step, turned the loops at full resonance unstable below
    // that limit: at 176.4 kHz and up every mode went to non-finite samples (a layer's output
    // stage silenced them) with 1 or 2 sub-steps.
    const std::vector<float> rates = V3Test::fullOrShort<float>({88200.0f, 96000.0f, 128000.0f, 176400.0f, 192000.0f, 384000.0f}, {192000.0f});
    for (const float rate : rates)
    {
        V3Test::FilterModuleRig rig(rate);
        for (const char* settings : {R"({"oversample":0,"cutoffOffset":127})", R"({"oversample":1,"cutoffOffset":127})",
                                     R"({"oversample":2,"cutoffOffset":127})", R"({"oversample":1,"cutoffOffset":127,"cutoffApproximation":false})"})
        {
            V3Test::FilterModuleRig::Built built = rig.build("@OTAF", settings);
            std::vector<float> in(static_cast<std::size_t>(0.05 * rate));
            Tolvane::Dsp::FastRandom random;
            for (float& x : in)
                x = random.bipolar();
            for (const float rez : {0.9f, 1.0f})
                for (const float twelveDb : {0.0f, 1.0f})
                    for (const float mode : {0.0f, 0.5f, 1.0f})
                    {
                        V3Test::FilterModuleRig::start(built, {{5, 1.0f}, {6, rez}, {7, twelveDb}, {8, mode}});
                        const std::vector<float> out = V3Test::FilterModuleRig::render(built, in);
                        float peak = 0.0f;
                        bool finite = true;
                        for (const float y : out)
                        {
                            finite = finite && std::isfinite(y);
                            peak = std::max(peak, std::fabs(y));
                        }
                        EXPECT_TRUE(finite && peak <= 4.0f) << settings << " at " << rate << " Hz, rez " << rez << ", mode " << mode
                                                           << (twelveDb > 0.5f ? ", 12 dB" : ", 24 dB") << ": peak " << peak;
                    }
        }
    }
}

TEST(ZntOtaFilter, ResponseCurveFollowsTheDataVersion)
{
    auto f = makeFilter<ZntOtaFilter>();
    f->setParameterValue(5, 0.3f);
    auto curve = f->getWaveformProvider(0, 200, 0);
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->getNumSamples(), 256u);
    EXPECT_EQ(curve->getRevision(), f->getDataVersion()) << "computed for the version it was made at";
    std::vector<float> before;
    for (std::uint64_t i = 0; i < 256; ++i)
    {
        before.push_back(curve->getSample(i));
        ASSERT_TRUE(std::isfinite(before.back())) << i;
    }
    EXPECT_FALSE(curve->setRevision(f->getDataVersion())) << "same version: nothing to recompute";
    f->setParameterValue(5, 0.9f);
    EXPECT_TRUE(curve->setRevision(f->getDataVersion()));
    float moved = 0.0f;
    for (std::uint64_t i = 0; i < 256; ++i)
        moved = std::max(moved, std::fabs(curve->getSample(i) - before[i]));
    EXPECT_GT(moved, 6.0f) << "a cutoff far up moves the curve by more than 6 dB somewhere";
}

namespace
{
/** Both outputs of a voice over blocks of varied length, with the cutoff and the resonance moved
    (so they glide) part way; a loud noise input drives the saturators and the output limit. */
template <typename V>
std::vector<float> renderOtaWithGlides(std::initializer_list<std::pair<int, float>> values, bool mono)
{
    VoiceRig<V> rig(values);
    if (mono)
    {
        rig.module->getSettings()->setState(parse(R"({"monoInput": true})"));
        rig.voice->settingsChanged();
    }
    Tolvane::Dsp::FastRandom r;
    std::vector<float> out;
    const int lengths[] = {1, 7, 64, 300, 512, 33};
    for (int block = 0; block < 12; ++block)
    {
        if (block == 2)
            rig.voice->setModulatedValue(ZntOtaFilter::kCutoff, 0.85f);
        if (block == 5)
            rig.voice->setModulatedValue(ZntOtaFilter::kRez, 1.0f);
        StereoBuffers b(lengths[block % 6]);
        for (std::size_t i = 0; i < b.inL.size(); ++i)
        {
            b.inL[i] = 3.0f * r.bipolar();
            b.inR[i] = 0.5f * r.bipolar();
        }
        rig.render(b);
        out.insert(out.end(), b.outL.begin(), b.outL.end());
        out.insert(out.end(), b.outR.begin(), b.outR.end());
    }
    return out;
}
} // namespace

TEST(ZntOtaFilter, VexLoopsGiveTheBaselineSamplesBitForBit)
{
    bool& vex = Tolvane::Dsp::vexLoopsEnabled();
    const bool available = vex;
    if (!available)
        GTEST_SKIP() << "the processor runs no AVX";
    struct Case
    {
        float mode;
        float twelveDb;
        bool mono;
    };
    const Case cases[] = {{0.0f, 0.0f, false}, {0.0f, 1.0f, false}, {0.5f, 0.0f, false},
                          {1.0f, 1.0f, false}, {0.0f, 0.0f, true},  {1.0f, 0.0f, true}};
    for (const Case& c : cases)
    {
        const std::initializer_list<std::pair<int, float>> values = {{ZntOtaFilter::kMode, c.mode}, {ZntOtaFilter::kTwelveDb, c.twelveDb}};
        vex = false;
        const std::vector<float> baseline2 = renderOtaWithGlides<OtaDefaultVoice>(values, c.mono);
        const std::vector<float> baseline4 = renderOtaWithGlides<ZntOtaFilter::Voice<DualSvfWithFeedback<float, 4, false>>>(values, c.mono);
        vex = true;
        EXPECT_EQ(renderOtaWithGlides<OtaDefaultVoice>(values, c.mono), baseline2) << "N 2, mode " << c.mode << " 12dB " << c.twelveDb << " mono " << c.mono;
        EXPECT_EQ((renderOtaWithGlides<ZntOtaFilter::Voice<DualSvfWithFeedback<float, 4, false>>>(values, c.mono)), baseline4)
            << "N 4, mode " << c.mode << " 12dB " << c.twelveDb << " mono " << c.mono;
    }
    vex = available;
}

namespace
{
/** What a voice over core F renders in a block, sample by sample from its state as the block
    begins (the core, its DC blocker and both smoothers, copied), through the core's lane-by-lane
    path: the core's sub-steps (each sample's coefficients while a glide runs), the blocker, the
    output limiter and the mix; the mono path reads the first channel and writes it to both. */
template <typename V, SvfMode M, bool Slope24>
void referenceBlock(V& voice, const StereoBuffers& b, bool mono, float mix, std::vector<float>& outL, std::vector<float>& outR)
{
    using F = typename V::Filter;
    F core = voice.laneState().filter;
    Tolvane::Dsp::DcBlocker<VFloat2> dc = voice.laneState().dcBlocker;
    Tolvane::Dsp::ParameterSmoother cutoff = voice.getCutoffSmoother();
    Tolvane::Dsp::ParameterSmoother rez = voice.getRezSmoother();
    const bool cutoffMoves = !cutoff.settled;
    const bool rezMoves = !rez.settled;
    for (std::size_t i = 0; i < b.inL.size(); ++i)
    {
        if (cutoffMoves || rezMoves)
        {
            if (cutoffMoves)
                cutoff.step();
            if (rezMoves)
                rez.step();
            core.setCoefficients(cutoffMoves ? cutoff.current : cutoff.target, rezMoves ? rez.current : rez.target);
        }
        const VFloat2 x(b.inL[i], mono ? 0.0f : b.inR[i]);
        const float left = core.template process<M, Slope24>(0, x.lane(0));
        const VFloat2 filtered(left, core.template process<M, Slope24>(1, x.lane(1)));
        const VFloat2 y = Tolvane::Dsp::limitFilterOutput(Tolvane::Dsp::DcBlocker<VFloat2>::step(filtered, dc.mean, VFloat2(dc.g)));
        const VFloat2 out = x + (y - x) * VFloat2(mix);
        outL.push_back(out.lane(0));
        outR.push_back(mono ? out.lane(0) : out.lane(1));
    }
}

/** The bits of the floats that differ between a and b, as "index: a / b" for the first few. */
std::string bitDifferences(const std::vector<float>& a, const std::vector<float>& b)
{
    std::string text;
    int shown = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size() && shown < 4; ++i)
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i]))
        {
            text += std::to_string(i) + ": " + std::to_string(a[i]) + " / " + std::to_string(b[i]) + "; ";
            ++shown;
        }
    return a.size() == b.size() ? text : text + "sizes differ";
}

template <typename V>
void expectLoopsGiveTheCoreSamples(const char* settings, float rate)
{
    V3Test::FilterModuleRig rig(rate);
    V3Test::FilterModuleRig::Built built = rig.build("@OTAF", settings);
    auto* voice = dynamic_cast<V*>(built.voice);
    ASSERT_NE(voice, nullptr) << settings;
    const bool mono = std::string(settings).find("\"monoInput\": true") != std::string::npos;
    Tolvane::Dsp::FastRandom random;
    for (const float mode : {0.0f, 0.5f, 1.0f})
        for (const float twelveDb : {0.0f, 1.0f})
        {
            const float mix = 0.75f;
            V3Test::FilterModuleRig::start(built, {{Znt::ZntEffect::kDryWet, mix}, {5, 0.45f}, {6, 0.9f}, {7, twelveDb}, {8, mode}});
            std::vector<float> outL, outR, wantL, wantR;
            // Steady spans and frames, a glide of both over spans and frames, steady again.
            const int lengths[] = {64, 1, 37, 1, 1, 64, 1, 300, 1, 64};
            for (int block = 0; block < 10; ++block)
            {
                if (block == 2)
                {
                    voice->setModulatedValue(ZntOtaFilter::kCutoff, 0.8f);
                    voice->setModulatedValue(ZntOtaFilter::kRez, 0.3f);
                }
                StereoBuffers b(lengths[block]);
                for (std::size_t i = 0; i < b.inL.size(); ++i)
                {
                    b.inL[i] = 3.0f * random.bipolar();
                    b.inR[i] = 0.5f * random.bipolar();
                }
                const int m = Tolvane::Dsp::svfModeIndex(mode);
                auto reference = [&]<SvfMode M>() {
                    if (twelveDb > 0.5f)
                        referenceBlock<V, M, false>(*voice, b, mono, mix, wantL, wantR);
                    else
                        referenceBlock<V, M, true>(*voice, b, mono, mix, wantL, wantR);
                };
                if (m == 0)
                    reference.template operator()<SvfMode::lowPass>();
                else if (m == 1)
                    reference.template operator()<SvfMode::highPass>();
                else
                    reference.template operator()<SvfMode::bandPass>();
                voice->render(b.inputs(), b.outputs(), 0, lengths[block]);
                outL.insert(outL.end(), b.outL.begin(), b.outL.end());
                outR.insert(outR.end(), b.outR.begin(), b.outR.end());
            }
            EXPECT_EQ(bitDifferences(outL, wantL), "") << settings << " at " << rate << " Hz, mode " << mode << ", 12 dB " << twelveDb << ": left";
            EXPECT_EQ(bitDifferences(outR, wantR), "") << settings << " at " << rate << " Hz, mode " << mode << ", 12 dB " << twelveDb << ": right";
        }
}
} // namespace

// Every loop the voices choose (each sub-step count and sine pair, rate band, mode, slope and
// path, steady and gliding, spans and single frames, in both instruction sets) gives, bit for
// bit, the samples of the core's lane-by-lane path through the same blocker, limiter and mix.
TEST(ZntOtaFilter, EveryLoopGivesTheSamplesOfTheLaneByLaneCore)
{
    bool& vex = Tolvane::Dsp::vexLoopsEnabled();
    const bool available = vex;
    for (const bool useVex : {false, true})
    {
        if (useVex && !available)
            continue;
        vex = useVex;
        for (const float rate : {32000.0f, 44100.0f, 96000.0f})
            for (const char* path : {"false", "true"})
            {
                const std::string mono = std::string(R"(, "monoInput": )") + path + "}";
                const std::string s[] = {R"({"oversample": 0, "cutoffApproximation": true)" + mono, R"({"oversample": 0, "cutoffApproximation": false)" + mono,
                                         R"({"oversample": 1, "cutoffApproximation": true)" + mono, R"({"oversample": 1, "cutoffApproximation": false)" + mono,
                                         R"({"oversample": 2, "cutoffApproximation": true)" + mono, R"({"oversample": 2, "cutoffApproximation": false)" + mono};
                expectLoopsGiveTheCoreSamples<ZntOtaFilter::Voice<DualSvfWithFeedback<float, 1, true>>>(s[0].c_str(), rate);
                expectLoopsGiveTheCoreSamples<ZntOtaFilter::Voice<DualSvfWithFeedback<float, 1, false>>>(s[1].c_str(), rate);
                expectLoopsGiveTheCoreSamples<ZntOtaFilter::Voice<DualSvfWithFeedback<float, 2, true>>>(s[2].c_str(), rate);
                expectLoopsGiveTheCoreSamples<ZntOtaFilter::Voice<DualSvfWithFeedback<float, 2, false>>>(s[3].c_str(), rate);
                expectLoopsGiveTheCoreSamples<ZntOtaFilter::Voice<DualSvfWithFeedback<float, 4, true>>>(s[4].c_str(), rate);
                expectLoopsGiveTheCoreSamples<ZntOtaFilter::Voice<DualSvfWithFeedback<float, 4, false>>>(s[5].c_str(), rate);
            }
    }
    vex = available;
}
