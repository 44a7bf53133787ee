#include "tools/j5synth/UnitTrace.h"

#include "dsp/core/J5Random.h"
#include "dsp/synths/midi/Arp.h"
#include "dsp/synths/modulators/ModLfo.h"
#include "dsp/synths/modulators/RandomModulator.h"
#include "dsp/synths/modulators/SyncLfo.h"
#include "tools/common/ToolFiles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace J5SynthTrace
{
const char* const usage = R"(       j5synth --trace <unit> [trace options]
Writes CSV to standard output. Units: SyncLfo, RandomModulator, ModLfo (one row per control
tick: tick,beats,output) and Arp (one row per note event: block,frame,event,note,velocity).
Trace options:
  --set name=value  a setting: for the modulation units a settings index and its normalised
                    value (SyncLfo 0..4, RandomModulator 0..6, ModLfo 0..43); for Arp one of
                    mode 0..7, range 1..3, pattern 0..9, stride 1..3, gate 0..1, swing 0..0.99,
                    hold 0/1 (repeatable)
  --tempo BPM       tempo, 1..999 (default 120)
  --rate R          control ticks per second for the modulation units (default 1500), sample
                    rate for Arp (default 48000)
  --ticks N         ticks to trace, 1..10000000 (default 1500)
  --keys a,b,..     Arp: keys held from the start (default 60,64,67)
  --step BEATS      Arp: step length in beats (default 0.25)
  --block N         Arp: frames per block, 1..8192 (default 512)
  --blocks N        Arp: blocks to trace, 1..100000 (default 100)
  --start BEATS     song position at the start (default 0)
  --seed N          seeds the random generators
)";

namespace
{
int fail(const std::string& message)
{
    std::fprintf(stderr, "j5synth: %s\n", message.c_str());
    return 2;
}

bool number(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(out);
}

bool whole(const std::string& text, double lo, double hi, double& out)
{
    return number(text, out) && out >= lo && out <= hi && out == std::floor(out);
}

struct Recorder final : Olvex::J5M::Midi::MidiProcessorHandler
{
    void noteOn(std::int32_t note, std::int32_t velocity, std::int32_t frame) noexcept override
    {
        std::printf("%ld,%d,on,%d,%d\n", block, frame, note, velocity);
    }
    void noteOff(std::int32_t note, std::int32_t frame) noexcept override { std::printf("%ld,%d,off,%d,0\n", block, frame, note); }
    [[nodiscard]] const Olvex::J5M::J5StreamCopy* streamInfo() const noexcept override { return &info; }
    Olvex::J5M::J5StreamCopy info;
    long block = 0;
};
} // namespace

