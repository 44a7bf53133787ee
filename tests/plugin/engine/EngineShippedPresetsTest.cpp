// Every shipped preset through the engine as a VST 2.4 host drives it, on the packed default
// content: the main pack lists each of them, a script loads it by its place in that list, and it
// plays audible, finite and bounded at 44.1, 48 and 96 kHz in blocks of 1, 64 and 4096 frames.
// A host that names it in a state loads it too, and that state, saved and restored into a fresh
// instance, renders the same. The wavetable preset is one of them: its oscillator reads its table
// from the pack. Under the sanitizers the restores and the macros take a few presets.

#include "tests/plugin/engine/EngineFixture.h"
#include "tests/support/ShortForm.h"

#include "engine/content/ZntProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/modules/ZntFilter.h"
#include "engine/modules/ZntModulator.h"
#include "engine/oscillators/Fft.h"
#include "engine/oscillators/PerihelonOsc.h"
#include "engine/oscillators/WavetableOsc.h"
#include "kernel/FastRandom.h"
#include "kernel/MidiEvents.h"

#include <algorithm>
#include <map>
#include <vector>
#include <cmath>

namespace ShippedPresetsTest
{
using namespace EngineTest;


/** What a take gave: the peak while the chord is held, the peak over all, and whether every
    sample was finite. */
struct Take
{
    std::vector<float> audio;
    float heldPeak = 0.0f;
    float peak = 0.0f;
    bool finite = true;
};

/** frames in host blocks of block: a chord (48, 60, 64, 67) from the first frame, released at
    half. */
Take playChord(Znt::V3SPERA& engine, int frames, int block)
{
    std::vector<float> left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block));
    float* outputs[] = {left.data(), right.data()};
    VstEventsPtr events = allocateVstEvents(4);
    std::vector<VstMidiEvent> store(4);
    const int release = frames / 2;
    Take take;
    take.audio.reserve(2 * static_cast<std::size_t>(frames));
    for (int done = 0; done < frames; done += block)
    {
        const int count = std::min(block, frames - done);
        const bool on = done == 0;
        if (on || (done <= release && release < done + count))
        {
            const std::uint8_t keys[] = {48, 60, 64, 67};
            for (int i = 0; i < 4; ++i)
            {
                const int at = on ? 0 : release - done;
                Tolvane::makeVstMidiEvent(store[static_cast<std::size_t>(i)], on ? 0x90 : 0x80, keys[i], on ? 100 : 0, 0, at);
                events->events[i] = reinterpret_cast<VstEvent*>(&store[static_cast<std::size_t>(i)]);
            }
            events->numEvents = 4;
            engine.processEvents(events.get());
        }
        engine.processReplacing(nullptr, outputs, count);
        for (int i = 0; i < count; ++i)
            for (const float x : {left[static_cast<std::size_t>(i)], right[static_cast<std::size_t>(i)]})
            {
                take.audio.push_back(x);
                take.finite = take.finite && std::isfinite(x);
                const float a = std::isfinite(x) ? std::fabs(x) : 0.0f;
                take.peak = std::max(take.peak, a);
                if (done + i < release)
                    take.heldPeak = std::max(take.heldPeak, a);
            }
    }
    return take;
}

Znt::V3SPERA* startAt(Environment& env, const Content& c, float rate, int block)
{
    Znt::V3SPERA* engine = env.open(c);
    engine->setSampleRate(rate);
    engine->setBlockSize(block);
    engine->resume();
    return engine;
}

void stopAndClose(Znt::V3SPERA* engine)
{
    engine->suspend();
    Environment::close(engine);
}

std::string chunkOf(Znt::V3SPERA& engine)
{
    void* data = nullptr;
    const VstInt32 size = engine.getChunk(&data);
    return size > 0 && data != nullptr ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

constexpr float kAudible = 0.01f;
constexpr float kBound = 4.0f;
} // namespace ShippedPresetsTest

