// Every module type of the registration table, inserted into a layer of an instrument hosted as
// the plug-in hosts it: an oscillator plays notes on its own; an effect, modulator or MIDI player
// sits in the layer behind a full-scale source (a utility, which only the instrument holds, sits
// in the instrument's rack beside that layer). At the host rates from 22.05 to 192 kHz (the
// lowest and the highest in the short form, all six in the soak form), at its defaults and at the
// ends of its parameters, the sound and every modulation output stay finite and bounded, and an
// effect that can change what it is given does so for some setting. The table drives the list, so
// a type that joins it is checked here without a new line.

#include "engine/instrument/InstrumentProject.h"
#include "tests/support/engine/BareHost.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntOsc.h"
#include "engine/registry/ModuleRegistration.h"
#include "engine/modules/ModuleTable.h"
#include "kernel/Executionner.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "kernel/MidiEvents.h"
#include "kernel/VoiceManager.h"
#include "kernel/VstPlugin.h"
#include "platform/vst2/VstInterface.h"
#include "tests/support/RecordingAlerts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace
{
using Znt::ModuleKind;
using Znt::ModuleRow;

// Pending: types of the DSP library that this table finds out of bounds; their fixes belong to
// the library (design frequencies at low rates, default levels). Each id leaves this list once the
// full grid (the soak form) passes for it, which that test then reports.
const std::set<std::string> pendingTypes = {
    "@J5Vocoder", // defaults, every rate: peak 160 to 200
};

/** Effects that by design leave their input as it is: their processing is not built yet (they
    keep only the effect parameters), or they only observe or route it. */
const std::map<std::string, std::string> unchangingEffects = {
    {"@Gain", "processing not built"},
    {"@GranularShifter", "processing not built"},
    {"@Mono", "processing not built"},
    {"@DXDRV", "processing not built"},
    {"@DXLMT", "processing not built"},
    {"@Pan", "processing not built"},
    {"@RotarySpeaker", "processing not built"},
    {"@ModDelay", "processing not built"},
    {"@Crossover2", "processing not built"},
    {"@Crossover", "processing not built"},
    {"@Crossover4", "processing not built"},
    {"@SidechainCompressor", "processing not built"},
    {"@SidechainGain", "processing not built"},
    {"@NMDVB", "processing not built"},
    {"@MBEQ", "processing not built"},
    {"@SampleAndHoldFX", "processing not built"},
    {"@Slowdown", "processing not built"},
    {"@MSPR", "an empty inner chain passes its input"},
    {"@ParallelChain", "an empty chain passes its input"},
    {"@FxBus", "a bus without effects passes its input"},
    {"@FxBusSend", "sends to a bus; its own signal passes"},
    {"@FXVU", "meter only"},
    {"@ZCEXT", "analysis only"},
    {"@2dvs", "display only"},
};

// Bounds of the peak with a full-scale input: at the defaults +24 dB, far above what a working
// module makes of it; with every own parameter at an end +60 dB, above the largest boost a module
// can be set to (every band of an EQ raised, an amplifier at full gain) but far below a runaway.
constexpr float kBoundAtDefaults = 16.0f;
constexpr float kBoundAtEnds = 1000.0f;
constexpr int kHostBlock = 512;

// A full-scale source ---------------------------------------------------------------------------

/** An oscillator that plays a full-scale test signal whatever its key: a sine sweeping from 40 Hz
    to 0.45 of the rate over 0.1 s, then 0.1 s of a 110 Hz square, over and over. */
class FullScaleSource : public Znt::ZntOsc
{
public:
    static inline const Znt::ZntPluginInfo info{"@TestFullScaleSource", "Full-scale Source", "Tests", 0x000a, 0, 0.1f};

    class Voice : public Znt::ZntOsc::OscVoice
    {
    public:
        explicit Voice(Znt::ZntOsc* owner) : OscVoice(owner) {}
        void setNote(float) noexcept override {}
        void clearState() noexcept override
        {
            frame = 0;
            phase = 0.0;
        }
        bool render(float**, float** outputs, int offset, int count) noexcept override
        {
            const double rate = std::max(1.0f, getModule()->getSampleRate());
            const auto half = static_cast<std::int64_t>(0.1 * rate);
            for (int i = 0; i < count; ++i, ++frame)
            {
                const std::int64_t k = frame % (2 * half);
                float x = 0.0f;
                if (k < half)
                {
                    const double f = 40.0 * std::pow(0.45 * rate / 40.0, static_cast<double>(k) / static_cast<double>(half));
                    phase += f / rate;
                    x = static_cast<float>(std::sin(2.0 * std::numbers::pi * (phase - std::floor(phase))));
                }
                else
                    x = std::fmod(static_cast<double>(k) * 110.0 / rate, 1.0) < 0.5 ? 1.0f : -1.0f;
                outputs[0][offset + i] += x;
                outputs[1][offset + i] += x;
            }
            return true;
        }

    private:
        std::int64_t frame = 0;
        double phase = 0.0;
    };

    using ZntOsc::ZntOsc;
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 2, getProcessingLevel() != 0 ? 1 : 8);
    }
};

