// The multimode filter module "@XPANDF" and its voice: descriptor, texts, settings and the
// variant they choose, glides, the mix, the response display's impulse response, steady render.

#include "engine/filters/FilterModules.h"
#include "engine/filters/XPanderFilterEffect.h"
#include "engine/filters/XPanderFilterVoice.h"
#include "engine/filters/dsp/CutoffScale.h"
#include "engine/modules/ModuleFactories.h"
#include "kernel/FastRandom.h"
#include "kernel/Json.h"
#include "kernel/JsonObject.h"
#include "kernel/TuningScale.h"
#include "tests/engine/filters/FilterTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

using namespace V3Test;
using Tolvane::Dsp::XPanderFilter;
using Znt::XPanderFilterEffect;
using Znt::XPanderVariant;

namespace
{
/** The voice type the module builds for P and n (its prewarp m the settings', see expectBuilt). */
template <int P, int M, int N>
using XVoice = Znt::XPanderVoice<P, N>;
using DefaultVoice = XVoice<2, 0, 0>;

picojson::value parseJson(const std::string& text)
{
    picojson::value v;
    const std::string error = Tolvane::JsonText::parse(text, v);
    EXPECT_TRUE(error.empty()) << error;
    return v;
}

/** A module without instrument (44100 Hz) and one started default voice. */
struct XPanderRig
{
    explicit XPanderRig(std::initializer_list<std::pair<int, float>> values = {}, const char* settings = "{}")
    {
        module->getSettings()->setState(parseJson(settings));
        for (const auto& [i, v] : values)
            module->setParameterValue(i, v);
        voice = std::make_unique<DefaultVoice>(module.get());
        voice->startVoice();
    }
    void render(StereoBuffers& b) { voice->render(b.inputs(), b.outputs(), 0, static_cast<int>(b.outL.size())); }

    FilterPtr<XPanderFilterEffect> module = makeFilter<XPanderFilterEffect>();
    std::unique_ptr<DefaultVoice> voice;
};

Znt::XPanderFilterSettingsValues loaded(const std::string& json)
{
    XPanderFilterEffect::ZntXPanderFilterSettings s;
    s.setState(parseJson(json));
    return s.get();
}
} // namespace

TEST(XPanderFilterEffect, CreatedByIdWithItsDescriptorAndParameters)
{
    Znt::registerFilterModules();
    FilterPtr<Znt::ZntEffect> made(Znt::EffectsFactory::instance()->createPlugin("@XPANDF", nullptr, "x"));
    ASSERT_NE(dynamic_cast<XPanderFilterEffect*>(made.get()), nullptr);
    const Znt::ZntPluginInfo& info = made->getPluginInfo();
    EXPECT_EQ(info.name, "XPander Filter");
    EXPECT_EQ(info.category, "Filters\\Multi");
    EXPECT_EQ(info.flags, 0x1eu);
    EXPECT_FLOAT_EQ(info.weight, 0.1f);

    auto f = makeFilter<XPanderFilterEffect>();
    ASSERT_EQ(f->getNumParameters(), 10);
    const char* names[] = {"Cutoff", "Rez", "Mode", "", ""};
    const float defaults[] = {0.5f, 0.5f, 0.0f, 0.0f, 0.0f};
    for (int i = 5; i < 10; ++i)
    {
        EXPECT_EQ(f->getParameterName(i), names[i - 5]) << i;
        EXPECT_EQ(f->getParameterDefaultValue(i), defaults[i - 5]) << i;
        EXPECT_FALSE(f->isParameterBipolar(i)) << i;
        EXPECT_EQ(f->affectsResponse(i), true) << i;
    }
    EXPECT_FALSE(f->affectsResponse(4));
    const auto [lo, hi] = f->getParameterRange(5);
    EXPECT_NEAR(lo, 8.18f, 0.01f);
    EXPECT_EQ(hi, 18000.0f);
    EXPECT_EQ(f->getParameterRange(6), (std::pair<float, float>{0.0f, 100.0f}));
}

