// The filter modules after an oscillator in a layer, played through the instrument's audio road.
// Under the sanitizers the side-by-side grid takes a short form.

#include "engine/filters/FilterModules.h"
#include "engine/filters/XPanderFilterVoice.h"
#include "engine/filters/ZntAllpassFilter.h"
#include "engine/filters/ZntDarnexFilters.h"
#include "engine/filters/ZntOtaFilterVoice.h"
#include "engine/filters/ZntSh101FilterVoice.h"
#include "engine/filters/dsp/VexLoops.h"
#include "engine/instrument/InstrumentAudioProcessor.h"
#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/LayerAudioRegistry.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntEffect.h"
#include "engine/oscillators/PerihelonOsc.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ShortForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
/** An instrument with one layer: a Perihelon saw into one filter of a type, at the module's
    default level (perVoice false) or on every note, as the shipped presets run their filters;
    where given, a second effect of a type (its default settings) follows it at the same level. */
struct FilterLayerRig
{
    FilterLayerRig(const std::string& filterType, const std::string& settings, bool perVoice = false, float rate = 44100.0f,
                   const char* secondType = nullptr)
    {
        Tolvane::setMainThread();
        Znt::Osc::PerihelonOsc::registerType();
        Znt::registerFilterModules();
        project.hub = &hub;
        instrument = std::make_unique<Znt::ZntInstrument>(&project, "instrument");
        instrument->setUidGenerator([n = 0]() mutable { return "rig" + std::to_string(++n); });
        instrument->start();
        layer = instrument->addLayer();
        osc = layer->addOscillator("@Perihelon", "osc");
        filter = layer->addEffect(filterType, "flt");
        if (filter != nullptr && filter->getSettings() != nullptr)
        {
            picojson::value s;
            EXPECT_TRUE(Tolvane::JsonText::parse(settings, s).empty());
            filter->getSettings()->setState(s);
            filter->rebuildVoices(false, true);
        }
        if (secondType != nullptr)
            second = layer->addEffect(secondType, "fx2");
        if (filter != nullptr && perVoice)
        {
            filter->setProcessingLevel(0);
            if (second != nullptr)
                second->setProcessingLevel(0);
            layer->regroupEffects();
            filter->rebuildVoices(false, true);
            if (second != nullptr)
                second->rebuildVoices(false, true);
        }
        road = std::make_unique<Znt::InstrumentAudioProcessor>(*instrument);
        layerAudio.add(*layer, &road->getPitchBendSettings(), 16).beginBlock();
        road->setLayerResolver(&Znt::LayerAudioRegistry::resolve, &layerAudio);
        road->start(Znt::InstrumentProcessingSettings{}, rate);
    }
    ~FilterLayerRig()
    {
        road.reset();
        instrument->stop();
        instrument.reset();
    }
    void midi(std::uint8_t status, std::uint8_t d1, std::uint8_t d2)
    {
        const std::uint8_t m[4] = {status, d1, d2, 0};
        road->processMidiMessage(m);
    }
    /** Renders frames in 512-frame blocks into a buffer sized once; returns the left channel's peak
        (infinity for a sample that is not finite). maxStep gets the largest sample-to-sample move,
        a measure of the high frequencies left. */
    float run(int frames)
    {
        float peak = 0.0f;
        maxStep = 0.0f;
        for (int done = 0; done < frames; done += 512)
        {
            std::fill(scratch[0].begin(), scratch[0].end(), 0.0f);
            std::fill(scratch[1].begin(), scratch[1].end(), 0.0f);
            float* outputs[2] = {scratch[0].data(), scratch[1].data()};
            const int n = std::min(512, frames - done);
            road->processBlock(nullptr, nullptr, outputs, n);
            for (int i = 0; i < n; ++i)
            {
                if (!std::isfinite(scratch[0][static_cast<std::size_t>(i)]) || !std::isfinite(scratch[1][static_cast<std::size_t>(i)]))
                    return INFINITY;
                const float x = scratch[0][static_cast<std::size_t>(i)];
                peak = std::max(peak, std::fabs(x));
                maxStep = std::max(maxStep, std::fabs(x - last));
                last = x;
            }
        }
        return peak;
    }