using namespace ShippedPresetsTest;

TEST(EngineShippedPresets, EveryPresetIsListedLoadsAndPlaysAtEveryRateAndBlockSize)
{
    Environment env;
    const Content c = packedDefaultContent("shipped-grid");
    Znt::V3SPERA* engine = startAt(env, c, 44100.0f, 512);
    ASSERT_NE(engine->getInstrument(), nullptr);
    Znt::ZntExpansion* main = engine->getProject()->getExpansion(0);
    ASSERT_NE(main, nullptr);
    const std::vector<std::string> listed = main->getPresets();
    EXPECT_EQ(listed, shippedPresets()) << "the main pack lists every shipped preset";
    EXPECT_EQ(engine->evaluate("plugin.getExpansion(0).numPresets"), std::to_string(listed.size()));

    struct Config
    {
        float rate;
        int block;
        double seconds;
    };
    // Block 1 on a short span: a host's smallest calls cost the most. Under the sanitizers, one
    // rate at the smallest and the largest block.
    const std::vector<Config> configs = V3Test::fullOrShort<Config>({{44100.0f, 1, 0.05}, {44100.0f, 64, 0.3}, {44100.0f, 4096, 0.4},
                                                                     {48000.0f, 1, 0.05}, {48000.0f, 64, 0.3}, {48000.0f, 4096, 0.4},
                                                                     {96000.0f, 1, 0.05}, {96000.0f, 64, 0.3}, {96000.0f, 4096, 0.4}},
                                                                    {{44100.0f, 1, 0.05}, {44100.0f, 4096, 0.4}});
    for (std::size_t index = 0; index < listed.size(); ++index)
    {
        const std::string& name = listed[index];
        SCOPED_TRACE(name);
        EXPECT_EQ(engine->evaluate("plugin.getExpansion(0).getPreset(" + std::to_string(index) + ")"), name);
        engine->evaluate("plugin.getExpansion(0).loadPreset(" + std::to_string(index) + ")");
        ASSERT_EQ(engine->getInstrument()->internalPresetPath, name) << "the script's load did not reach the instrument";
        for (const Config& config : configs)
        {
            engine->suspend();
            engine->setSampleRate(config.rate);
            engine->setBlockSize(config.block);
            engine->resume();
            const Take take = playChord(*engine, static_cast<int>(config.seconds * config.rate), config.block);
            const std::string where = std::to_string(static_cast<int>(config.rate)) + " Hz, blocks of " + std::to_string(config.block);
            EXPECT_TRUE(take.finite) << where;
            EXPECT_LT(take.peak, kBound) << where;
            EXPECT_GT(take.heldPeak, kAudible) << where << ": silent";
        }
    }
    stopAndClose(engine);
}

TEST(EngineShippedPresets, AHostLoadsEachByNameAndItsStateRendersTheSameInAFreshInstance)
{
    Environment env;
    const Content c = packedDefaultContent("shipped-restore");
    for (const std::string& name : gridPresets())
    {
        SCOPED_TRACE(name);
        Znt::V3SPERA* saved = startAt(env, c, 48000.0f, 64);
        const std::string shortForm = R"({"internalPresetPath":")" + name + R"("})";
        saved->setChunk(const_cast<char*>(shortForm.data()), static_cast<VstInt32>(shortForm.size()));
        ASSERT_EQ(saved->getInstrument()->internalPresetPath, name) << "the state naming the preset did not load it";
        const std::string state = chunkOf(*saved);
        // Whatever the thread drew before, each instance draws from its own sequences (its noise
        // voices from their notes', its other random draws from the instance's).
        Tolvane::Dsp::FastRandom::forThread().state = 12345;
        const Take original = playChord(*saved, 12000, 64);
        stopAndClose(saved);

        Znt::V3SPERA* restored = startAt(env, c, 48000.0f, 64);
        restored->setChunk(const_cast<char*>(state.data()), static_cast<VstInt32>(state.size()));
        const Take again = playChord(*restored, 12000, 64);
        stopAndClose(restored);
        EXPECT_GT(original.heldPeak, kAudible);
        ASSERT_EQ(again.audio.size(), original.audio.size());
        float worst = 0.0f;
        for (std::size_t i = 0; i < again.audio.size(); ++i)
            worst = std::max(worst, std::fabs(again.audio[i] - original.audio[i]));
        EXPECT_LT(worst, 1.0e-6f) << "the restored instance renders what the saved one did";
    }
}

