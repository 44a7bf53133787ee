// Values at the extremes inside well-formed states: every module type the engine builds from a
// state, each of its numbers (parameters, settings, link fields) set to a value far outside
// what the editor writes, loads and plays a note and a chord with finite samples under the
// output ceiling, in bounded time and memory.

#include "tools/zntrender/InstrumentRenderer.h"

#include "engine/instrument/ZntInstrument.h"
#include "engine/modules/ModuleTable.h"
#include "kernel/Executionner.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "tests/support/ShortForm.h"
#include "tests/tools/TimedMidi.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace
{
// +36 dBFS: far above what settings within their ranges give (a drive at its top reaches
// +25 dBFS, a graphic equaliser with every band at its top +30 dBFS on a chord), where a runaway
// loop or an unbounded gain passes at once.
constexpr float kOutputCeiling = 64.0f;
// Far above any healthy load or render of these short phrases (a hang, not a slow case).
constexpr double kHangSeconds = 20.0;
// Heap a load may hold: the largest healthy state holds some tens of MiB.
constexpr std::size_t kHeapLimit = std::size_t{1} << 30;

/** One number's place in a state: member names and array indices from the root. */
using Step = std::variant<std::string, std::size_t>;
using Path = std::vector<Step>;

std::string describe(const Path& path)
{
    std::string text;
    for (const Step& step : path)
        text += std::holds_alternative<std::string>(step) ? "." + std::get<std::string>(step)
                                                          : "[" + std::to_string(std::get<std::size_t>(step)) + "]";
    return text;
}

picojson::value* at(picojson::value& root, const Path& path)
{
    picojson::value* v = &root;
    for (const Step& step : path)
    {
        if (const auto* key = std::get_if<std::string>(&step))
            v = &v->get<picojson::object>()[*key];
        else
            v = &v->get<picojson::array>()[std::get<std::size_t>(step)];
    }
    return v;
}

/** The numbers under value (integers and doubles; booleans and strings are no values here). */
void collectNumbers(const picojson::value& value, Path& path, std::vector<Path>& out)
{
    if (value.is<std::int64_t>() || value.is<double>())
        out.push_back(path);
    else if (value.is<picojson::array>())
    {
        const auto& a = value.get<picojson::array>();
        for (std::size_t i = 0; i < a.size(); ++i)
        {
            path.emplace_back(i);
            collectNumbers(a[i], path, out);
            path.pop_back();
        }
    }
    else if (value.is<picojson::object>())
    {
        for (const auto& [key, member] : value.get<picojson::object>())
        {
            path.emplace_back(key);
            collectNumbers(member, path, out);
            path.pop_back();
        }
    }
}

/** The path of the object whose "uid" is uid, searched depth first; false when none. */
bool findUid(const picojson::value& value, const std::string& uid, Path& path)
{
    if (value.is<picojson::object>())
    {
        const auto& o = value.get<picojson::object>();
        if (const auto it = o.find("uid"); it != o.end() && it->second.is<std::string>() && it->second.get<std::string>() == uid)
            return true;
        for (const auto& [key, member] : o)
        {
            path.emplace_back(key);
            if (findUid(member, uid, path))
                return true;
            path.pop_back();
        }
    }
    else if (value.is<picojson::array>())
    {
        const auto& a = value.get<picojson::array>();
        for (std::size_t i = 0; i < a.size(); ++i)
        {
            path.emplace_back(i);
            if (findUid(a[i], uid, path))
                return true;
            path.pop_back();
        }
    }
    return false;
}

/** A well-formed number far outside a setting's range. Text cannot hold NaN or infinity: a
    float past 3.4e38 reads as infinite, a double far below 1e-308 as a denormal. */
struct Extreme
{
    const char* name;
    picojson::value value;
    bool soakOnly = false; ///< read as another of the list is (the sweep of all numbers at once leaves it out)
};

std::vector<Extreme> extremes()
{
    return {
        {"1e39 (float +inf)", picojson::value(1e39)},
        {"-1e39 (float -inf)", picojson::value(-1e39)},
        {"1e300", picojson::value(1e300), true},
        {"-1e300", picojson::value(-1e300), true},
        {"1e38", picojson::value(1e38)},
        {"-1e38", picojson::value(-1e38)},
        {"1e-40 (denormal)", picojson::value(1e-40)},
        {"-0", picojson::value(-0.0)},
        {"-1", picojson::value(std::int64_t{-1})},
        {"2^31-1", picojson::value(std::int64_t{2147483647})},
        {"-2^31", picojson::value(std::int64_t{-2147483647 - 1}), true},
        {"2^32", picojson::value(std::int64_t{4294967296})},
        {"2^63-1", picojson::value(std::numeric_limits<std::int64_t>::max())},
        {"1e9", picojson::value(1e9), true},
    };
}

picojson::value parse(const std::string& text)
{
    picojson::value v;
    EXPECT_EQ(Tolvane::JsonText::parse(text, v), "") << text;
    return v;
}

/** The smallest instrument that plays the module of row: an oscillator for it to shape (its
    own place for an oscillator), its place in the layer (effect, modulator with a link to the
    oscillator's level, MIDI player) or the instrument (utility). Its uid is "m". */
picojson::value stateWith(const Znt::ModuleRow& row)
{
    const std::string module = R"({"path":")" + std::string(row.id) + R"(","uid":"m")";
    const std::string link = R"("links":[{"uid":"o","p":2,"s":0,"t":0,"k":1.0,"m":0.0,"M":1.0,"ls":0,"lsa":1.0,"e":true}])";
    std::string oscs = R"([{"path":"@QuilloOsc","uid":"o"}])";
    std::string fxs = "[]", mods = "[]", players = "[]", utilities = "[]";
    switch (row.kind)
    {
    case Znt::ModuleKind::oscillator: oscs = "[" + module + "}]"; break;
    case Znt::ModuleKind::effect: fxs = "[" + module + "}]"; break;
    case Znt::ModuleKind::modulator: mods = "[" + module + "," + link + "}]"; break;
    case Znt::ModuleKind::midiPlayer: players = "[" + module + "}]"; break;
    case Znt::ModuleKind::utility: utilities = "[" + module + "}]"; break;
    }
    return parse(R"({"path":"@ZntInstrument","utilities":)" + utilities +
                 R"(,"layers":[{"path":"@ZntLayer","uid":"L","oscs":)" + oscs + R"(,"fxs":{"a":)" + fxs +
                 R"(},"mods":)" + mods + R"(,"midiPlayers":)" + players + "}]}");
}

/** A note, then a chord over it, then all keys up: seconds is the whole phrase. */
ZntTools::MidiFileContent noteAndChord(double seconds)
{
    ZntTools::MidiFileContent midi;
    midi.messages.push_back(V3Test::timedMessage(0.0, 0x90, 48, 100));
    for (const std::uint8_t key : {60, 64, 67, 72})
        midi.messages.push_back(V3Test::timedMessage(seconds * 0.4, 0x90, key, 90));
    for (const std::uint8_t key : {48, 60, 64, 67, 72})
        midi.messages.push_back(V3Test::timedMessage(seconds * 0.8, 0x80, key, 0));
    midi.lengthSeconds = seconds * 0.8;
    return midi;
}

std::size_t heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

/** The process's address space in bytes (/proc/self/statm), 0 when unreadable. */
std::size_t mappedBytes()
{
    static const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    char text[64] = {};
    if (fd < 0 || ::pread(fd, text, sizeof text - 1, 0) <= 0)
        return 0;
    return static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

/** The heap a render holds at its most, read after every block. The exact figure (mallinfo2)
    walks every free chunk of the heap, most of the sweep's time when read per block; the
    address space costs one read. What the heap holds can grow by no more than the address
    space grew plus what was free in the heap at the start, so while that bound over what the
    load held (with a margin for other mappings released meanwhile: thread stacks) stays under
    the limit, the exact figure cannot pass it and is not read. */
class HeapPeak
{
public:
    explicit HeapPeak(std::size_t heapBefore)
    {
        const struct mallinfo2 info = mallinfo2();
        const std::size_t held = info.uordblks + info.hblkhd;
        headroom = (held > heapBefore ? held - heapBefore : 0) + info.fordblks + kMargin;
        mappedAtStart = mappedBytes();
    }

    void sample()
    {
        const std::size_t mapped = mappedBytes();
        if (mapped != 0 && mappedAtStart != 0 && (mapped > mappedAtStart ? mapped - mappedAtStart : 0) + headroom < kHeapLimit)
            return;
        peak = std::max(peak, heapBytes());
    }
    [[nodiscard]] std::size_t bytes() const { return peak; }

private:
    static constexpr std::size_t kMargin = std::size_t{256} << 20;
    std::size_t peak = 0, headroom = 0, mappedAtStart = 0;
};

/** What one load and render of a state gave; empty fault when sound. */
struct Outcome
{
    std::string fault;
    double loadSeconds = 0.0;
    double renderSeconds = 0.0;
};

Outcome play(const picojson::value& state, float rate, double seconds)
{
    Outcome outcome;
    const std::size_t heapBefore = heapBytes();
    ZntRender::InstrumentRenderer renderer(rate, 512);
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = renderer.loadState(state, error);
    const auto loadedAt = std::chrono::steady_clock::now();
    outcome.loadSeconds = std::chrono::duration<double>(loadedAt - start).count();
    std::ostringstream fault;
    if (!loaded)
    {
        fault << "not loaded: " << error << "; ";
    }
    else
    {
        if (const std::size_t held = heapBytes(); held > heapBefore + kHeapLimit)
            fault << "the load holds " << (held - heapBefore) / 1048576 << " MiB; ";
        float peak = 0.0f;
        std::uint64_t nonFinite = 0;
        HeapPeak heapPeak(heapBefore);
        renderer.render(noteAndChord(seconds), seconds * 0.25, [&](const float* left, const float* right, int count) {
            for (int i = 0; i < count; ++i)
            {
                for (const float s : {left[i], right[i]})
                {
                    if (std::isfinite(s))
                        peak = std::max(peak, std::fabs(s));
                    else
                        ++nonFinite;
                }
            }
            heapPeak.sample();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - loadedAt).count() < kHangSeconds;
        });
        outcome.renderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loadedAt).count();
        if (nonFinite > 0 || renderer.getNonFiniteBlocks() > 0)
            fault << nonFinite << " non-finite samples, " << renderer.getNonFiniteBlocks() << " silenced blocks; ";
        if (peak > kOutputCeiling)
            fault << "peak " << peak << "; ";
        if (heapPeak.bytes() > heapBefore + kHeapLimit)
            fault << "the render holds " << (heapPeak.bytes() - heapBefore) / 1048576 << " MiB; ";
    }
    if (outcome.loadSeconds > kHangSeconds)
        fault << "load took " << outcome.loadSeconds << " s; ";
    if (outcome.renderSeconds >= kHangSeconds)
        fault << "render took " << outcome.renderSeconds << " s; ";
    outcome.fault = fault.str();
    return outcome;
}