    /** Both channels of frames rendered in host blocks of block frames, interleaved; each change
        (frame, {parameter, value}, {−1, key} for a note-on, {−2, key} for its note-off) takes effect before the first block
        that starts at or after its frame.
        held: whether a block rendered a filter voice held: one that was ready to (holds) in the
        layer's render epoch, which did not move in the block. */
    std::vector<float> record(int frames, int block, const std::vector<std::pair<int, std::pair<int, float>>>& changes,
                              bool (*holds)(Znt::ZntPlugin::ZntVoice&), bool& held)
    {
        std::vector<float> out;
        std::size_t next = 0;
        for (int done = 0; done < frames; done += block)
        {
            for (; next < changes.size() && changes[next].first <= done; ++next)
            {
                if (changes[next].second.first == -2)
                    midi(0x80, static_cast<std::uint8_t>(changes[next].second.second), 0);
                else if (changes[next].second.first < 0)
                    midi(0x90, static_cast<std::uint8_t>(changes[next].second.second), 90);
                else
                    filter->setParameterValue(changes[next].second.first, changes[next].second.second);
            }
            const std::uint64_t epoch = layer->getRenderEpoch();
            bool ready = false;
            {
                auto manager = filter->readVoiceManager();
                for (int v = 0, count = manager ? manager->getNumActiveVoices() : 0; v < count; ++v)
                    if (auto* voice = static_cast<Znt::ZntPlugin::ZntVoice*>(manager->getVoice(v)))
                        ready = ready || holds(*voice);
            }
            const int n = std::min(block, frames - done);
            std::fill(scratch[0].begin(), scratch[0].end(), 0.0f);
            std::fill(scratch[1].begin(), scratch[1].end(), 0.0f);
            float* outputs[2] = {scratch[0].data(), scratch[1].data()};
            road->processBlock(nullptr, nullptr, outputs, n);
            held = held || (ready && layer->getRenderEpoch() == epoch);
            for (int i = 0; i < n; ++i)
            {
                out.push_back(scratch[0][static_cast<std::size_t>(i)]);
                out.push_back(scratch[1][static_cast<std::size_t>(i)]);
            }
        }
        return out;
    }

    float maxStep = 0.0f;
    float last = 0.0f;
    Znt::PluginEvents hub{nullptr};
    Znt::InstrumentProject project;
    std::unique_ptr<Znt::ZntInstrument> instrument;
    Znt::ZntLayer* layer = nullptr;
    Znt::ZntOsc* osc = nullptr;
    Znt::ZntEffect* filter = nullptr;
    Znt::ZntEffect* second = nullptr;
    Znt::LayerAudioRegistry layerAudio;
    std::unique_ptr<Znt::InstrumentAudioProcessor> road;
    std::vector<float> scratch[2] = {std::vector<float>(512), std::vector<float>(512)};
};

template <typename V>
bool rendersHeld(Znt::ZntPlugin::ZntVoice& voice)
{
    const auto* v = dynamic_cast<const V*>(&voice);
    return v != nullptr && v->rendersHeld();
}

/** Side-by-side effect renders allowed or not, back to allowed at the end of the scope. */
struct LaneRenders
{
    explicit LaneRenders(bool allowed) { Znt::ILayerHost::setLaneRendersAllowed(allowed); }
    ~LaneRenders() { Znt::ILayerHost::setLaneRendersAllowed(true); }
};

/** Held renders allowed or not, back to allowed at the end of the scope. */
struct HeldRenders
{
    explicit HeldRenders(bool allowed) { Znt::ILayerHost::setHeldRendersAllowed(allowed); }
    ~HeldRenders() { Znt::ILayerHost::setHeldRendersAllowed(true); }
};
} // namespace

TEST(FiltersInLayer, FilterShapesTheOscillatorAndStaysBoundedAtExtremes)
{
    struct Case
    {
        const char* type;
        const char* settings;
    };
    const Case cases[] = {{"@OTAF", R"({"oversample": 0})"},
                          {"@OTAF", R"({"oversample": 2, "cutoffApproximation": false})"},
                          {"@SH101F", R"({"oversample": 0})"},
                          {"@SH101F", R"({"oversample": 1})"},
                          {"@DRXFVA1", "{}"},
                          {"@DRXFSVF", "{}"},
                          {"@DRXFKorg35", "{}"},
                          {"@DRXFMoog", "{}"},
                          {"@DRXFDiode", "{}"},
                          {"@XPANDF", "{}"},
                          {"@XPANDF", R"({"oversample": 2, "cutoffApproximationMode": 2, "distortionModel": 2})"}};
    for (const Case& c : cases)
    {
        const std::string what = std::string(c.type) + " " + c.settings;
        FilterLayerRig open(c.type, c.settings);
        ASSERT_NE(open.filter, nullptr) << what;
        open.filter->setParameterValue(5, 1.0f);
        open.filter->setParameterValue(6, 0.2f);
        open.midi(0x90, 45, 100);
        const float openPeak = open.run(22050);
        const float openStep = open.maxStep;

        FilterLayerRig closed(c.type, c.settings);
        closed.filter->setParameterValue(5, 0.0f);
        closed.filter->setParameterValue(6, 0.0f);
        closed.midi(0x90, 45, 100);
        const float closedPeak = closed.run(22050);
        EXPECT_GT(openPeak, 0.01f) << what;
        EXPECT_TRUE(std::isfinite(closedPeak)) << what;
        EXPECT_LT(closed.maxStep, 0.1f * openStep) << what << ": a 16 Hz cutoff smooths the steps of a 110 Hz wave";

        // Top cutoff (above half the rate without oversampling) with full resonance, swept.
        FilterLayerRig extreme(c.type, c.settings);
        extreme.filter->setParameterValue(6, 1.0f);
        extreme.midi(0x90, 60, 127);
        extreme.midi(0x90, 67, 127);
        V3Test::AllocationCounter counter;
        float peak = 0.0f;
        for (int block = 0; block < 40; ++block)
        {
            extreme.filter->setParameterValue(5, block % 2 == 0 ? 1.0f : 0.0f);
            peak = std::max(peak, extreme.run(1024));
        }
        EXPECT_TRUE(std::isfinite(peak)) << what;
        EXPECT_LT(peak, 50.0f) << what;
        EXPECT_EQ(counter.count(), 0u) << what << ": steady render with parameter changes";
    }
}