// The wavetable oscillator reads the tables of the project's packs: the system list that
// "WavetableSelect" shows is filled, and a preset that names a table plays it.
TEST(EngineShippedPresets, TheWavetableOscillatorFindsThePacksTables)
{
    Environment env;
    const Content c = packedDefaultContent("shipped-wavetable");
    Znt::V3SPERA* engine = startAt(env, c, 44100.0f, 256);
    engine->loadPresetFile("wavetable-formant.zntp", "", false);
    ASSERT_EQ(engine->getInstrument()->internalPresetPath, "wavetable-formant.zntp");
    auto* osc = dynamic_cast<Znt::Osc::WavetableOsc*>(engine->findModule(std::string("Table")));
    ASSERT_NE(osc, nullptr);
    EXPECT_EQ(osc->getSystemWavetables(), (std::vector<std::string>{"01-Saw To Square.znts", "02-Formant Sweep.znts"}));
    EXPECT_NE(osc->parameterValueToText(Znt::Osc::WavetableOsc::kWavetableSelect, osc->getParameterValue(Znt::Osc::WavetableOsc::kWavetableSelect)),
              "---");
    EXPECT_GT(playChord(*engine, 22050, 256).heldPeak, kAudible);
    EXPECT_EQ(env.alerts.count(), 0u) << "no warning of a missing table";

    // A state naming a table the packs do not hold loads silent, and the user is told which.
    std::string state = chunkOf(*engine);
    const std::string table = "02-Formant Sweep.znts"; // the writer may escape the slash before it
    ASSERT_NE(state.find(table), std::string::npos);
    state.replace(state.find(table), table.size(), "Missing.znts");
    engine->setChunk(state.data(), static_cast<VstInt32>(state.size()));
    playChord(*engine, 2048, 256); // the cut release of the chord before fades out
    EXPECT_LT(playChord(*engine, 22050, 256).heldPeak, 1e-6f);
    const auto alerts = env.alerts.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Warning");
    EXPECT_NE(alerts[0].message.find("\"wavetables/Missing.znts\" could not be loaded"), std::string::npos) << alerts[0].message;
    stopAndClose(engine);
}

namespace ShippedPresetsTest
{
/** Which of the controls the host's "Sound" group offers a preset holds, by the kinds of its
    modules: a filter (a filter module, or a Perihelon oscillator's own), an amplitude envelope (a
    layer's envelope) and an effect that is no filter. */
struct SoundControls
{
    bool filter = false;
    bool envelope = false;
    bool effect = false;
};

SoundControls soundControlsOf(const Znt::ZntInstrument& instrument)
{
    SoundControls has;
    instrument.forEach([&has](Tolvane::InternalPlugin* m) {
        if (dynamic_cast<Znt::ZntFilter*>(m) != nullptr || dynamic_cast<Znt::Osc::PerihelonOsc*>(m) != nullptr)
            has.filter = true;
        else if (auto* envelope = dynamic_cast<Znt::ZntModulator*>(m); envelope != nullptr && envelope->isLayerEnvelope())
            has.envelope = true;
        else if (dynamic_cast<Znt::ZntEffect*>(m) != nullptr)
            has.effect = true;
    });
    return has;
}

/** For a parameter of the "Sound" group: whether the preset holds its control, and the names
    the module parameters it drives may have. */
struct SoundControl
{
    bool held;
    std::vector<std::string> names;
};

SoundControl soundControl(const std::string& id, const SoundControls& has)
{
    if (id == "filterCutoff")
        return {has.filter, {"Cutoff"}};
    if (id == "filterResonance")
        return {has.filter, {"Res", "Rez"}};
    if (id == "ampAttack")
        return {has.envelope, {"Attack"}};
    if (id == "ampRelease")
        return {has.envelope, {"Release"}};
    if (id == "effectMix")
        return {has.effect, {"Dry/Wet", "Mix"}};
    ADD_FAILURE() << "the \"Sound\" group has a parameter this test does not know: " << id;
    return {false, {}};
}
} // namespace ShippedPresetsTest

