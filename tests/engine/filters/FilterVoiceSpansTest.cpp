// A filter voice renders the same samples whatever the lengths of its spans: the host's one-frame
// calls take their own path through every voice, which must give what the loops of longer spans
// give, bit for bit, within the limiters' knees and beyond them; and in a layer, where glides
// settle at the control ticks, a glide settles on the same frame however the spans are cut.

#include "engine/filters/FilterModules.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ZntEffect.h"
#include "kernel/FastRandom.h"
#include "kernel/IVoiceManager.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "tests/engine/filters/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
/** A value set on the voice at a frame, as a control tick sets a modulated value. */
struct SpanChange
{
    int frame;
    int index;
    float value;
};

struct SpanCase
{
    const char* id;
    const char* settings;
    std::vector<std::pair<int, float>> values; ///< set on the module before the voice starts
    std::vector<SpanChange> changes;
};

constexpr int kSpanFrames = 4096;
constexpr int kSpanLength = 128;

/** A layer whose instrument ticks every kSpanLength frames: what the voices of its modules read
    of the control-block grid. */
class TickingLayer : public Znt::ILayerHost
{
public:
    Znt::ZntPlugin& getLayerModule() noexcept override { return *module; }
    unsigned getPolyphony() const noexcept override { return 8; }
    void setParametersChanged() noexcept override {}
    Znt::ZntPlugin* module = nullptr;
};

/** Both outputs of a fresh voice of the case over frames of noise at gain, in spans of span
    frames, or of the lengths of pattern in turn where it has any (a span ends at a change's frame,
    so every form sees it at the same frame). In a ticking layer no span crosses a tick, as in the
    instrument. */
std::vector<float> renderInSpans(const SpanCase& c, float gain, int span, bool inTickingLayer = false, const std::vector<int>& pattern = {},
                                 int frames = kSpanFrames)
{
    TickingLayer layer;
    V3Test::FilterPtr<Znt::ZntEffect> module(Znt::EffectsFactory::instance()->createPlugin(c.id, nullptr, "flt"));
    if (module == nullptr)
    {
        ADD_FAILURE() << c.id << " is not registered";
        return {};
    }
    layer.module = module.get();
    if (inTickingLayer)
        module->setLayer(&layer);
    module->start();
    module->setProcessingLevel(0);
    picojson::value s;
    EXPECT_TRUE(Tolvane::JsonText::parse(c.settings, s).empty()) << c.settings;
    if (module->getSettings() != nullptr)
        module->getSettings()->setState(s);
    for (const auto& [index, value] : c.values)
        module->setParameterValue(index, value);
    const std::unique_ptr<Tolvane::IVoiceManager> manager = module->createVoiceManager();
    if (manager == nullptr || manager->getPoolSize() == 0)
    {
        ADD_FAILURE() << c.id << " made no voice";
        return {};
    }
    auto* voice = static_cast<Znt::ZntPlugin::ZntVoice*>(manager->getPoolVoice(0));
    voice->startVoice();
    voice->finishStart();

    Tolvane::Dsp::FastRandom source;
    const auto length = static_cast<std::size_t>(frames);
    std::vector<float> inL(length), inR(length), outL(length), outR(length);
    for (int i = 0; i < frames; ++i)
    {
        inL[static_cast<std::size_t>(i)] = gain * source.bipolar();
        inR[static_cast<std::size_t>(i)] = 0.5f * gain * source.bipolar();
    }
    float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), outR.data()};
    std::size_t next = 0;
    std::size_t turn = 0;
    for (int done = 0; done < frames;)
    {
        for (; next < c.changes.size() && c.changes[next].frame <= done; ++next)
            voice->setModulatedValue(c.changes[next].index, c.changes[next].value);
        const int toTick = kSpanLength - done % kSpanLength;
        const int wanted = pattern.empty() ? span : pattern[turn++ % pattern.size()];
        // a span ends where the next change falls, so every form takes it at its frame
        const int untilChange = next < c.changes.size() ? c.changes[next].frame - done : frames - done;
        const int n = std::min({inTickingLayer ? std::min(wanted, toTick) : wanted, frames - done, untilChange});
        Znt::ILayerHost::SpanClock clock(layer);
        clock.begin({done, n, toTick});
        voice->render(ins, outs, done, n);
        done += n;
    }
    module->setLayer(nullptr);
    std::vector<float> out(outL);
    out.insert(out.end(), outR.begin(), outR.end());
    return out;
}
} // namespace