// The stage ----------------------------------------------------------------------------------------

/** An instrument in a plug-in object at a host rate, built from a state document. */
class Stage
{
public:
    explicit Stage(float rate)
    {
        Tolvane::setMainThread();
        host = std::make_unique<Host>();
        // The last plug-in object to close tears the module registries down with the other
        // process-wide objects: each stage registers the types again.
        Znt::registerAllModules();
        Znt::registerModuleType<Znt::ZntOsc, FullScaleSource>(FullScaleSource::info);
        host->setSampleRate(rate);
        host->setBlockSize(kHostBlock);
        host->updateTempo(120.0f);
        project.hub = host->hub();
        // A project of eight voices per module: two notes are played, and every state load
        // builds the voices of each module anew.
        project.settings.maxPolyphony = 8;
        project.settings.voiceManagerPolyphonyScaling = 1;
        instrument = std::make_unique<Znt::ZntInstrument>(&project, "Instrument");
        instrument->setUidGenerator([n = 0]() mutable { return "gen" + std::to_string(++n); });
        host->setInternalPlugin(instrument.get());
        instrument->makePrimary(true);
        instrument->start();
    }
    ~Stage()
    {
        instrument->stop();
        host->setInternalPlugin(nullptr);
        instrument.reset();
        host.reset();
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    bool load(const std::string& text)
    {
        picojson::value document;
        return Tolvane::JsonText::parse(text, document).empty() && instrument->setState(document);
    }

    /** Renders seconds in host blocks: keys 36 and 84 from the start, released after the
        fraction held of the time (1: never). Calls perBlock after each block. Returns both
        channels, interleaved. */
    template <typename PerBlock>
    std::vector<float> play(double seconds, double held, PerBlock&& perBlock)
    {
        const int frames = static_cast<int>(seconds * host->getSampleRate());
        const int release = held < 1.0 ? static_cast<int>(frames * held) : frames;
        std::vector<float> left(kHostBlock), right(kHostBlock), out;
        out.reserve(2 * static_cast<std::size_t>(frames));
        for (int done = 0; done < frames; done += kHostBlock)
        {
            const int count = std::min(kHostBlock, frames - done);
            if (done == 0)
                queue(0x90, 100);
            else if (done <= release && release < done + count)
                queue(0x80, 0);
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            float* outs[2] = {left.data(), right.data()};
            instrument->processEventsAndRender(pending ? &reader : nullptr, nullptr, outs, count);
            pending = false;
            for (int i = 0; i < count; ++i)
            {
                out.push_back(left[static_cast<std::size_t>(i)]);
                out.push_back(right[static_cast<std::size_t>(i)]);
            }
            perBlock();
        }
        return out;
    }
    std::vector<float> play(double seconds, double held)
    {
        return play(seconds, held, [] {});
    }

    [[nodiscard]] float rate() const { return host->getSampleRate(); }

    std::unique_ptr<Znt::ZntInstrument> instrument;

private:
    using Host = V3Test::BareHost;

    void queue(std::uint8_t status, std::uint8_t velocity)
    {
        const std::uint8_t keys[2] = {36, 84};
        for (int i = 0; i < 2; ++i)
        {
            Tolvane::makeVstMidiEvent(records[i], status, keys[i], velocity, 0, 0);
            block->events[i] = reinterpret_cast<VstEvent*>(&records[i]);
        }
        block->numEvents = 2;
        reader.setEvents(block.get());
        pending = true;
    }

    std::unique_ptr<Host> host;
    Znt::InstrumentProject project;
    VstEventsPtr block = allocateVstEvents(2);
    VstMidiEvent records[2]{};
    bool pending = false;
    Tolvane::MidiEventsSource reader;
};

/** The state of an instrument with the module of row (uid "m") in its place, and the source
    layer when the module is not an oscillator. A bus lives only in the instrument's effect rack,
    beside the layer; containers come with their (empty) racks, as every saved state has them. */
std::string documentFor(const ModuleRow& row)
{
    const bool container = row.id == "@ParallelChain" || row.id == "@FxBus";
    const std::string module = R"({"path":")" + std::string(row.id) + R"(","uid":"m")" + (container ? R"(,"fxs":[],"mods":[]})" : "}");
    const bool bus = (row.flags & Znt::ZntPluginInfo::FLAG_BUS) != 0;
    const std::string source = R"({"path":")" + FullScaleSource::info.id + R"(","uid":"src"})";
    std::string layer = R"({"path":"@ZntLayer","uid":"L","oscs":[)";
    layer += row.kind == ModuleKind::oscillator ? module : source;
    layer += "]";
    if (row.kind == ModuleKind::effect && !bus)
        layer += R"(,"fxs":{"a":[)" + module + "]}";
    if (row.kind == ModuleKind::modulator)
        layer += R"(,"mods":[)" + module + "]";
    if (row.kind == ModuleKind::midiPlayer)
        layer += R"(,"midiPlayers":[)" + module + "]";
    layer += "}";
    std::string document = R"({"path":"@ZntInstrument","uid":"Instrument","layers":[)" + layer + "]";
    if (row.kind == ModuleKind::utility)
        document += R"(,"utilities":[)" + module + "]";
    if (row.kind == ModuleKind::effect && bus)
        document += R"(,"fxs":{"a":[)" + module + "]}";
    return document + "}";
}

/** The source alone: what an effect is given. */
std::string dryDocument()
{
    return R"({"path":"@ZntInstrument","uid":"Instrument","layers":[{"path":"@ZntLayer","uid":"L","oscs":[{"path":")"
           + FullScaleSource::info.id + R"(","uid":"src"}]}]})";
}