// Every host parameter acts in every shipped preset, and keeps its value through a save and a
// reopen: a value set by the host shows a different text, survives the state into a fresh
// instance, and is what the module it drives holds there. The sound controls of the "Sound" group
// act in every preset that has their control (a filter module's or an oscillator's own filter, a
// layer's amplitude envelope, an effect), on module parameters of their names; in a preset
// without it their value still survives, kept in the state. Each acts in at least one preset.
TEST(EngineShippedPresets, EveryHostParameterActsAndSurvivesASaveAndReopen)
{
    Environment env;
    const Content c = packedDefaultContent("shipped-host-parameters");
    std::map<int, int> actsIn;
    for (const std::string& name : shippedPresets())
    {
        SCOPED_TRACE(name);
        Znt::V3SPERA* saved = startAt(env, c, 48000.0f, 64);
        saved->loadPresetFile(name, "", false);
        auto& definition = saved->getProject()->parametersDefinition;
        auto* targets = saved->getInstrumentServices()->getTargets();
        const SoundControls has = soundControlsOf(*saved->getInstrument());
        const auto count = static_cast<int>(saved->parameterValues.size());
        std::vector<float> set(static_cast<std::size_t>(count), -1.0f);
        for (int i = 0; i < count; ++i)
        {
            if (!saved->canParameterBeAutomated(i))
                continue;
            const std::string what = definition.getParameterName(targets, i);
            const bool acts = !definition.drivesNothing(targets, i);
            if (definition.getParameterGroupName(definition.getParameterGroup(i)) == "Sound")
            {
                const SoundControl control = soundControl(definition.getParameterId(i), has);
                if (control.held)
                    EXPECT_TRUE(acts) << what << " drives nothing, though the preset has its control";
                for (const auto& target : definition.getParameter(i)->targets)
                {
                    auto* module = targets->findModule(target.uid);
                    if (module == nullptr)
                        continue;
                    const std::string driven = module->getParameterName(target.parameter);
                    EXPECT_TRUE(std::any_of(control.names.begin(), control.names.end(),
                                            [&driven](const std::string& n) { return driven.find(n) != std::string::npos; }))
                        << what << " drives \"" << driven << "\" of " << target.uid;
                }
            }
            else
                ASSERT_TRUE(acts) << what << " drives nothing in this preset";
            if (acts)
                ++actsIn[i];
            // A value well away from where it is; for a switch its other state, for a stepped
            // value the nearest step (hosts send steps).
            const float now = saved->getParameter(i);
            float v = definition.isParameterSwitch(i) ? (now < 0.5f ? 1.0f : 0.0f) : (now < 0.5f ? now + 0.4f : now - 0.4f);
            if (const int steps = saved->getParameterNumSteps(i); steps > 2)
                v = std::round(v * static_cast<float>(steps - 1)) / static_cast<float>(steps - 1);
            const std::string before = saved->getParameterDisplayText(i, -1.0f);
            saved->getAeffect()->setParameter(saved->getAeffect(), i, v);
            set[static_cast<std::size_t>(i)] = saved->getParameter(i);
            if (acts)
                EXPECT_NE(saved->getParameterDisplayText(i, -1.0f), before) << what << " shows no change";
        }
        const std::string state = chunkOf(*saved);
        stopAndClose(saved);

        Znt::V3SPERA* reopened = startAt(env, c, 48000.0f, 64);
        reopened->setChunk(const_cast<char*>(state.data()), static_cast<VstInt32>(state.size()));
        for (int i = 0; i < count; ++i)
            if (set[static_cast<std::size_t>(i)] >= 0.0f)
                EXPECT_NEAR(reopened->getParameter(i), set[static_cast<std::size_t>(i)], 1.0e-4f)
                    << reopened->getProject()->parametersDefinition.getParameterName(reopened->getInstrumentServices()->getTargets(), i)
                    << " did not survive the save and reopen";
        stopAndClose(reopened);
    }
    Znt::V3SPERA* engine = startAt(env, c, 48000.0f, 64);
    for (int i = 0; i < static_cast<int>(engine->parameterValues.size()); ++i)
        if (engine->canParameterBeAutomated(i))
            EXPECT_GT(actsIn[i], 0) << "host parameter " << i << " acts in no shipped preset";
    stopAndClose(engine);
}