int run(int argc, char** argv, int first)
{
    using namespace Olvex::J5M;
    if (first >= argc)
        return fail("--trace needs a unit: SyncLfo, RandomModulator, ModLfo or Arp");
    const std::string unit = argv[first];
    if (unit != "SyncLfo" && unit != "RandomModulator" && unit != "ModLfo" && unit != "Arp")
        return fail("unknown unit \"" + unit + "\" (SyncLfo, RandomModulator, ModLfo or Arp)");
    const bool arpUnit = unit == "Arp";
    double tempo = 120.0, rate = arpUnit ? 48000.0 : 1500.0, ticks = 1500.0, block = 512.0, blocks = 100.0, startBeats = 0.0,
           stepBeats = 0.25;
    std::vector<std::pair<std::string, double>> sets;
    std::vector<int> keys{60, 64, 67};
    for (int i = first + 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return fail(a + " needs a value (see --help)");
        const std::string v = argv[++i];
        double n = 0.0;
        if (a == "--tempo" && number(v, n) && n >= 1.0 && n <= 999.0)
            tempo = n;
        else if (a == "--rate" && number(v, n) && n >= 1.0 && n <= 384000.0)
            rate = n;
        else if (a == "--ticks" && whole(v, 1.0, 1e7, n))
            ticks = n;
        else if (a == "--block" && whole(v, 1.0, 8192.0, n))
            block = n;
        else if (a == "--blocks" && whole(v, 1.0, 1e5, n))
            blocks = n;
        else if (a == "--start" && number(v, n) && n >= 0.0 && n < 1e7)
            startBeats = n;
        else if (a == "--step" && number(v, n) && n > 0.0 && n <= 64.0)
            stepBeats = n;
        else if (a == "--seed" && whole(v, 0.0, 4294967295.0, n))
            seedRandomForThisThread(static_cast<std::uint32_t>(n));
        else if (a == "--keys")
        {
            keys.clear();
            std::size_t p = 0;
            while (p <= v.size())
            {
                const std::size_t comma = v.find(',', p);
                const std::string k = v.substr(p, comma == std::string::npos ? std::string::npos : comma - p);
                if (!whole(k, 0.0, 127.0, n))
                    return fail("--keys needs note numbers 0..127 separated by commas");
                keys.push_back(static_cast<int>(n));
                if (comma == std::string::npos)
                    break;
                p = comma + 1;
            }
        }
        else if (a == "--set")
        {
            const auto eq = v.find('=');
            if (eq == std::string::npos || eq == 0 || !number(v.substr(eq + 1), n))
                return fail("--set needs name=number");
            sets.emplace_back(v.substr(0, eq), n);
        }
        else
            return fail("bad trace option or value: " + a + " " + v + " (see --help)");
    }

    std::string error;
    if (arpUnit)
    {
        Recorder h;
        h.info.sampleRate = static_cast<float>(rate);
        h.info.tempo = tempo;
        h.info.samplesPerBeat = rate * 60.0 / tempo;
        h.info.beatsPerSample = 1.0 / h.info.samplesPerBeat;
        h.info.songPosition = startBeats;
        Midi::Arp arp(&h);
        arp.on = true;
        arp.stepFrames = static_cast<std::int32_t>(std::lround(stepBeats * h.info.samplesPerBeat));
        const std::map<std::string, std::pair<double, double>> ranges = {{"mode", {0, 7}},   {"range", {1, 3}},
                                                                         {"pattern", {0, 9}}, {"stride", {1, 3}},
                                                                         {"gate", {0, 1}},    {"swing", {0, 0.99}},
                                                                         {"hold", {0, 1}}};
        for (const auto& [name, value] : sets)
        {
            const auto r = ranges.find(name);
            if (r == ranges.end())
                return fail("unknown Arp setting \"" + name + "\" (mode, range, pattern, stride, gate, swing, hold)");
            const bool integral = name != "gate" && name != "swing";
            if (!(value >= r->second.first && value <= r->second.second) || (integral && value != std::floor(value)))
                return fail("Arp setting " + name + " is out of range");
            if (name == "mode")
                arp.mode = static_cast<int>(value);
            else if (name == "range")
                arp.octaveRange = static_cast<int>(value);
            else if (name == "pattern")
                arp.pattern = static_cast<int>(value);
            else if (name == "stride")
                arp.stride = static_cast<int>(value);
            else if (name == "gate")
                arp.gate = static_cast<float>(value);
            else if (name == "swing")
                arp.swing = static_cast<float>(value);
            else
                arp.setHold(value > 0.5);
        }
        std::printf("block,frame,event,note,velocity\n");
        arp.on = false;
        for (int k : keys)
            arp.keyPressed(k, 100, 0);
        arp.on = true;
        arp.startPosition();
        arp.lastNoteOnTime = -arp.currentStepLength(); // the first step at frame 0
        for (long b = 0; b < static_cast<long>(blocks); ++b)
        {
            h.block = b;
            arp.process(static_cast<std::int64_t>(block));
            h.info.songPosition += block * h.info.beatsPerSample;
        }
        return ZntTools::finishStandardOutput(error) ? 0 : (std::fprintf(stderr, "j5synth: %s\n", error.c_str()), 1);
    }

    const int indexCount = unit == "SyncLfo" ? 5 : unit == "RandomModulator" ? 7 : ModLfo::valueCount;
    std::vector<std::pair<int, float>> values;
    for (const auto& [name, value] : sets)
    {
        double index = 0.0;
        if (!whole(name, 0.0, indexCount - 1, index))
            return fail(unit + " settings take an index 0.." + std::to_string(indexCount - 1) + ", not \"" + name + "\"");
        if (!(value >= 0.0 && value <= 1.0))
            return fail("setting " + name + " must be a normalised value 0..1");
        values.emplace_back(static_cast<int>(index), static_cast<float>(value));
    }
    const double beatsPerTick = tempo / 60.0 / rate;
    std::printf("tick,beats,output\n");
    auto row = [&](long t, float out) { std::printf("%ld,%.6f,%.6f\n", t, startBeats + t * beatsPerTick, static_cast<double>(out)); };
    const long n = static_cast<long>(ticks);
    if (unit == "SyncLfo")
    {
        SyncLfo::Settings s;
        s.reset();
        for (const auto& [i, v] : values)
            s.setValue(i, v);
        SyncLfo::State st;
        row(0, st.start(s, false, false, static_cast<float>(rate), tempo, startBeats));
        for (long t = 1; t < n; ++t)
            row(t, st.tick(tempo));
    }
    else if (unit == "RandomModulator")
    {
        RandomModulator::Settings s;
        s.reset();
        for (const auto& [i, v] : values)
            s.setValue(i, v);
        RandomModulator::State st;
        row(0, st.start(s, true, false, static_cast<float>(rate), tempo, startBeats));
        for (long t = 1; t < n; ++t)
            row(t, st.tick(startBeats + t * beatsPerTick, tempo));
    }
    else
    {
        ModLfo::Settings s;
        s.reset();
        for (const auto& [i, v] : values)
            s.setValue(i, v);
        ModLfo::State st;
        row(0, st.start(s, false, false, static_cast<float>(rate), tempo, startBeats));
        for (long t = 1; t < n; ++t)
            row(t, st.tick(startBeats + t * beatsPerTick, tempo));
    }
    return ZntTools::finishStandardOutput(error) ? 0 : (std::fprintf(stderr, "j5synth: %s\n", error.c_str()), 1);
}
} // namespace J5SynthTrace