TEST(FiltersInLayer, HeldRendersGiveTheSamplesOfFullRenders)
{
    using namespace Znt::Filter;
    using Tolvane::Dsp::DualSvfWithFeedback;
    using Change = std::pair<int, std::pair<int, float>>;
    struct Case
    {
        const char* type;
        const char* settings;
        std::vector<Change> changes; ///< parameter −1: a note-on of that key
        bool (*holds)(Znt::ZntPlugin::ZntVoice&);
    };
    // Two notes, then changes that glide (cutoff, resonance, morph, crossfade, delay, dry/wet)
    // or switch (mode, slope, "SEM") between the spans of an epoch, and a third note.
    const Case cases[] = {
        {"@OTAF", R"({"oversample": 1, "cutoffApproximation": true})",
         {{1344, {5, 0.3f}}, {2240, {3, 0.6f}}, {3136, {8, 0.5f}}, {4032, {7, 1.0f}}, {4480, {-1, 72}}, {4928, {6, 0.2f}}},
         &rendersHeld<ZntOtaFilter::Voice<DualSvfWithFeedback<float, 2, true>>>},
        {"@OTAF", R"({"oversample": 0, "cutoffApproximation": false, "monoInput": true})",
         {{1344, {5, 0.9f}}, {3136, {8, 1.0f}}, {4480, {-1, 72}}},
         &rendersHeld<ZntOtaFilter::Voice<DualSvfWithFeedback<float, 1, false>>>},
        {"@SH101F", R"({"oversample": 1, "cutoffApproximation": true})",
         {{1344, {5, 0.3f}}, {2240, {3, 0.6f}}, {3136, {7, 1.0f}}, {4480, {-1, 72}}, {4928, {6, 0.9f}}},
         &rendersHeld<Znt::Filter::Sh101Voice<2>>},
        {"@XPANDF", R"({"oversample": 2, "cutoffApproximationMode": 1, "distortionModel": 1})",
         {{1344, {5, 0.3f}}, {2240, {9, 0.8f}}, {3136, {7, 0.4f}}, {4032, {3, 0.5f}}, {4480, {-1, 72}}, {4928, {6, 0.9f}}},
         &rendersHeld<Znt::XPanderVoice<4, 1>>},
        {"@DRXFMoog", "{}",
         {{1344, {5, 0.3f}}, {2240, {3, 0.6f}}, {3136, {8, 0.9f}}, {4032, {7, 0.5f}}, {4480, {-1, 72}}, {4928, {6, 0.9f}}},
         &rendersHeld<ZntDarnexMoogFilter::Voice>},
        {"@DRXFSVF", "{}", {{1344, {5, 0.3f}}, {2240, {7, 1.0f}}, {3136, {8, 0.5f}}, {4480, {-1, 72}}}, &rendersHeld<ZntDarnexSVFFilter::Voice>},
        {"@Allpass", "{}",
         {{1344, {5, 0.7f}}, {2240, {3, 0.6f}}, {3136, {7, 0.5f}}, {4032, {6, 0.9f}}, {4480, {-1, 72}}},
         &rendersHeld<Znt::ZntAllpassFilter::Voice>},
    };
    constexpr int kFrames = 6000;
    for (const Case& c : cases)
        for (const int block : {1, 7, 16, 64})
        {
            const std::string what = std::string(c.type) + " " + c.settings + " in blocks of " + std::to_string(block);
            auto render = [&](bool allowed, bool& held) {
                HeldRenders scope(allowed);
                FilterLayerRig rig(c.type, c.settings, true);
                rig.filter->setParameterValue(6, 0.6f);
                rig.midi(0x90, 45, 100);
                rig.midi(0x90, 57, 80);
                return rig.record(kFrames, block, c.changes, c.holds, held);
            };
            bool heldInReference = false;
            bool held = false;
            const std::vector<float> reference = render(false, heldInReference);
            const std::vector<float> samples = render(true, held);
            EXPECT_FALSE(heldInReference) << what;
            EXPECT_TRUE(held) << what << ": the filter voices render held";
            ASSERT_EQ(samples.size(), reference.size()) << what;
            std::size_t firstDifference = 0;
            while (firstDifference < samples.size() && std::memcmp(&samples[firstDifference], &reference[firstDifference], sizeof(float)) == 0)
                ++firstDifference;
            EXPECT_EQ(firstDifference, samples.size()) << what << ": first difference at frame " << firstDifference / 2;
        }
}