/** The default state of the module of row as the engine writes it, and the numbers in it. */
struct Subject
{
    std::string id;
    picojson::value state;
    std::vector<Path> numbers;
};

Subject subjectFor(const Znt::ModuleRow& row)
{
    Subject subject{std::string(row.id), {}, {}};
    ZntRender::InstrumentRenderer renderer(44100.0f, 512);
    std::string error;
    EXPECT_TRUE(renderer.loadState(stateWith(row), error)) << row.id << ": " << error;
    renderer.getInstrument().getState(subject.state, false);
    Path path;
    if (findUid(subject.state, "m", path))
        collectNumbers(*at(subject.state, path), path, subject.numbers);
    return subject;
}

/** The instrument's and its layer's own numbers (their parameters and settings, the tuning,
    the layer's oscillator parameters), around a Quillo oscillator. */
Subject instrumentSubject()
{
    const Znt::ModuleRow* quillo = Znt::findModuleRow("@QuilloOsc");
    Subject subject = subjectFor(*quillo);
    subject.id = "@ZntInstrument";
    std::vector<Path> all;
    Path root;
    collectNumbers(subject.state, root, all);
    Path own;
    findUid(subject.state, "m", own);
    subject.numbers.clear();
    for (Path& path : all)
        if (path.size() < own.size() || !std::equal(own.begin(), own.end(), path.begin()))
            subject.numbers.push_back(std::move(path));
    return subject;
}