TEST(XPanderFilterEffect, DisplayTextsAndTypedCutoffs)
{
    auto f = makeFilter<XPanderFilterEffect>();
    const auto& scale = Tolvane::TuningScale::getDefault();
    struct Case
    {
        int index;
        float value;
        const char* text;
    };
    // The cutoff names where the response peaks; at "Rez" 0.75 the loop rings at cutoffHz.
    f->setParameterValue(6, 0.75f);
    const Case cases[] = {
        {5, 0.5f, "392 Hz"},
        {5, 1.0f, "18.02 kHz"},
        {5, scale.frequencyToNote(999.6f / 1.001f) / 134.0f, "1000 Hz"}, // the form follows the unrounded frequency
        {6, 0.5f, "50 %"},
        {7, 0.0f, "LP1"},
        {7, 0.5f, "HP1"},
        {7, 1.0f, "Phaser"},
        {8, 0.95f, "Notch"},
        {7, 1.4f, "Phaser"}, // a modulated value beyond the range keeps to the last row
        {8, -0.2f, "LP1"},
        {9, 0.25f, "25 %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f->parameterValueToText(c.index, c.value), c.text) << c.index << " at " << c.value;

    EXPECT_NEAR(f->normalizeParameterValue(5, 1000.0f), 0.621f, 5e-4f);
    EXPECT_EQ(f->normalizeParameterValue(5, 1000.0f), scale.frequencyToNote(1000.0f) / 134.0f);
    EXPECT_EQ(f->normalizeParameterValue(5, 20000.0f), f->normalizeParameterValue(5, 18000.0f));
    const auto typedBack = [&](const char* typed) {
        double hz = 0.0;
        EXPECT_TRUE(Znt::Filter::parseFrequencyText(f->parameterValueToText(5, f->textToParameterValue(5, typed)), hz));
        return hz;
    };
    EXPECT_NEAR(typedBack("1 kHz"), 1000.0, 1.0);
    // At "Rez" 0.5 the LP1 response peaks at 0.94 of cutoffHz.
    f->setParameterValue(6, 0.5f);
    EXPECT_EQ(f->parameterValueToText(5, 0.5f), "368 Hz");
    EXPECT_NEAR(typedBack("1 kHz"), 1000.0, 1.0);
    EXPECT_NEAR(f->normalizeParameterValue(6, 50.0f), 0.5f, 1e-6f);
}

TEST(XPanderFilterEffect, DataVersionRisesForTheResponseParametersOnly)
{
    auto f = makeFilter<XPanderFilterEffect>();
    EXPECT_EQ(f->getDataVersion(), 1);
    for (int i = 0; i < 10; ++i)
    {
        const std::int32_t before = f->getDataVersion();
        f->setParameterValue(i, 0.7f);
        EXPECT_EQ(f->getDataVersion(), before + (i >= 5 ? 1 : 0)) << i;
    }
}

TEST(XPanderFilterEffect, SettingsLoadBoundAndChooseTheVariant)
{
    struct Case
    {
        const char* json;
        XPanderVariant variant;
        const char* what;
    };
    const Case cases[] = {
        {"{}", {2, 0, 0}, "defaults"},
        {R"({"oversample": 0})", {2, 0, 0}, "0 is 2x as 1 is"},
        {R"({"oversample": 2})", {4, 0, 0}, "4x"},
        {R"({"oversample": 5})", {4, 0, 0}, "limited to 2"},
        {R"({"oversample": -1})", {2, 0, 0}, "a negative value still gives voices"},
        {R"({"oversample": 2.0})", {4, 0, 0}, "an integer written as a real reads by value"},
        {R"({"cutoffApproximationMode": 1})", {2, 1, 0}, "mode key"},
        {R"({"cutoffApproximation": false, "cutoffApproximationMode": 1})", {2, 2, 0}, "the legacy key wins"},
        {R"({"cutoffApproximation": true, "cutoffApproximationMode": 2})", {2, 0, 0}, "the legacy key wins"},
        {R"({"cutoffApproximationMode": 7})", {2, 2, 0}, "other modes take the tangent"},
        {R"({"cutoffApproximationMode": 4294967297})", {2, 1, 0}, "compared as a 32-bit value"},
        {R"({"distortionModel": 1})", {2, 0, 1}, "saturator 1"},
        {R"({"distortionModel": -3, "oversample": 2, "cutoffApproximationMode": 1})", {4, 1, 2}, "other models: saturator 2"},
        {R"({"oversample": "2", "distortionModel": true, "cutoffApproximation": 1, "cutoffApproximationMode": 1})",
         {2, 1, 0}, "keys of the wrong kind read as absent"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XPanderFilterEffect::chooseVariant(loaded(c.json)), c.variant) << c.json << ": " << c.what;

    const auto bounded = loaded(R"({"oversample": -4, "cutoffSmoothingTimeMs": -5, "rezSmoothingTimeMs": -0.5,
        "morphSmoothingTimeMs": "9", "dryWetSmoothingTimeMs": 7})");
    EXPECT_EQ(bounded.oversample, 0);
    EXPECT_EQ(bounded.cutoffSmoothingTimeMs, 0.0f) << "a negative time would make the glide diverge";
    EXPECT_EQ(bounded.rezSmoothingTimeMs, 0.0f);
    EXPECT_EQ(bounded.morphSmoothingTimeMs, 20.0f) << "a string reads as absent";
    EXPECT_EQ(bounded.dryWetSmoothingTimeMs, 7.0f);
}

TEST(XPanderFilterEffect, FreshSettingsSaveEveryKeyWithItsKind)
{
    XPanderFilterEffect::ZntXPanderFilterSettings s;
    picojson::value saved;
    s.save(saved);
    ASSERT_TRUE(saved.is<picojson::object>());
    EXPECT_EQ(saved.get<picojson::object>().size(), 7u);
    struct Key
    {
        const char* key;
        double value;
        bool integer;
    };
    const Key keys[] = {{"cutoffApproximationMode", 0, true}, {"cutoffSmoothingTimeMs", 50, false},
                        {"rezSmoothingTimeMs", 20, false},    {"morphSmoothingTimeMs", 20, false},
                        {"dryWetSmoothingTimeMs", 20, false}, {"distortionModel", 0, true},
                        {"oversample", 1, true}};
    for (const Key& k : keys)
    {
        const picojson::value* v = Tolvane::Json::find(saved, k.key);
        ASSERT_NE(v, nullptr) << k.key;
        EXPECT_EQ(v->is<std::int64_t>(), k.integer) << k.key;
        EXPECT_EQ(Tolvane::Json::getNumber(saved, k.key, -1.0), k.value) << k.key;
    }
    // Round trip through the text form, and load restores defaults for absent keys.
    s.load(parseJson(R"({"oversample": 2, "rezSmoothingTimeMs": 3.5})"));
    picojson::value again;
    s.save(again);
    EXPECT_EQ(loaded(again.serialize()).rezSmoothingTimeMs, 3.5f);
    EXPECT_EQ(loaded(again.serialize()).oversample, 2);
    s.load(parseJson("{}"));
    EXPECT_EQ(s.get().oversample, 1);
}

namespace
{
/** Builds the voice manager of settings and checks that its pool holds voices of P, m, n. */
template <int P, int M, int N>
void expectBuilt(const char* settings)
{
    auto f = makeFilter<XPanderFilterEffect>();
    f->getSettings()->setState(parseJson(settings));
    auto manager = f->createVoiceManager();
    ASSERT_NE(manager, nullptr) << settings;
    Tolvane::IVoice* voice = manager->getPoolVoice(0);
    using Expected = XVoice<P, M, N>;
    auto* built = dynamic_cast<Expected*>(voice);
    ASSERT_NE(built, nullptr) << settings;
    EXPECT_EQ(built->getFilter().getPrewarp(), M) << settings;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(voice) % 32, 0u) << settings;
    EXPECT_EQ(f->getBuiltVariant(), (XPanderVariant{P, M, N})) << settings;
}
} // namespace

TEST(XPanderFilterEffect, EveryVariantIsBuiltFromItsSettings)
{
    expectBuilt<2, 0, 0>("{}");
    expectBuilt<2, 1, 0>(R"({"cutoffApproximationMode": 1})");
    expectBuilt<2, 2, 0>(R"({"cutoffApproximationMode": 2})");
    expectBuilt<2, 0, 1>(R"({"distortionModel": 1})");
    expectBuilt<2, 1, 1>(R"({"cutoffApproximationMode": 1, "distortionModel": 1})");
    expectBuilt<2, 2, 1>(R"({"cutoffApproximation": false, "distortionModel": 1})");
    expectBuilt<2, 0, 2>(R"({"distortionModel": 2})");
    expectBuilt<2, 1, 2>(R"({"cutoffApproximationMode": 1, "distortionModel": 2})");
    expectBuilt<2, 2, 2>(R"({"cutoffApproximationMode": 2, "distortionModel": 2, "oversample": 0})");
    expectBuilt<4, 0, 0>(R"({"oversample": 2})");
    expectBuilt<4, 1, 0>(R"({"oversample": 2, "cutoffApproximationMode": 1})");
    expectBuilt<4, 2, 0>(R"({"oversample": 2, "cutoffApproximationMode": 2})");
    expectBuilt<4, 0, 1>(R"({"oversample": 2, "distortionModel": 1})");
    expectBuilt<4, 1, 1>(R"({"oversample": 2, "cutoffApproximationMode": 1, "distortionModel": 1})");
    expectBuilt<4, 2, 1>(R"({"oversample": 2, "cutoffApproximationMode": 2, "distortionModel": 1})");
    expectBuilt<4, 0, 2>(R"({"oversample": 2, "distortionModel": 2})");
    expectBuilt<4, 1, 2>(R"({"oversample": 2, "cutoffApproximationMode": 1, "distortionModel": 2})");
    expectBuilt<4, 2, 2>(R"({"oversample": 9, "cutoffApproximationMode": 2, "distortionModel": 2})");
    expectBuilt<2, 0, 0>(R"({"oversample": -1})"); // the module keeps its voices
}

TEST(XPanderFilterEffect, NormalisedCutoffStopsAt18kHzAnd049)
{
    EXPECT_EQ(XPanderFilterEffect::cutoffHz(1.0f), 18000.0f) << "note 134 lies above 18 kHz";
    EXPECT_FLOAT_EQ(XPanderFilterEffect::normalisedCutoff(1.0f, 1.0f / 48000.0f), 0.375f);
    EXPECT_EQ(XPanderFilterEffect::normalisedCutoff(1.0f, 1.0f / 32000.0f), 0.49f);
    EXPECT_NEAR(XPanderFilterEffect::normalisedCutoff(0.5f, 1.0f / 48000.0f), 392.0f / 48000.0f, 1e-6f);
    XPanderRig rig({{5, 1.0f}});
    EXPECT_FLOAT_EQ(rig.voice->getCutoffSmoother().target, 18000.0f / 44100.0f);
    EXPECT_TRUE(rig.voice->getCutoffSmoother().settled) << "a started voice begins without a glide";
}

TEST(XPanderFilterEffect, GlidesFollowTheirSettingsTimes)
{
    // Time 0: the new value is in force within the block and settled at its end.
    XPanderRig instant({}, R"({"cutoffSmoothingTimeMs": 0, "rezSmoothingTimeMs": 0})");
    instant.voice->setModulatedValue(5, 0.8f);
    EXPECT_FALSE(instant.voice->getCutoffSmoother().settled);
    StereoBuffers b(64);
    instant.render(b);
    EXPECT_TRUE(instant.voice->getCutoffSmoother().settled);
    EXPECT_EQ(instant.voice->getCutoffSmoother().current, XPanderFilterEffect::normalisedCutoff(0.8f, 1.0f / 44100.0f));

    // A target equal to the current value settles at once.
    XPanderRig rig;
    rig.voice->setModulatedValue(6, 0.9f);
    EXPECT_FALSE(rig.voice->getRezSmoother().settled);
    rig.voice->setModulatedValue(6, 0.5f);
    EXPECT_TRUE(rig.voice->getRezSmoother().settled);

    // The morph alone glides over "morphSmoothingTimeMs" (20 ms: about 882 frames at 44.1 kHz),
    // blending the rows frame by frame.
    XPanderRig morph({{7, 0.0f}, {8, 1.0f}}, R"({"morphSmoothingTimeMs": 20})");
    morph.render(b);
    EXPECT_EQ(morph.voice->getMixWeights(), Tolvane::Dsp::xpanderModeRow(0)) << "settled: the first row";
    morph.voice->setModulatedValue(9, 1.0f);
    EXPECT_TRUE(morph.voice->getCutoffSmoother().settled);
    int frames = 0;
    while (!morph.voice->getMorphSmoother().settled && frames < 44100)
    {
        morph.render(b);
        frames += 64;
        if (frames == 64)
        {
            const float w1 = morph.voice->getMixWeights()[1];
            EXPECT_GT(w1, -4.0f);
            EXPECT_LT(w1, 1.0f) << "between the two rows after the first block";
        }
    }
    EXPECT_GE(frames, 768);
    EXPECT_LE(frames, 1024) << "the glide ends after about 20 ms";
    EXPECT_EQ(morph.voice->getMixWeights()[1], Tolvane::Dsp::xpanderModeRow(11)[1]);

    // A negative time loads as 0: the glide jumps instead of diverging.
    XPanderRig negative({}, R"({"cutoffSmoothingTimeMs": -30})");
    negative.voice->setModulatedValue(5, 0.9f);
    negative.render(b);
    EXPECT_TRUE(negative.voice->getCutoffSmoother().settled);
    EXPECT_TRUE(std::isfinite(peakOf(b.outL)));
}

TEST(XPanderFilterEffect, DryMixReturnsTheInputAndLowPassPassesTheBassWithoutItsOffset)
{
    XPanderRig dry({{3, 0.0f}, {6, 1.0f}});
    StereoBuffers b(512);
    for (int i = 0; i < 512; ++i)
    {
        b.inL[static_cast<std::size_t>(i)] = std::sin(0.3f * static_cast<float>(i));
        b.inR[static_cast<std::size_t>(i)] = 1e-30f * static_cast<float>(i);
    }
    dry.render(b);
    EXPECT_EQ(b.outL, b.inL);
    EXPECT_EQ(b.outR, b.inR) << "bit for bit, denormal inputs included";

    // A small 60 Hz sine comes back at its level on each channel; a constant input fades out,
    // as the offset the saturator makes of an uneven wave does (the wet signal's DC blocker).
    XPanderRig lp({{5, 0.8f}, {6, 0.0f}, {7, 3.0f / 11.0f}});
    StereoBuffers d(44100);
    const double f = 60.0 / 44100.0;
    for (std::size_t i = 0; i < d.inL.size(); ++i)
    {
        d.inL[i] = 0.001f * static_cast<float>(std::sin(6.283185307179586 * f * static_cast<double>(i)));
        d.inR[i] = -2.0f * d.inL[i];
    }
    lp.render(d);
    EXPECT_NEAR(sineAmplitude(d.outL, f, 22050), 0.001, 3e-5);
    EXPECT_NEAR(sineAmplitude(d.outR, f, 22050), 0.002, 6e-5) << "the channels stay apart";

    XPanderRig constant({{5, 0.8f}, {6, 0.0f}, {7, 3.0f / 11.0f}});
    StereoBuffers c(22050);
    std::fill(c.inL.begin(), c.inL.end(), 0.001f);
    constant.render(c);
    EXPECT_GT(c.outL[441], 0.0005f) << "the constant passes at first";
    EXPECT_LT(std::fabs(c.outL.back()), 1e-7f);
}

TEST(XPanderFilterEffect, ModeChangeTakesEffectFromTheNextBlock)
{
    XPanderRig rig({{5, 0.4f}, {7, 0.0f}});
    StereoBuffers b(256);
    std::fill(b.inL.begin(), b.inL.end(), 0.1f);
    std::fill(b.inR.begin(), b.inR.end(), 0.1f);
    rig.render(b);
    rig.voice->setModulatedValue(7, 1.7f); // beyond the range: the last row, "Phaser"
    rig.render(b);
    EXPECT_EQ(rig.voice->getMixWeights(), Tolvane::Dsp::xpanderModeRow(11));
    rig.voice->setModulatedValue(7, -1.0f);
    rig.render(b);
    EXPECT_EQ(rig.voice->getMixWeights(), Tolvane::Dsp::xpanderModeRow(0));
}

TEST(XPanderFilterEffect, ImpulseResponseIsWhatAVoiceOfTheSettingsGivesAQuietImpulse)
{
    for (const char* settings : {"{}", R"({"distortionModel": 2, "oversample": 2})", R"({"cutoffApproximationMode": 2})",
                                 R"({"cutoffApproximationMode": 1, "distortionModel": 1, "oversample": 2})"})
    {
        SCOPED_TRACE(settings);
        auto f = makeFilter<XPanderFilterEffect>();
        f->getSettings()->setState(parseJson(settings));
        f->setParameterValue(5, 0.45f);
        f->setParameterValue(6, 0.4f);
        f->setParameterValue(7, 0.3f);
        std::vector<float> response(2048, std::numeric_limits<float>::quiet_NaN());
        f->computeImpulseResponse(response);
        auto manager = f->createVoiceManager();
        auto* voice = static_cast<Znt::ZntPlugin::ZntVoice*>(manager->getPoolVoice(0));
        voice->startVoice();
        StereoBuffers b(256);
        b.inL[0] = b.inR[0] = 1.0e-3f;
        voice->render(b.inputs(), b.outputs(), 0, 256);
        for (std::size_t i = 0; i < 256; ++i)
            ASSERT_NEAR(response[i] * 1.0e-3f, b.outL[i], 1e-8f + 1e-4f * std::fabs(b.outL[i])) << i;
        for (std::size_t i = 0; i < response.size(); ++i)
            ASSERT_TRUE(std::isfinite(response[i])) << "element " << i;
    }
    auto f = makeFilter<XPanderFilterEffect>();
    std::vector<float> one(1, 0.0f);
    f->computeImpulseResponse(one);
    EXPECT_TRUE(std::isfinite(one[0]));
}

TEST(XPanderFilterEffect, SteadyRenderDoesNotAllocateAndStaysBounded)
{
    for (const char* settings : {"{}", R"({"oversample": 2, "cutoffApproximationMode": 2, "distortionModel": 2})"})
    {
        auto f = makeFilter<XPanderFilterEffect>();
        f->getSettings()->setState(parseJson(settings));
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
            voice->setModulatedValue(5, block % 2 == 0 ? 1.0f : 0.2f);
            voice->setModulatedValue(9, block % 3 == 0 ? 1.0f : 0.0f);
            voice->setModulatedValue(8, block % 5 == 0 ? 0.5f : 1.0f);
            voice->setModulatedValue(3, block % 7 == 0 ? 0.5f : 1.0f);
            for (int i = 0; i < 128; ++i)
            {
                b.inL[static_cast<std::size_t>(i)] = r.bipolar();
                b.inR[static_cast<std::size_t>(i)] = -b.inL[static_cast<std::size_t>(i)];
            }
            voice->render(b.inputs(), b.outputs(), 0, 128);
            peak = std::max(peak, std::max(peakOf(b.outL), peakOf(b.outR)));
        }
        EXPECT_EQ(counter.count(), 0u) << settings;
        EXPECT_LT(peak, 100.0f) << settings;
    }
}