namespace
{
/** Levels in dB of the left channel of a take (interleaved stereo), a stretch of count frames
    from frame from: its level, then its half-octave bands from 44 Hz to 16 kHz at 48 kHz. */
std::vector<double> bandLevels(const std::vector<float>& audio, std::size_t from, std::size_t count)
{
    std::uint32_t n = 1;
    while (n < count)
        n *= 2;
    std::vector<float> x(n, 0.0f), re(n), im(n);
    double total = 0.0;
    for (std::size_t i = 0; i < count && 2 * (from + i) < audio.size(); ++i)
    {
        const float v = audio[2 * (from + i)];
        total += static_cast<double>(v) * v;
        x[i] = v * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(count)));
    }
    Tolvane::Dsp::FFT(n).transform(x.data(), nullptr, re.data(), im.data(), false);
    const auto db = [](double power) { return 10.0 * std::log10(power + 1e-20); };
    std::vector<double> levels{db(total / static_cast<double>(count))};
    for (double low = 44.0 / 48000.0 * n; low < n / 3.0; low *= std::sqrt(2.0))
    {
        double power = 0.0;
        for (auto k = static_cast<std::size_t>(low); k < std::min<std::size_t>(n / 2, static_cast<std::size_t>(std::sqrt(2.0) * low)); ++k)
            power += static_cast<double>(re[k]) * re[k] + static_cast<double>(im[k]) * im[k];
        levels.push_back(db(power / static_cast<double>(count)));
    }
    return levels;
}

/** How far a macro moves the chord of a take, in dB: the largest change from plain to moved in
    a stretch's level or in one of its half-octave bands, among those within 30 dB (levels) or 40 dB
    (bands) of the held chord's loudest in either take, so the silence after a chord without
    release does not count. The stretches are the held chord (0.1 to 0.7 s) and its tail (0.8 to
    1.5 s); a macro named for a movement (a detune's beating, a sweep) is also heard in stretches
    of 85 ms through the take. */
struct MacroChange
{
    double db = 0.0;
    std::string where;
};