TEST(FilterVoiceSpans, OneFrameCallsGiveTheSamplesOfLongerSpans)
{
    Tolvane::setMainThread();
    Znt::registerFilterModules();
    // The mode, slope, outputs or mix switch at frames 1024, 2048 and 3072. (A glide would settle
    // at the end of a span, so its length would move the settling.)
    const SpanCase cases[] = {
        {"@OTAF", R"({"oversample": 1})", {{6, 0.9f}}, {{1024, 8, 0.5f}, {2048, 7, 1.0f}, {3072, 3, 0.6f}}},
        {"@OTAF", R"({"oversample": 0, "cutoffApproximation": false, "monoInput": true})", {{5, 0.9f}, {7, 1.0f}},
         {{1024, 8, 1.0f}, {2048, 7, 0.0f}}},
        {"@SH101F", R"({"oversample": 1})", {{6, 0.9f}}, {{1024, 3, 0.6f}}},
        {"@SH101F", R"({"oversample": 2, "cutoffApproximation": false})", {{6, 1.0f}, {7, 1.0f}}, {{2048, 3, 0.3f}}},
        {"@XPANDF", R"({"oversample": 2, "cutoffApproximationMode": 1, "distortionModel": 1})", {{6, 0.8f}, {9, 0.5f}},
         {{1024, 7, 0.4f}, {2048, 8, 1.0f}}},
        {"@XPANDF", R"({"oversample": 1, "cutoffApproximationMode": 2, "distortionModel": 2})", {{6, 1.0f}, {7, 1.0f}, {8, 1.0f}},
         {{1024, 7, 0.0f}}},
        {"@DRXFVA1", "{}", {{6, 0.7f}}, {{1024, 6, 0.0f}, {2048, 3, 0.6f}}},
        {"@DRXFSVF", "{}", {{6, 0.9f}, {7, 1.0f}}, {{1024, 8, 0.5f}, {2048, 7, 0.0f}, {3072, 3, 0.6f}}},
        {"@DRXFKorg35", "{}", {{6, 1.0f}}, {{1024, 7, 0.5f}, {2048, 5, 0.9f}}},
        {"@DRXFMoog", "{}", {{6, 0.9f}, {7, 1.0f}}, {{1024, 8, 0.6f}, {2048, 5, 0.9f}, {3072, 3, 0.6f}}},
        {"@DRXFDiode", "{}", {{6, 1.0f}, {7, 1.0f}}, {{1024, 8, 1.0f}, {2048, 5, 0.3f}}},
        {"@Allpass", "{}", {{6, 1.0f}}, {{1024, 7, 1.0f}, {2048, 6, 0.05f}, {3072, 3, 0.6f}}},
    };
    for (const SpanCase& c : cases)
        for (const float gain : {0.5f, 4.0f})
        {
            const std::string what = std::string(c.id) + " " + c.settings + " at gain " + std::to_string(gain);
            const std::vector<float> spans = renderInSpans(c, gain, kSpanLength);
            const std::vector<float> frames = renderInSpans(c, gain, 1);
            ASSERT_EQ(frames.size(), spans.size()) << what;
            std::size_t same = 0;
            while (same < frames.size() && std::memcmp(&frames[same], &spans[same], sizeof(float)) == 0)
                ++same;
            EXPECT_EQ(same, frames.size()) << what << ": first difference at sample " << same % kSpanFrames << " of channel "
                                           << same / kSpanFrames;
        }
}