namespace
{
/** Every voice of a layer rendered side by side gives the samples it gives alone. The short form
    takes one voice, two (the fewest a long span renders side by side), a part of a vector of four
    or eight, and one voice past eight at 44.1 kHz, and nine voices at 96 kHz (under the sanitizers
    nine voices at each rate); the full one every count from 1 to 9 at both rates. The oscillator
    is panned, to the left and the right in turn, so each voice's two channels differ (the kernels
    run them side by side, and one may ring past the output limiter's knee while the other does
    not). */
void checkVoicesSideBySide(bool full)
{
    using Change = std::pair<int, std::pair<int, float>>;
    struct Case
    {
        const char* type;
        const char* settings;
        std::vector<std::pair<int, float>> values; ///< cutoff, rez, then the filter's own (OTA: 12dB, mode; XPander: modes, morph), dry/wet
        int frames = 3000;
    };
    // Every sub-step count, both paths, each mode and slope (OTA), both sine methods and
    // crossfades (SH101), resonances that ring past the output limiter's knee, and each saturator
    // and prewarp with blends of 0 to 4 leading zero weights (XPander).
    const Case cases[] = {
        {"@OTAF", R"({"oversample": 1, "cutoffApproximation": true})", {{5, 0.45f}, {6, 0.9f}, {7, 0.0f}, {8, 0.0f}}},
        {"@OTAF", R"({"oversample": 0, "cutoffApproximation": false})", {{5, 0.6f}, {6, 0.5f}, {7, 1.0f}, {8, 0.5f}, {3, 0.7f}}},
        {"@OTAF", R"({"oversample": 2, "monoInput": true})", {{5, 0.3f}, {6, 0.95f}, {7, 0.0f}, {8, 1.0f}}},
        {"@OTAF", R"({"oversample": 1, "monoInput": true})", {{5, 0.7f}, {6, 0.2f}, {7, 1.0f}, {8, 0.0f}, {3, 0.4f}}},
        {"@OTAF", R"({"oversample": 0})", {{5, 0.25f}, {6, 1.0f}, {7, 0.0f}, {8, 0.5f}}},
        {"@SH101F", R"({"oversample": 1, "cutoffApproximation": true})", {{5, 0.45f}, {6, 0.9f}, {7, 0.0f}}},
        {"@SH101F", R"({"oversample": 0, "cutoffApproximation": false})", {{5, 0.6f}, {6, 0.5f}, {7, 1.0f}, {3, 0.7f}}},
        {"@SH101F", R"({"oversample": 2})", {{5, 0.3f}, {6, 1.0f}, {7, 0.4f}}},
        {"@XPANDF", R"({"oversample": 2, "cutoffApproximationMode": 1, "distortionModel": 1})",
         {{5, 0.55f}, {6, 0.6f}, {7, 3.0f / 11.0f}, {8, 5.0f / 11.0f}, {9, 0.5f}}},
        {"@XPANDF", R"({"oversample": 0, "cutoffApproximationMode": 0, "distortionModel": 0})",
         {{5, 0.7f}, {6, 0.3f}, {7, 9.0f / 11.0f}, {8, 0.0f}, {9, 0.0f}, {3, 0.6f}}},
        {"@XPANDF", R"({"oversample": 2, "cutoffApproximationMode": 2, "distortionModel": 2})",
         {{5, 0.4f}, {6, 0.95f}, {7, 0.0f}, {8, 1.0f / 11.0f}, {9, 0.3f}}},
        {"@XPANDF", R"({"oversample": 1, "cutoffApproximationMode": 2, "distortionModel": 1})",
         {{5, 0.5f}, {6, 0.8f}, {7, 3.0f / 11.0f}, {8, 3.0f / 11.0f}, {9, 0.0f}}},
        {"@XPANDF", R"({"oversample": 2, "distortionModel": 0})", {{5, 0.3f}, {6, 1.0f}, {7, 1.0f}, {8, 1.0f}, {9, 1.0f}}},
        {"@XPANDF", R"({"oversample": 0, "distortionModel": 2})", {{5, 0.6f}, {6, 0.5f}, {7, 2.0f / 11.0f}, {8, 0.0f}, {9, 0.0f}}},
        // Ladder: each tap of both output families, "Bass Comp" that drives the loop past its
        // input knee, and a resonance that rings past the output limiter's knee.
        {"@DRXFMoog", "{}", {{5, 0.5f}, {6, 0.3f}, {7, 0.0f}, {8, 3.0f / 7.0f}}},
        {"@DRXFMoog", "{}", {{5, 0.7f}, {6, 1.0f}, {7, 1.0f}, {8, 1.0f}, {3, 0.6f}}},
        {"@DRXFMoog", "{}", {{5, 0.4f}, {6, 0.8f}, {7, 0.5f}, {8, 0.0f}}},
        {"@DRXFMoog", "{}", {{5, 0.9f}, {6, 0.6f}, {7, 1.0f}, {8, 5.0f / 7.0f}}},
        // Allpass: "Feedback" at both ends (the loop's ceiling), a spread, short and long delays.
        {"@Allpass", "{}", {{5, 0.5f}, {6, 0.75f}, {7, 0.5f}}},
        {"@Allpass", "{}", {{5, 0.9f}, {6, 0.0f}, {7, 1.0f}, {3, 0.6f}}},
        // past the end of the delay lines (their writes wrap)
        {"@Allpass", R"({"maxStereoSpread": 300, "delayTimeDezipper": 0})", {{5, 0.2f}, {6, 1.0f}, {7, 0.3f}}, 13000},
    };
    for (const Case& c : cases)
        for (const float rate : {44100.0f, 96000.0f})
            for (int voices = 1; voices <= 9; ++voices)
            {
                const bool shortForm = rate == 44100.0f ? voices <= 3 || voices == 5 || voices == 9 : voices == 9;
                if (!full && (!shortForm || (V3Test::shortForm() && voices != 9)))
                    continue;
                // The notes start in turn, some of them mid-way through a control block, and the
                // second ends early: partial vectors, and voices that join and leave them.
                std::vector<Change> changes;
                for (int v = 0; v < voices; ++v)
                    changes.push_back({37 * v, {-1, 40 + 3 * v}});
                if (voices > 1)
                    changes.push_back({1700, {-2, 43}});
                // small blocks render held between the ticks, 512-frame ones in full
                for (const auto& form : {std::pair{16, true}, std::pair{37, true}, std::pair{512, true}, std::pair{37, false},
                                         std::pair{512, false}})
                {
                    const int block = form.first;
                    const bool vex = form.second;
                    // Under the sanitizers: at 44.1 kHz held spans in both lane widths and full
                    // blocks in AVX, at 96 kHz held spans in AVX.
                    if (!full && V3Test::shortForm()
                        && ((block == 37 && vex) || (block == 512 && !vex) || (rate != 44100.0f && !(block == 16 && vex))))
                        continue;
                    // the AVX lanes (eight voices a vector) where the processor runs them, and the SSE2 ones
                    const bool vexAvailable = Tolvane::Dsp::vexLoopsEnabled();
                    if (vex && !vexAvailable)
                        continue;
                    Tolvane::Dsp::vexLoopsEnabled() = vex;
                    const std::string what = std::string(c.type) + " " + c.settings + " at " + std::to_string(static_cast<int>(rate)) + " Hz, " +
                                             std::to_string(voices) + " voices in blocks of " + std::to_string(block) +
                                             (vex ? ", AVX" : ", SSE2");
                    int sideBySide = 0;
                    auto render = [&](bool allowed) {
                        LaneRenders scope(allowed);
                        FilterLayerRig rig(c.type, c.settings, true, rate);
                        for (const auto& [index, value] : c.values)
                            rig.filter->setParameterValue(index, value);
                        rig.osc->setParameterValue(Znt::ZntOsc::kPan, (&c - cases) % 2 == 0 ? 0.2f : 0.8f);
                        bool held = false;
                        std::vector<float> out = rig.record(c.frames, block, changes, [](Znt::ZntPlugin::ZntVoice&) { return true; }, held);
                        // How many voices offer their side-by-side render in the epoch now in force.
                        auto manager = rig.filter->readVoiceManager();
                        sideBySide = 0;
                        for (int v = 0, count = manager ? manager->getNumActiveVoices() : 0; v < count; ++v)
                            if (auto* voice = static_cast<Znt::ZntPlugin::ZntVoice*>(manager->getVoice(v)))
                                sideBySide += voice->getHeldEffect(rig.layer->getRenderEpoch()).lanes != nullptr ? 1 : 0;
                        return out;
                    };
                    const std::vector<float> reference = render(false);
                    const std::vector<float> samples = render(true);
                    Tolvane::Dsp::vexLoopsEnabled() = vexAvailable;
                    if (voices > 2)
                    {
                        EXPECT_GE(sideBySide, 2) << what << ": the voices render side by side";
                    }
                    ASSERT_EQ(samples.size(), reference.size()) << what;
                    // (the mono path gives both channels its one output)
                    bool channelsDiffer = std::string(c.settings).find(R"("monoInput": true)") != std::string::npos;
                    for (std::size_t i = 0; i + 1 < reference.size() && !channelsDiffer; i += 2)
                        channelsDiffer = reference[i] != reference[i + 1];
                    EXPECT_TRUE(channelsDiffer) << what << ": the two channels differ";
                    std::size_t firstDifference = 0;
                    while (firstDifference < samples.size()
                           && std::memcmp(&samples[firstDifference], &reference[firstDifference], sizeof(float)) == 0)
                        ++firstDifference;
                    EXPECT_EQ(firstDifference, samples.size()) << what << ": first difference at frame " << firstDifference / 2;
                }
            }
}
} // namespace

