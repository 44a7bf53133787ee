#include "tools/zntrender/InstrumentRenderer.h"

#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modulators/ZntMacroControl.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntOsc.h"
#include "kernel/Executionner.h"
#include "kernel/FastRandom.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "kernel/ModulationTarget.h"
#include "tests/support/ToolRun.h"
#include "tests/tools/PackedContent.h"
#include "tests/tools/TimedMidi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// A held chord's voices skip the links nothing moved: every render here is compared, bit for
// bit, with the same render in which every pass reads every link again.

namespace
{
using V3Test::timedMessage;
using Edit = std::function<void(Znt::ZntInstrument&)>;

constexpr float kModRate = 44100.0f;

picojson::value shipped(const std::string& name)
{
    picojson::value preset;
    EXPECT_EQ(Tolvane::JsonText::parse(
                  V3Test::readFile(std::filesystem::path(V3Test::sourceDir()) / "content" / "presets" / (name + ".json")), preset),
              "")
        << name;
    return preset;
}

Znt::ZntModulator* macroOf(Znt::ZntInstrument& instrument)
{
    Znt::ZntModulator* macro = nullptr;
    instrument.getModulators().forEach([&](Znt::ZntModulator* m) {
        if (m->getUid() == "Macro")
            macro = m;
    });
    EXPECT_NE(macro, nullptr) << "the preset has no global \"Macro\"";
    return macro;
}

/** Sets a macro control as the host moves it. */
Edit macroMove(int control, float value)
{
    return [=](Znt::ZntInstrument& instrument) {
        if (Znt::ZntModulator* macro = macroOf(instrument))
            macro->setParameterValue(Znt::ZntMacroControl::kFirstControl + control, value);
    };
}

/** An edit at a frame: applied between the host blocks once the render has reached it. */
struct Timed
{
    int frame;
    Edit edit;
};

/** One preset played on a renderer: a chord of eight notes held from 0 for seconds. */
struct Play
{
    std::string preset;
    std::vector<Timed> edits;
    double seconds = 0.3;
};

/** The plays one after another on one renderer (each load replaces the sound), with the links
    every pass skips or not; the samples of all, left and right interleaved. */
std::vector<float> render(const std::vector<Play>& plays, int block, bool skipped)
{
    Tolvane::ModulationTarget::setUnchangedParametersSkipped(skipped);
    Tolvane::Dsp::FastRandom::forThread().reset();
    std::vector<float> out;
    ZntRender::InstrumentRenderer renderer(kModRate, block);
    for (const Play& play : plays)
    {
        std::string error;
        EXPECT_TRUE(renderer.loadState(shipped(play.preset), error)) << play.preset << ": " << error;
        ZntTools::MidiFileContent midi;
        for (const std::uint8_t key : {48, 52, 55, 59, 60, 64, 67, 71})
            midi.messages.push_back(timedMessage(0.0, 0x90, key, 100));
        midi.lengthSeconds = play.seconds;
        std::size_t next = 0;
        const std::size_t start = out.size() / 2;
        renderer.render(midi, 0.0, [&](const float* l, const float* r, int frames) {
            for (int i = 0; i < frames; ++i)
            {
                out.push_back(l[i]);
                out.push_back(r[i]);
            }
            for (; next < play.edits.size() && out.size() / 2 - start >= static_cast<std::size_t>(play.edits[next].frame); ++next)
                play.edits[next].edit(renderer.getInstrument());
            return true;
        });
        EXPECT_EQ(next, play.edits.size()) << play.preset << ": an edit lies beyond the render";
    }
    Tolvane::ModulationTarget::setUnchangedParametersSkipped(true);
    return out;
}

/** The first frame at which a and b differ in a bit, or -1. */
long firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;
    const auto at = std::mismatch(a.begin(), a.end(), b.begin(), [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; });
    return at.first == a.end() ? -1 : static_cast<long>((at.first - a.begin()) / 2);
}

void expectSameAsReadingEveryLink(const std::vector<Play>& plays, const std::string& what)
{
    for (const int block : {512, 37})
    {
        const std::vector<float> reference = render(plays, block, false);
        const std::vector<float> skipping = render(plays, block, true);
        ASSERT_EQ(reference.size(), skipping.size()) << what;
        float peak = 0.0f;
        for (const float x : reference)
            peak = std::max(peak, std::abs(x));
        EXPECT_GT(peak, 1e-3f) << what << ": silent";
        EXPECT_EQ(firstDifference(reference, skipping), -1) << what << ", blocks of " << block << ": first differing frame";
    }
}

class UnchangedModulation : public testing::Test
{
protected:
    void SetUp() override
    {
        Tolvane::setMainThread();
        V3Test::installPackedContent();
    }
    void TearDown() override { Tolvane::IExecutionner::releaseAll(); }
};
} // namespace