/** Every module type's subject and the instrument's; V3_EXTREME_MODULE=<type id> (or
    "@ZntInstrument") takes one of them, to run one module's sweep. With parts, only every
    parts-th of them from the part-th on (each subject loads an instrument). */
std::vector<Subject> subjects(int part = 0, int parts = 1)
{
    std::vector<Subject> list;
    const char* only = std::getenv("V3_EXTREME_MODULE");
    int index = 0;
    const auto taken = [&] { return index++ % parts == part; };
    for (const Znt::ModuleRow& row : Znt::moduleTable)
        if ((only == nullptr || row.id == only) && taken())
            list.push_back(subjectFor(row));
    if ((only == nullptr || std::string(only) == "@ZntInstrument") && taken())
        list.push_back(instrumentSubject());
    return list;
}

/** An oscillator's "gainBoost" (its top, +24 dB, over a module's loudest setting passes any
    ceiling by design): left out when all numbers move together, swept alone. */
bool isLevelBoost(const Path& path)
{
    return !path.empty() && std::holds_alternative<std::string>(path.back()) && std::get<std::string>(path.back()) == "gainBoost";
}

class ExtremeStateValues : public ::testing::Test
{
protected:
    void SetUp() override { Tolvane::setMainThread(); }
    void TearDown() override { Tolvane::IExecutionner::releaseAll(); }
};
} // namespace