TEST(FiltersInLayer, VoicesSideBySideGiveTheSamplesOfEachVoiceAlone)
{
    checkVoicesSideBySide(false);
}

TEST(FiltersInLayer, SoakVoicesSideBySideGiveTheSamplesOfEachVoiceAloneForEveryCount)
{
    checkVoicesSideBySide(true);
}

namespace
{
/** Whether voice is a V whose state the lanes keep now. */
template <typename V>
bool keptAs(const Znt::ZntPlugin::ZntVoice* voice)
{
    const auto* v = dynamic_cast<const V*>(voice);
    return v != nullptr && v->inKeptLanes();
}
} // namespace

// The layer's spans keep the SH101, OTA and XPander voices' states in the AVX lanes from call to
// call, whatever their lengths, and the Moog ladder and allpass voices' across one-frame spans;
// every way a state can be needed elsewhere takes it back first, so each voice gives the samples
// it gives alone.
TEST(FiltersInLayer, VoicesKeptInLanesGiveTheSamplesOfEachVoiceAlone)
{
    if (!Tolvane::Dsp::vexLoopsEnabled())
        GTEST_SKIP() << "the voices are kept in AVX lanes only";
    struct Case
    {
        const char* type;
        const char* settings;
        std::vector<std::pair<int, float>> values; ///< cutoff, rez, then the filter's own
        bool (*kept)(const Znt::ZntPlugin::ZntVoice*);
    };
    // SH101; OTA on both paths, at both slopes, low- and high-pass; XPander at both oversamplings,
    // one mode and a morph of two.
    const Case cases[] = {
        {"@SH101F", R"({"oversample": 1, "cutoffApproximation": true})", {{5, 0.5f}, {6, 0.9f}},
         &keptAs<Znt::Filter::Sh101Voice<2>>},
        {"@OTAF", R"({"oversample": 1, "cutoffApproximation": true})", {{5, 0.5f}, {6, 0.9f}, {7, 0.0f}, {8, 0.0f}},
         &keptAs<Znt::Filter::ZntOtaFilter::Voice<Tolvane::Dsp::DualSvfWithFeedback<float, 2, true>>>},
        {"@OTAF", R"({"oversample": 2, "monoInput": true, "cutoffApproximation": false})",
         {{5, 0.4f}, {6, 0.95f}, {7, 1.0f}, {8, 0.5f}, {3, 0.7f}},
         &keptAs<Znt::Filter::ZntOtaFilter::Voice<Tolvane::Dsp::DualSvfWithFeedback<float, 4, false>>>},
        {"@XPANDF", R"({"oversample": 2, "cutoffApproximationMode": 1, "distortionModel": 1})",
         {{5, 0.5f}, {6, 0.8f}, {7, 0.0f}, {8, 0.0f}, {9, 0.0f}},
         &keptAs<Znt::XPanderVoice<4, 1>>},
        {"@XPANDF", R"({"oversample": 1, "cutoffApproximationMode": 0, "distortionModel": 2})",
         {{5, 0.4f}, {6, 0.9f}, {7, 0.45f}, {8, 0.9f}, {9, 0.5f}, {3, 0.7f}},
         &keptAs<Znt::XPanderVoice<2, 2>>},
        {"@DRXFMoog", "{}", {{5, 0.6f}, {6, 0.8f}, {7, 1.0f}, {8, 5.0f / 7.0f}, {3, 0.7f}}, &keptAs<Znt::Filter::ZntDarnexMoogFilter::Voice>},
        // Allpass: a long spread (right taps far behind the left), and a short delay whose taps trail
        // the write by fewer cells than the side-by-side spans take.
        {"@Allpass", R"({"maxStereoSpread": 300})", {{5, 0.5f}, {6, 0.9f}, {7, 0.6f}, {3, 0.8f}}, &keptAs<Znt::ZntAllpassFilter::Voice>},
        {"@Allpass", R"({"delayTimeDezipper": 0})", {{5, 1.0f}, {6, 0.1f}, {7, 0.0f}}, &keptAs<Znt::ZntAllpassFilter::Voice>},
    };
    enum class Event
    {
        noteOn,
        noteOff,
        cutoff,
        reset,
        lanesOff,
        lanesOn,
        heldOff,
        heldOn
    };
    struct Step
    {
        int frame;
        Event event;
        int value;
        const char* what;
    };
    const Step steps[] = {
        {0, Event::noteOn, 45, "three voices form a kept set"},
        {0, Event::noteOn, 52, ""},
        {0, Event::noteOn, 57, ""},
        {37, Event::noteOn, 60, "a fourth joins: the set forms again"},
        {600, Event::noteOff, 52, "a released voice stays kept"},
        {900, Event::cutoff, 30, "a parameter change ends the plan: the states leave, glide, are kept again"},
        {1500, Event::noteOn, 57, "the same key again restarts its voice while kept"},
        {1700, Event::noteOn, 64, "past the polyphony of five: a kept voice is stolen"},
        {1701, Event::noteOn, 67, ""},
        {2100, Event::reset, 0, "every voice reset while kept"},
        {2400, Event::lanesOff, 0, "the layer renders each voice alone for a while"},
        {2600, Event::lanesOn, 0, ""},
        {2900, Event::heldOff, 0, "full renders read the states"},
        {3100, Event::heldOn, 0, ""},
    };
    constexpr int kFrames = 3600;
    // Host blocks in turn: one frame, a small block, one that ends between the ticks, and a mix of
    // lengths from one frame to past a lane kernel's chunk and a control block.
    const std::vector<int> blockSequences[] = {{1}, {16}, {37}, {1, 16, 3, 37, 2, 64, 1, 1, 71, 5, 128, 200, 9}};
    for (const Case& c : cases)
        for (const std::vector<int>& blocks : blockSequences)
        {
            std::string what = std::string(c.type) + " " + c.settings + " in blocks of";
            for (const int b : blocks)
                what += " " + std::to_string(b);
            int keptFrames = 0;
            auto render = [&](bool lanes) {
                LaneRenders laneScope(lanes);
                HeldRenders heldScope(true);
                FilterLayerRig rig(c.type, c.settings, true);
                rig.layer->scriptSetPolyphony(5);
                for (const auto& [index, value] : c.values)
                    rig.filter->setParameterValue(index, value);
                std::vector<float> out;
                std::size_t next = 0;
                std::size_t turn = 0;
                for (int frame = 0; frame < kFrames;)
                {
                    const int block = std::min(blocks[turn++ % blocks.size()], kFrames - frame);
                    for (; next < std::size(steps) && steps[next].frame <= frame; ++next)
                    {
                        const Step& s = steps[next];
                        switch (s.event)
                        {
                        case Event::noteOn: rig.midi(0x90, static_cast<std::uint8_t>(s.value), 100); break;
                        case Event::noteOff: rig.midi(0x80, static_cast<std::uint8_t>(s.value), 0); break;
                        case Event::cutoff: rig.filter->setParameterValue(5, static_cast<float>(s.value) / 100.0f); break;
                        case Event::reset: rig.filter->resetAllVoices(); break;
                        case Event::lanesOff: Znt::ILayerHost::setLaneRendersAllowed(false); break;
                        case Event::lanesOn: Znt::ILayerHost::setLaneRendersAllowed(lanes); break;
                        case Event::heldOff: Znt::ILayerHost::setHeldRendersAllowed(false); break;
                        case Event::heldOn: Znt::ILayerHost::setHeldRendersAllowed(true); break;
                        }
                    }
                    float* outputs[2] = {rig.scratch[0].data(), rig.scratch[1].data()};
                    std::fill(rig.scratch[0].begin(), rig.scratch[0].end(), 0.0f);
                    std::fill(rig.scratch[1].begin(), rig.scratch[1].end(), 0.0f);
                    rig.road->processBlock(nullptr, nullptr, outputs, block);
                    for (int i = 0; i < block; ++i)
                    {
                        out.push_back(rig.scratch[0][static_cast<std::size_t>(i)]);
                        out.push_back(rig.scratch[1][static_cast<std::size_t>(i)]);
                    }
                    auto manager = rig.filter->readVoiceManager();
                    bool kept = false;
                    for (int v = 0, count = manager ? manager->getNumActiveVoices() : 0; v < count; ++v)
                        kept = kept || c.kept(static_cast<Znt::ZntPlugin::ZntVoice*>(manager->getVoice(v)));
                    keptFrames += lanes && kept ? block : 0;
                    frame += block;
                }
                return out;
            };
            const std::vector<float> reference = render(false);
            const std::vector<float> samples = render(true);
            EXPECT_GT(keptFrames, kFrames / 2) << what << ": the voices stay in the lanes from call to call";
            ASSERT_EQ(samples.size(), reference.size()) << what;
            std::size_t firstDifference = 0;
            while (firstDifference < samples.size() && std::memcmp(&samples[firstDifference], &reference[firstDifference], sizeof(float)) == 0)
                ++firstDifference;
            const char* after = "the start";
            for (const Step& s : steps)
                if (s.frame <= static_cast<int>(firstDifference / 2) && s.what[0] != '\0')
                    after = s.what;
            EXPECT_EQ(firstDifference, samples.size()) << what << ": first difference at frame " << firstDifference / 2 << ", after: " << after;
        }
}