TEST(FilterVoiceSpans, AllpassSpansOfEveryLengthGiveTheSamplesOfOneFrameCalls)
{
    // A settled delay's span renders each channel a vector of frames at a time where its tap
    // trails the write by enough, else frame by frame; one-frame calls take the voice's own steps.
    // Taps shorter and longer than a vector of frames, a spread right tap, lines that wrap many
    // times, the loop and the output beyond their knees (full feedback at gain 4).
    Tolvane::setMainThread();
    Znt::registerFilterModules();
    const std::vector<int> pattern = {16, 17, 1, 23, 64, 200, 31, 128, 8, 300, 15, 513, 2, 40};
    const char* settled = R"({"delayTimeDezipper": 0})";
    const SpanCase cases[] = {
        {"@Allpass", settled, {{5, 1.0f}, {6, 1.0f}}, {}},                      // a tap of a few cells
        {"@Allpass", settled, {{5, 0.93f}, {6, 0.8f}, {7, 1.0f}}, {}},          // near minBack, the right one spread
        {"@Allpass", settled, {{5, 0.6f}, {6, 1.0f}, {7, 0.5f}}, {{2048, 5, 0.9f}, {6144, 6, 0.2f}}},
        {"@Allpass", settled, {{5, 0.0f}, {6, 0.0f}}, {{4096, 3, 0.6f}}},      // the longest tap, reads wrapping
    };
    constexpr int frames = 12000;
    for (const SpanCase& c : cases)
        for (const float gain : {0.5f, 4.0f})
        {
            const std::string what = std::string(c.settings) + " at gain " + std::to_string(gain) + ", cutoff "
                                   + std::to_string(c.values[0].second);
            const std::vector<float> spans = renderInSpans(c, gain, 0, false, pattern, frames);
            const std::vector<float> single = renderInSpans(c, gain, 1, false, {}, frames);
            ASSERT_EQ(single.size(), spans.size()) << what;
            std::size_t same = 0;
            while (same < single.size() && std::memcmp(&single[same], &spans[same], sizeof(float)) == 0)
                ++same;
            EXPECT_EQ(same, single.size()) << what << ": first difference at sample " << same % frames << " of channel " << same / frames;
        }
}

TEST(FilterVoiceSpans, GlidesInALayerSettleOnTheSameFrameWhateverTheSpans)
{
    Tolvane::setMainThread();
    Znt::registerFilterModules();
    // Cutoff (5), resonance (6) and the other glides (crossfade, morph, delay) move at frames 1024,
    // 2048 and 3072, mid-way through control blocks of the spans' cuts.
    const SpanCase cases[] = {
        {"@OTAF", R"({"oversample": 1})", {{6, 0.9f}}, {{1024, 5, 0.3f}, {2048, 6, 0.2f}, {3072, 5, 0.8f}}},
        {"@SH101F", R"({"oversample": 1})", {{6, 0.9f}}, {{1024, 5, 0.3f}, {2048, 6, 0.4f}, {3072, 7, 1.0f}}},
        {"@SH101F", R"({"oversample": 2, "cutoffApproximation": false})", {{6, 1.0f}}, {{1024, 5, 0.2f}, {2048, 7, 1.0f}}},
        {"@XPANDF", R"({"oversample": 1, "cutoffApproximationMode": 1, "distortionModel": 1})", {{6, 0.8f}, {9, 0.5f}},
         {{1024, 5, 0.3f}, {2048, 9, 1.0f}, {3072, 3, 0.6f}}},
        {"@Allpass", "{}", {{6, 1.0f}}, {{1024, 5, 0.2f}, {2048, 5, 0.9f}}},
        {"@RCSMPL", "{}", {}, {{1024, 5, 0.2f}, {2048, 5, 0.9f}, {3072, 6, 0.6f}}},
    };
    for (const SpanCase& c : cases)
    {
        const std::vector<float> blocks = renderInSpans(c, 0.5f, kSpanLength, true);
        for (const int span : {1, 37, 100})
        {
            const std::string what = std::string(c.id) + " " + c.settings + " in spans of " + std::to_string(span);
            const std::vector<float> cut = renderInSpans(c, 0.5f, span, true);
            ASSERT_EQ(cut.size(), blocks.size()) << what;
            std::size_t same = 0;
            while (same < cut.size() && std::memcmp(&cut[same], &blocks[same], sizeof(float)) == 0)
                ++same;
            EXPECT_EQ(same, cut.size()) << what << ": first difference at sample " << same % kSpanFrames << " of channel "
                                        << same / kSpanFrames;
        }
    }
}