struct Check
{
    bool finite = true;
    float peak = 0.0f;
};

void measure(const std::vector<float>& audio, Check& c)
{
    for (float x : audio)
    {
        c.finite = c.finite && std::isfinite(x);
        if (std::isfinite(x))
            c.peak = std::max(c.peak, std::fabs(x));
    }
}

struct EveryModuleType : ::testing::Test
{
    void SetUp() override { Tolvane::IExecutionner::releaseAll(); }
    void TearDown() override { Tolvane::IExecutionner::releaseAll(); }

    /** Every row at every rate, at its defaults and with each of its own parameters at 0 and at
        1: the module is where the document puts it, and sound and modulation outputs stay finite
        and bounded. Failures name the id, the rate and the setting. */
    void playEveryRowAt(const std::vector<float>& rates, double seconds, bool fullGrid)
    {
        V3Test::RecordingAlerts alerts;
        std::map<std::string, std::string> failed;
        for (const float rate : rates)
        {
            // Each state load replaces the whole instrument, so one stage serves every row.
            Stage stage(rate);
            for (const ModuleRow& row : Znt::moduleTable)
                for (const float setting : {-1.0f, 0.0f, 1.0f})
                    playRow(stage, row, setting, seconds, failed);
        }
        for (const auto& [id, what] : failed)
            if (pendingTypes.count(id) == 0)
                ADD_FAILURE() << what;
        // The short form meets only some of the faults; the full grid meets them all.
        if (fullGrid)
            for (const std::string& id : pendingTypes)
                EXPECT_TRUE(failed.count(id) != 0) << id << " passes now: take it off the pending list";
    }