// A Moog ladder into an allpass on every note: across short spans both voices' states stay in
// the lanes, so host blocks of any lengths and mixes of them give the samples of every voice
// rendered alone, through notes joining, leaving and reused, a glide and a reset.
TEST(FiltersInLayer, LadderIntoAllpassKeptInLanesGivesTheSamplesOfEachVoiceAlone)
{
    if (!Tolvane::Dsp::vexLoopsEnabled())
        GTEST_SKIP() << "the voices are kept in AVX lanes only";
    // Host block lengths, repeated.
    const std::vector<int> patterns[] = {{1}, {16}, {37}, {1, 1, 16, 1, 37, 1, 1, 5, 1, 128, 1, 2}};
    struct Change
    {
        int frame;
        int key; ///< a note on, or a note off (−key); 0: a cutoff change on both; −1000: a reset
    };
    const Change changes[] = {{0, 45},    {0, 52},   {0, 57},   {37, 60},   {600, -52},   {900, 0},
                              {1500, 57}, {1700, 64}, {1701, 67}, {2100, -1000}, {2101, 48}, {2102, 55}};
    constexpr int kFrames = 3000;
    for (const std::vector<int>& blocks : patterns)
    {
        const std::string what = "blocks " + std::to_string(blocks.front()) + (blocks.size() > 1 ? " and more" : "");
        int keptBlocks = 0;
        auto render = [&](bool lanes) {
            LaneRenders scope(lanes);
            FilterLayerRig rig("@DRXFMoog", "{}", true, 44100.0f, "@Allpass");
            rig.layer->scriptSetPolyphony(5);
            for (const auto& [index, value] : std::vector<std::pair<int, float>>{{5, 0.625f}, {6, 0.5f}, {7, 0.25f}, {8, 0.375f}})
                rig.filter->setParameterValue(index, value);
            for (const auto& [index, value] : std::vector<std::pair<int, float>>{{5, 0.5f}, {6, 0.75f}, {7, 0.5f}})
                rig.second->setParameterValue(index, value);
            const auto kept = [](Znt::ZntEffect* module, bool (*as)(const Znt::ZntPlugin::ZntVoice*)) {
                auto manager = module->readVoiceManager();
                bool any = false;
                for (int v = 0, count = manager ? manager->getNumActiveVoices() : 0; v < count; ++v)
                    any = any || as(static_cast<Znt::ZntPlugin::ZntVoice*>(manager->getVoice(v)));
                return any;
            };
            std::vector<float> out;
            std::size_t next = 0;
            for (int done = 0, b = 0; done < kFrames; ++b)
            {
                for (; next < std::size(changes) && changes[next].frame <= done; ++next)
                {
                    const int key = changes[next].key;
                    if (key == 0)
                    {
                        rig.filter->setParameterValue(5, 0.4f);
                        rig.second->setParameterValue(5, 0.3f);
                    }
                    else if (key == -1000)
                    {
                        rig.filter->resetAllVoices();
                        rig.second->resetAllVoices();
                    }
                    else
                        rig.midi(key > 0 ? 0x90 : 0x80, static_cast<std::uint8_t>(key > 0 ? key : -key), key > 0 ? 100 : 0);
                }
                const int n = std::min(blocks[static_cast<std::size_t>(b) % blocks.size()], kFrames - done);
                float* outputs[2] = {rig.scratch[0].data(), rig.scratch[1].data()};
                std::fill(rig.scratch[0].begin(), rig.scratch[0].end(), 0.0f);
                std::fill(rig.scratch[1].begin(), rig.scratch[1].end(), 0.0f);
                rig.road->processBlock(nullptr, nullptr, outputs, n);
                for (int i = 0; i < n; ++i)
                {
                    out.push_back(rig.scratch[0][static_cast<std::size_t>(i)]);
                    out.push_back(rig.scratch[1][static_cast<std::size_t>(i)]);
                }
                keptBlocks += kept(rig.filter, &keptAs<Znt::Filter::ZntDarnexMoogFilter::Voice>) && kept(rig.second, &keptAs<Znt::ZntAllpassFilter::Voice>) ? 1 : 0;
                done += n;
            }
            return out;
        };
        const std::vector<float> reference = render(false);
        keptBlocks = 0;
        const std::vector<float> samples = render(true);
        EXPECT_GT(keptBlocks, 0) << what << ": both voices of the chain stay in the lanes";
        ASSERT_EQ(samples.size(), reference.size()) << what;
        std::size_t firstDifference = 0;
        while (firstDifference < samples.size() && std::memcmp(&samples[firstDifference], &reference[firstDifference], sizeof(float)) == 0)
            ++firstDifference;
        EXPECT_EQ(firstDifference, samples.size()) << what << ": first difference at frame " << firstDifference / 2;
    }
}