TEST(XPanderFilterEffect, ShippedMorphPresetBuildsItsSettingsVariant)
{
    // content/presets/saw-xpander-morph.json: "@XPANDF" morphing LP4 into BP4 after a saw, at 4x
    // with the m = 1 prewarp and saturator 1. zntrender renders it (tests/tools/FilterPresetsTest).
    const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
    std::ifstream file(root / "content" / "presets" / "saw-xpander-morph.json");
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    const picojson::value preset = parseJson(text.str());
    const picojson::value& fx = preset.get("layers").get(0).get("fxs").get("a").get(0);
    ASSERT_EQ(Tolvane::Json::getString(fx, "path", ""), "@XPANDF");
    auto f = makeFilter<XPanderFilterEffect>();
    ASSERT_TRUE(f->getSettings()->setState(fx.get("pluginSettings")));
    auto manager = f->createVoiceManager();
    ASSERT_NE(manager, nullptr);
    using Expected = XVoice<4, 1, 1>;
    auto* built = dynamic_cast<Expected*>(manager->getPoolVoice(0));
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->getFilter().getPrewarp(), 1);
    EXPECT_EQ(f->getBuiltVariant(), (XPanderVariant{4, 1, 1}));
}

namespace
{
/** Both outputs of a started voice over blocks of varied length, with the cutoff, resonance, morph
    and mix moved (so each glides, alone and together) part way, on a loud noise input. */
template <typename V>
std::vector<float> renderXPanderWithGlides(int prewarp)
{
    FilterPtr<XPanderFilterEffect> module = makeFilter<XPanderFilterEffect>();
    module->getSettings()->setState(parseJson("{\"cutoffApproximationMode\": " + std::to_string(prewarp) + "}"));
    module->setParameterValue(7, 3.0f / 11.0f);
    module->setParameterValue(8, 9.0f / 11.0f);
    module->setParameterValue(9, 0.3f);
    V voice(module.get());
    voice.startVoice();
    Tolvane::Dsp::FastRandom r;
    std::vector<float> out;
    const int lengths[] = {1, 7, 64, 300, 512, 33};
    for (int block = 0; block < 14; ++block)
    {
        if (block == 2)
            voice.setModulatedValue(5, 0.9f);
        if (block == 4)
            voice.setModulatedValue(9, 0.8f);
        if (block == 6)
            voice.setModulatedValue(6, 1.0f);
        if (block == 8)
        {
            voice.setModulatedValue(3, 0.4f);
            voice.setModulatedValue(5, 0.3f);
            voice.setModulatedValue(9, 0.0f);
        }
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

template <int P, int M, int N>
void expectVexLoopsMatchTheBaseline()
{
    bool& vex = Tolvane::Dsp::vexLoopsEnabled();
    vex = false;
    const std::vector<float> baseline = renderXPanderWithGlides<XVoice<P, M, N>>(M);
    vex = true;
    EXPECT_EQ((renderXPanderWithGlides<XVoice<P, M, N>>(M)), baseline) << "P " << P << " m " << M << " n " << N;
}
} // namespace

TEST(XPanderFilterEffect, VexLoopsGiveTheBaselineSamplesBitForBit)
{
    const bool available = Tolvane::Dsp::vexLoopsEnabled();
    if (!available)
        GTEST_SKIP() << "the processor runs no AVX";
    expectVexLoopsMatchTheBaseline<2, 0, 0>();
    expectVexLoopsMatchTheBaseline<4, 1, 1>();
    expectVexLoopsMatchTheBaseline<4, 2, 2>();
    expectVexLoopsMatchTheBaseline<2, 1, 2>();
    Tolvane::Dsp::vexLoopsEnabled() = available;
}