MacroChange changeOf(const Take& plain, const Take& moved, const std::string& macroName)
{
    constexpr double rate = 48000.0;
    struct Stretch
    {
        std::string name;
        std::size_t from, count;
    };
    std::vector<Stretch> stretches = {{"held", static_cast<std::size_t>(0.1 * rate), static_cast<std::size_t>(0.6 * rate)},
                                      {"tail", static_cast<std::size_t>(0.8 * rate), static_cast<std::size_t>(0.7 * rate)}};
    const bool movement = macroName == "Detune" || macroName == "Unison" || macroName == "Osc 2 Fade" || macroName == "Chorus" ||
        macroName == "Sweep Depth" || macroName == "Phaser";
    if (movement)
        for (std::size_t from = 2048; 2 * (from + 4096) <= plain.audio.size(); from += 2048)
            stretches.push_back({"at " + std::to_string(from * 1000 / 48000) + " ms", from, 4096});
    const std::vector<double> heldBefore = bandLevels(plain.audio, stretches[0].from, stretches[0].count);
    const std::vector<double> heldAfter = bandLevels(moved.audio, stretches[0].from, stretches[0].count);
    const double loudestLevel = std::max(heldBefore[0], heldAfter[0]);
    const double loudestBand = std::max(*std::max_element(heldBefore.begin() + 1, heldBefore.end()),
                                        *std::max_element(heldAfter.begin() + 1, heldAfter.end()));
    MacroChange change;
    for (const Stretch& stretch : stretches)
    {
        const std::vector<double> a = bandLevels(plain.audio, stretch.from, stretch.count);
        const std::vector<double> b = bandLevels(moved.audio, stretch.from, stretch.count);
        for (std::size_t i = 0; i < a.size(); ++i)
        {
            // A short stretch's bands sit 10·log10(0.6 s / 85 ms) below the held chord's.
            const double floor = i == 0 ? loudestLevel - 30.0 : loudestBand - 40.0 - (stretch.count < 8192 ? 8.5 : 0.0);
            if (std::max(a[i], b[i]) < floor || std::fabs(b[i] - a[i]) <= change.db)
                continue;
            change.db = std::fabs(b[i] - a[i]);
            change.where = stretch.name + (i == 0 ? " level" : " band from " + std::to_string(static_cast<int>(44.0 * std::pow(2.0, 0.5 * (static_cast<double>(i) - 1.0)))) + " Hz");
        }
    }
    return change;
}
} // namespace

// Each of the four macros of every shipped preset does what its name says, audibly: the chord
// with the macro at its top differs from the chord with every macro at 0 by at least 3 dB in
// its level or in a half-octave band, held or in its tail (an echo, a release), or for a macro named
// for a movement at some moment of it; and it stays finite and bounded.
TEST(EngineShippedPresets, EveryMacroChangesTheSound)
{
    Environment env;
    const Content c = packedDefaultContent("shipped-macros");
    constexpr float rate = 48000.0f;
    for (const std::string& name : gridPresets())
    {
        SCOPED_TRACE(name);
        std::vector<std::string> macroNames;
        const auto take = [&](int macro) {
            Znt::V3SPERA* engine = startAt(env, c, rate, 256);
            engine->loadPresetFile(name, "", false);
            engine->getInstrument()->getModulators().forEach([&](Znt::ZntModulator* m) {
                if (m->getTypeId() == "lMAC" && macroNames.empty())
                    for (int i = 0; i < 4; ++i)
                        macroNames.push_back(m->getCustomOutputName(i));
            });
            if (macro >= 0)
                engine->getAeffect()->setParameter(engine->getAeffect(), engine->getProject()->parametersDefinition.getParameterIndex("macro" + std::to_string(macro + 1)), 1.0f);
            Tolvane::Dsp::FastRandom::forThread().reset();
            Take t = playChord(*engine, static_cast<int>(1.5f * rate), 256);
            stopAndClose(engine);
            return t;
        };
        const Take plain = take(-1);
        ASSERT_GT(plain.heldPeak, kAudible);
        ASSERT_EQ(macroNames.size(), 4u) << "no macro module";
        for (int macro = 0; macro < 4; ++macro)
        {
            const Take moved = take(macro);
            ASSERT_EQ(moved.audio.size(), plain.audio.size());
            const MacroChange change = changeOf(plain, moved, macroNames[static_cast<std::size_t>(macro)]);
            EXPECT_GE(change.db, 3.0) << "macro " << macro + 1 << " \"" << macroNames[static_cast<std::size_t>(macro)] << "\" changes at most "
                                      << change.db << " dB (" << change.where << ")";
            EXPECT_TRUE(moved.finite);
            EXPECT_LT(moved.peak, kBound) << "macro " << macro + 1;
        }
    }
}