    /** setting: -1 for the defaults, else the value of every own parameter. */
    static void playRow(Stage& stage, const ModuleRow& row, float setting, double seconds, std::map<std::string, std::string>& failed)
    {
        const std::string id(row.id);
        const std::string where = id + " at " + std::to_string(static_cast<int>(stage.rate())) + " Hz"
                                  + (setting < 0.0f ? std::string(", defaults") : ", own parameters at " + std::to_string(static_cast<int>(setting)));
        auto* module = dynamic_cast<Znt::ZntPlugin*>(stage.load(documentFor(row)) ? stage.instrument->findPlugin("m") : nullptr);
        if (module == nullptr)
        {
            failed[id] += where + ": not placed; ";
            return;
        }
        if (setting >= 0.0f)
        {
            const int first = row.kind == ModuleKind::effect ? Znt::ZntEffect::kNumEffectParameters : Znt::ZntPlugin::kNumBaseParameters;
            for (int p = first; p < module->getNumParameters(); ++p)
                module->setParameterValue(p, setting);
        }
        auto* modulator = dynamic_cast<Znt::ZntModulator*>(module);
        Check sound, outputs;
        const auto audio = stage.play(seconds, 0.6, [&] {
            if (modulator != nullptr)
                for (int i = 0; i < modulator->getNumModulationOutputs(); ++i)
                    measure({modulator->getModulatorOutput(i)}, outputs);
        });
        measure(audio, sound);
        const float bound = setting < 0.0f ? kBoundAtDefaults : kBoundAtEnds;
        if (!sound.finite || !(sound.peak < bound))
            failed[id] += where + ": sound " + (sound.finite ? "peak " + std::to_string(sound.peak) : "not finite") + "; ";
        if (!outputs.finite || !(outputs.peak < bound))
            failed[id] += where + ": modulation output " + (outputs.finite ? "peak " + std::to_string(outputs.peak) : "not finite") + "; ";
    }
};

/** Max |a - b| over the common length. */
float difference(const std::vector<float>& a, const std::vector<float>& b)
{
    float d = 0.0f;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}
} // namespace

// The short form: the lowest and the highest rate, where design frequencies and delay lines meet
// their limits.
TEST_F(EveryModuleType, PlaysFiniteAndBoundedAtTheLowestAndHighestRates)
{
    playEveryRowAt({22050.0f, 192000.0f}, 0.05, false);
}

TEST_F(EveryModuleType, SoakPlaysFiniteAndBoundedAtEveryHostRate)
{
    playEveryRowAt({22050.0f, 32000.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}, 1.0, true);
}

namespace
{
/** The effect of row with its parameter p at v (p < 0: at its defaults), against the source alone
    over the same time: whether it changed what it was given. parameters receives the effect's
    parameter count. */
bool changesItsInput(const ModuleRow& row, int p, float v, double seconds, int& parameters)
{
    // The source alone, once for each length.
    static std::map<double, std::vector<float>> sources;
    if (sources.count(seconds) == 0)
    {
        Stage dry(44100.0f);
        EXPECT_TRUE(dry.load(dryDocument()));
        sources[seconds] = dry.play(seconds, 1.0);
        EXPECT_GT(difference(sources[seconds], std::vector<float>(sources[seconds].size(), 0.0f)), 0.1f) << "the source is silent";
    }
    const std::vector<float>& source = sources[seconds];
    Stage wet(44100.0f);
    EXPECT_TRUE(wet.load(documentFor(row)));
    auto* module = dynamic_cast<Znt::ZntPlugin*>(wet.instrument->findPlugin("m"));
    EXPECT_NE(module, nullptr);
    if (module == nullptr)
        return false;
    parameters = module->getNumParameters();
    if (p >= 0)
    {
        module->setParameterValue(Znt::ZntEffect::kDryWet, 1.0f);
        module->setParameterValue(p, v);
    }
    return difference(wet.play(seconds, 1.0), source) > 1e-3f;
}
} // namespace

// An effect that changes nothing at its defaults is tried with each of its own parameters at 0,
// 1 and in between, and with the wet mix full, until one setting changes what it is given. One
// listed as leaving its input as it is must still do so (else its line goes).
TEST_F(EveryModuleType, EveryEffectThatCanChangeItsInputDoesSoForSomeSetting)
{
    V3Test::RecordingAlerts alerts;
    for (const ModuleRow& row : Znt::moduleTable)
    {
        const std::string id(row.id);
        if (row.kind != ModuleKind::effect)
            continue;
        SCOPED_TRACE(id);
        int parameters = 0;
        bool changed = changesItsInput(row, -1, 0.0f, 0.1, parameters);
        if (const auto unchanging = unchangingEffects.find(id); unchanging != unchangingEffects.end())
        {
            EXPECT_FALSE(changed) << "listed as leaving its input as it is (" << unchanging->second << "), but changes it";
            continue;
        }
        // Long enough for a tempo-synced effect's first beat at 120 BPM.
        for (int p = Znt::ZntEffect::kDryWet; !changed && p < parameters; ++p)
            for (const float v : {0.0f, 1.0f, 0.3f, 0.7f})
                if (!changed && p != Znt::ZntEffect::kUnused)
                    changed = changesItsInput(row, p, v, 0.6, parameters);
        EXPECT_TRUE(changed) << "no setting changes what it is given";
    }
}