// The sweep below in parts (every fourth module each), so that its shards share the cores.
constexpr int kSweepParts = 4;

class ExtremeStateValuesPart : public ExtremeStateValues, public ::testing::WithParamInterface<int>
{
};

// All numbers of a module set to one extreme together: each module reads every one of its
// values at the extreme at once, at the lowest and the highest rate (the short form: 44.1 kHz).
TEST_P(ExtremeStateValuesPart, EveryNumberOfAModuleAtOnce)
{
    const std::vector<float> rates = V3Test::fullOrShort<float>({44100.0f, 192000.0f}, {44100.0f});
    for (const Subject& subject : subjects(GetParam(), kSweepParts))
    {
        for (const Extreme& extreme : extremes())
        {
            if (extreme.soakOnly)
                continue;
            picojson::value state = subject.state;
            for (const Path& number : subject.numbers)
                if (!isLevelBoost(number))
                    *at(state, number) = extreme.value;
            for (const float rate : rates)
                EXPECT_EQ(play(state, rate, 0.2).fault, "") << subject.id << " all = " << extreme.name << " at " << rate << " Hz";
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Modules, ExtremeStateValuesPart, ::testing::Range(0, kSweepParts));

// The cases the sweeps found, each alone: the numbers set (a path's end and its value) over the
// module's state as the engine writes it.
TEST_F(ExtremeStateValues, CasesTheSweepFound)
{
    struct Case
    {
        const char* module;
        std::vector<std::pair<const char*, double>> numbers;
        float rate;
        const char* fault;
    };
    const Case cases[] = {
        {"@OTAF", {{"parameters[6]", 1.0}, {"pluginSettings.cutoffOffset", 127.0}}, 192000.0f,
         "full resonance at the stable cutoff limit: non-finite samples"},
        {"@J5NonLinearReverb", {{"parameters[7]", 1.0}}, 192000.0f,
         "its gated taps past the line wrapped out of order: a read before the line, a crash"},
        {"@J5NonLinearReverb", {{"parameters[7]", 1.0}}, 176400.0f, "the same"},
    };
    for (const Case& c : cases)
    {
        const Subject subject = subjectFor(*Znt::findModuleRow(c.module));
        picojson::value state = subject.state;
        int found = 0;
        for (const Path& number : subject.numbers)
        {
            const std::string text = describe(number);
            for (const auto& [end, value] : c.numbers)
                if (text.size() >= std::strlen(end) && text.compare(text.size() - std::strlen(end), std::string::npos, end) == 0)
                {
                    *at(state, number) = picojson::value(value);
                    ++found;
                }
        }
        ASSERT_EQ(found, static_cast<int>(c.numbers.size())) << c.module;
        EXPECT_EQ(play(state, c.rate, 0.3).fault, "") << c.module << " at " << c.rate << " Hz (" << c.fault << ")";
    }
}

// Every number of a module set to one extreme at a time, the others as the engine wrote them.
TEST_F(ExtremeStateValues, SoakEachNumberOfEveryModule)
{
    for (const Subject& subject : subjects())
        for (const Path& number : subject.numbers)
            for (const Extreme& extreme : extremes())
            {
                picojson::value state = subject.state;
                *at(state, number) = extreme.value;
                for (const float rate : {44100.0f, 192000.0f})
                    EXPECT_EQ(play(state, rate, 0.3).fault, "") << subject.id << describe(number) << " = " << extreme.name << " at " << rate << " Hz";
            }
}