TEST_F(UnchangedModulation, ShippedPresetsUnderStillAndMovingMacrosRenderAsWithEveryLinkRead)
{
    // Each of the four controls moves once, the last back to where it was; between the moves
    // the macro holds still and the voices skip its links.
    const std::vector<Timed> moves = {{2000, macroMove(0, 0.8f)}, {3500, macroMove(1, 0.6f)}, {5000, macroMove(2, 0.3f)},
                                      {6500, macroMove(3, 0.9f)}, {8000, macroMove(3, 0.0f)}};
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(V3Test::sourceDir()) / "content" / "presets"))
    {
        if (entry.path().extension() != ".json")
            continue;
        ++checked;
        const std::string name = entry.path().stem().string();
        expectSameAsReadingEveryLink({{name, moves, 0.25}}, name);
    }
    EXPECT_GE(checked, 10) << "the shipped presets were not found";
}

TEST_F(UnchangedModulation, EditsReachTheHeldVoicesAtTheNextTick)
{
    const auto oscillators = [](Znt::ZntInstrument& instrument, const std::function<void(Znt::ZntOsc&)>& f) {
        instrument.getLayers().forEach([&](Znt::ZntLayer* layer) { layer->oscillators.forEach([&](Znt::ZntOsc* osc) { f(*osc); }); });
    };
    // The shipped macros rest at 0, where their links add nothing: each case first moves the
    // control its edit acts on.
    const struct
    {
        const char* what;
        const char* preset;
        int control;
        Edit edit;
    } cases[] = {
        {"a macro move", "detuned-pad", 1, macroMove(0, 0.9f)},
        {"a link's depth", "saw-lead", 1, [](Znt::ZntInstrument& i) { macroOf(i)->setLinkAmount(1, 0.2f); }},
        {"a link's range", "detuned-pad", 3, [](Znt::ZntInstrument& i) { macroOf(i)->setLinkMax(6, 0.1f); }},
        {"a link's mode", "saw-lead", 0, [](Znt::ZntInstrument& i) { macroOf(i)->setLinkMode(0, 1); }},
        {"a link switched off", "detuned-pad", 3, [](Znt::ZntInstrument& i) { macroOf(i)->enableLink(7, false); }},
        {"the macro's polarity", "saw-lead", 2, [](Znt::ZntInstrument& i) { macroOf(i)->setPolarity(1); }},
        {"the macro's depth", "detuned-pad", 0, [](Znt::ZntInstrument& i) { macroOf(i)->setParameterValue(Znt::ZntModulator::kModAmount, 0.4f); }},
        {"a link removed", "saw-lead", 1, [](Znt::ZntInstrument& i) { macroOf(i)->removeModulationLink(1); }},
        {"the target's own value", "detuned-pad", 0,
         [=](Znt::ZntInstrument& i) { oscillators(i, [](Znt::ZntOsc& osc) { osc.setParameterValue(15, 0.1f); }); }},
        // The macro drives the LFO's depth; the LFO moves at every tick.
        {"a macro move under an LFO", "lfo-swept-pad", 0, macroMove(3, 0.7f)},
    };
    constexpr int kAt = 4000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Timed setup{1000, macroMove(c.control, 0.8f)};
        const std::vector<Play> edited = {{c.preset, {setup, {kAt, c.edit}}}};
        expectSameAsReadingEveryLink(edited, c.what);
        // The edit is heard, from the tick after it on.
        const long from = firstDifference(render({{c.preset, {setup}}}, 512, true), render(edited, 512, true));
        EXPECT_GE(from, kAt) << "differs before the edit";
        EXPECT_LE(from, kAt + 512 + 128) << "not heard at the next tick (-1: never)";
    }
}

TEST_F(UnchangedModulation, PresetLoadsLeaveNothingOfTheLastSoundsLinks)
{
    // One renderer plays three sounds in turn, the same one twice: the voices, links and link
    // records of the first are taken up again by the later ones.
    expectSameAsReadingEveryLink({{"saw-lead", {{3000, macroMove(0, 0.7f)}}, 0.2},
                                  {"detuned-pad", {{2000, macroMove(1, 0.4f)}}, 0.2},
                                  {"saw-lead", {}, 0.2}},
                                 "saw-lead, detuned-pad, saw-lead");
}

TEST_F(UnchangedModulation, ALinkRemovedLeavesEveryHeldVoice)
{
    // The global macro holds one live link of an entry per held voice: removing the entry
    // leaves every voice as a depth of 0 does.
    const Timed setup{1000, macroMove(1, 0.8f)};
    for (const char* preset : {"saw-lead", "detuned-pad"})
    {
        SCOPED_TRACE(preset);
        const auto removed = render({{preset, {setup, {3000, [](Znt::ZntInstrument& i) { macroOf(i)->removeModulationLink(1); }}}}}, 512, true);
        const auto silenced = render({{preset, {setup, {3000, [](Znt::ZntInstrument& i) { macroOf(i)->setLinkAmount(1, 0.0f); }}}}}, 512, true);
        EXPECT_EQ(firstDifference(removed, silenced), -1) << "first differing frame";
    }
}
