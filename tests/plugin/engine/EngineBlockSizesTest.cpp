// Every shipped preset, played through the engine's VST 2.4 interface on the packed default
// content, renders the same samples however the host cuts its blocks: a held chord, a legato
// line and a dense run that steals voices, each note at the same frame, give the same output in
// blocks of 1 to 8192 frames, of one size or of a size that changes from block to block, within
// -100 dB of the render's peak. Under the sanitizers a short form plays a few presets at one rate
// in blocks of 1 and 8192 frames and in varying blocks.

#include "tests/plugin/engine/EngineFixture.h"
#include "tests/support/ShortForm.h"

#include "kernel/Json.h"
#include "kernel/JsonObject.h"
#include "kernel/JsonWriter.h"
#include "kernel/MidiEvents.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace BlockSizesTest
{
using namespace EngineTest;

/** A note: key, velocity, start and length in seconds. */
struct Note
{
    std::uint8_t key;
    std::uint8_t velocity;
    double start;
    double length;
};

struct Phrase
{
    const char* name;
    std::vector<Note> notes;
    double seconds; ///< rendered, from 0
};

/** A chord held for most of a second: every voice steady, the envelopes in their sustain. */
Phrase heldChord()
{
    Phrase p{"a held chord", {}, 1.2};
    for (const std::uint8_t key : {48, 55, 60, 64, 67})
        p.notes.push_back({key, 100, 0.013, 0.8});
    return p;
}

/** A line whose notes overlap their successors (every start finds the previous note held). */
Phrase legatoLine()
{
    Phrase p{"a legato line", {}, 1.4};
    const std::uint8_t keys[] = {60, 62, 64, 65, 67, 69, 71, 72};
    for (int i = 0; i < 8; ++i)
        p.notes.push_back({keys[i], static_cast<std::uint8_t>(80 + 5 * i), 0.05 + 0.12 * i, 0.15});
    return p;
}

/** 32 notes in chords of four, 0.1 s apart and held 0.45 s: five chords overlap, beyond any
    shipped preset's polyphony of 16, so voices are stolen while others release. */
Phrase denseRun()
{
    Phrase p{"a dense run", {}, 1.6};
    for (int c = 0; c < 8; ++c)
        for (int j = 0; j < 4; ++j)
            p.notes.push_back({static_cast<std::uint8_t>(48 + 2 * c + 4 * j - (j == 3 ? 1 : 0)), static_cast<std::uint8_t>(70 + 7 * j),
                               0.02 + 0.1 * c + 0.0013 * j, 0.45});
    return p;
}

/** The phrases of the CI form, one after the other. */
Phrase allThree()
{
    Phrase p{"a held chord, a legato line and a dense run", {}, 0.0};
    for (const Phrase& part : {heldChord(), legatoLine(), denseRun()})
    {
        for (Note n : part.notes)
        {
            n.start += p.seconds;
            p.notes.push_back(n);
        }
        p.seconds += part.seconds - 0.2;
    }
    p.seconds += 0.4;
    return p;
}

/** A MIDI message at a frame. */
struct Timed
{
    long long frame;
    std::uint8_t status, key, velocity;
};

std::vector<Timed> eventsAt(const Phrase& p, double rate)
{
    std::vector<Timed> events;
    for (const Note& n : p.notes)
    {
        events.push_back({std::llround(n.start * rate), 0x90, n.key, n.velocity});
        events.push_back({std::llround((n.start + n.length) * rate), 0x80, n.key, 0});
    }
    std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) { return a.frame < b.frame; });
    return events;
}

/** The preset text with its instrument effects of the DSP library's chorus, phaser and delay
    bypassed: their gains glide once per process call, by design, so their start depends on the
    host's blocks. Every other module plays. */
std::string withoutPerCallGlides(const std::string& text)
{
    picojson::value preset;
    EXPECT_EQ(Tolvane::JsonText::parse(text, preset), "");
    if (!preset.is<picojson::object>())
        return text;
    picojson::value& fxs = preset.get<picojson::object>()["fxs"];
    if (!fxs.is<picojson::object>() || !fxs.get<picojson::object>()["a"].is<picojson::array>())
        return text;
    for (picojson::value& fx : fxs.get<picojson::object>()["a"].get<picojson::array>())
    {
        const std::string path = Tolvane::Json::getString(fx, "path", "");
        if (path != "@J5Chorus" && path != "@J5Phaser" && path != "@J5Delay")
            continue;
        picojson::value& parameters = fx.get<picojson::object>()["parameters"];
        if (parameters.is<picojson::array>() && !parameters.get<picojson::array>().empty())
            parameters.get<picojson::array>()[0] = picojson::value(0.0); // "Bypass"
    }
    std::string out;
    Znt::serializeJson(preset, out);
    return out;
}

/** The phrase through a fresh instance at the rate, in host blocks of the sizes given, taken in
    turn (the host's largest announced); interleaved stereo. */
std::vector<float> render(Environment& env, const Content& content, const std::string& presetText, float rate,
                          const std::vector<int>& blocks, const Phrase& phrase)
{
    const int largest = *std::max_element(blocks.begin(), blocks.end());
    Znt::V3SPERA* engine = env.open(content);
    engine->setSampleRate(rate);
    engine->setBlockSize(largest);
    engine->resume();
    std::string text = presetText;
    engine->setChunk(text.data(), static_cast<VstInt32>(text.size()));

    const std::vector<Timed> events = eventsAt(phrase, rate);
    const auto frames = static_cast<long long>(std::ceil(phrase.seconds * rate));
    std::vector<float> left(static_cast<std::size_t>(largest)), right(static_cast<std::size_t>(largest));
    float* outputs[] = {left.data(), right.data()};
    VstEventsPtr list = allocateVstEvents(static_cast<int>(events.size()));
    std::vector<VstMidiEvent> store(events.size());
    std::vector<float> out;
    out.reserve(2 * static_cast<std::size_t>(frames));
    std::size_t next = 0;
    std::size_t turn = 0;
    for (long long start = 0; start < frames;)
    {
        const int count = static_cast<int>(std::min<long long>(blocks[turn++ % blocks.size()], frames - start));
        int n = 0;
        for (; next < events.size() && events[next].frame < start + count; ++next, ++n)
        {
            const Timed& e = events[next];
            Tolvane::makeVstMidiEvent(store[static_cast<std::size_t>(n)], e.status, e.key, e.velocity, 0,
                                      static_cast<int>(e.frame - start));
            list->events[n] = reinterpret_cast<VstEvent*>(&store[static_cast<std::size_t>(n)]);
        }
        list->numEvents = n;
        if (n > 0)
            engine->processEvents(list.get());
        engine->processReplacing(nullptr, outputs, count);
        for (int i = 0; i < count; ++i)
        {
            out.push_back(left[static_cast<std::size_t>(i)]);
            out.push_back(right[static_cast<std::size_t>(i)]);
        }
        start += count;
    }
    engine->suspend();
    Environment::close(engine);
    return out;
}

/** How a host cuts its blocks: sizes taken in turn. */
struct HostBlocks
{
    std::string name;
    std::vector<int> sizes;
};

std::vector<HostBlocks> fixedBlocks(const std::vector<int>& sizes)
{
    std::vector<HostBlocks> hosts;
    for (const int size : sizes)
        hosts.push_back({"blocks of " + std::to_string(size), {size}});
    return hosts;
}

/** A host whose every block has another size, 1 to 8192 frames, spread evenly over the octaves
    (as a host that splits its blocks at automation points and loop ends), from a fixed seed. */
HostBlocks varyingBlocks(unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> octaves(0.0, 13.0);
    HostBlocks host{"varying blocks (seed " + std::to_string(seed) + ")", {}};
    for (int i = 0; i < 4096; ++i)
        host.sizes.push_back(std::clamp(static_cast<int>(std::exp2(octaves(random))), 1, 8192));
    return host;
}

/** Every shipped preset (or those of only) plays each phrase at each rate in each host's blocks
    and in blocks of the reference size, and the renders agree within -100 dB of the reference's
    peak. */
void checkBlockSizes(const std::vector<Phrase>& phrases, const std::vector<float>& rates, const std::vector<HostBlocks>& hosts,
                     const std::vector<std::string>& only = {})
{
    constexpr int reference = 512;
    Environment env;
    const Content content = packedDefaultContent("block-sizes");
    int presets = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(V3_SOURCE_DIR) / "content" / "presets"))
    {
        if (entry.path().extension() != ".json")
            continue;
        ++presets;
        if (!only.empty() && std::find(only.begin(), only.end(), entry.path().stem().string()) == only.end())
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string text = withoutPerCallGlides(std::string(std::istreambuf_iterator<char>(file), {}));
        for (const Phrase& phrase : phrases)
            for (const float rate : rates)
            {
                const std::string where = entry.path().stem().string() + ", " + phrase.name + " at " + std::to_string(static_cast<int>(rate)) + " Hz";
                const std::vector<float> expected = render(env, content, text, rate, {reference}, phrase);
                float peak = 0.0f;
                for (const float x : expected)
                    peak = std::max(peak, std::fabs(x));
                ASSERT_GT(peak, 0.01f) << where << ": silent";
                for (const HostBlocks& host : hosts)
                {
                    const std::vector<float> got = render(env, content, text, rate, host.sizes, phrase);
                    ASSERT_EQ(got.size(), expected.size()) << where;
                    std::size_t first = got.size();
                    float worst = 0.0f;
                    for (std::size_t i = 0; i < got.size(); ++i)
                    {
                        const float d = std::fabs(got[i] - expected[i]);
                        if (d > worst)
                            worst = d;
                        if (d > 1e-5f * peak && first == got.size())
                            first = i;
                    }
                    EXPECT_LE(worst, 1e-5f * peak) << where << ", " << host.name << " against " << reference << ": "
                                                   << 20.0 * std::log10(worst / peak) << " dB from frame " << first / 2 << " ("
                                                   << static_cast<double>(first / 2) / rate << " s)";
                }
            }
    }
    EXPECT_GE(presets, 10) << "the shipped presets were not found";
}
} // namespace BlockSizesTest

using namespace BlockSizesTest;

TEST(EngineBlockSizes, EveryShippedPresetRendersTheSameSamplesAtEveryBlockSize)
{
    if (V3Test::shortForm())
        checkBlockSizes({allThree()}, {44100.0f}, fixedBlocks({1, 8192}), shortFormPresetNames());
    else
        checkBlockSizes({allThree()}, {44100.0f}, fixedBlocks({1, 37, 8192}));
}

// A host whose blocks change size from one call to the next, at the lowest and the highest rates
// a host runs: the same samples as in even blocks.
TEST(EngineBlockSizes, EveryShippedPresetRendersTheSameSamplesInBlocksOfVaryingSize)
{
    if (V3Test::shortForm())
    {
        checkBlockSizes({allThree()}, {48000.0f}, {varyingBlocks(1)}, shortFormPresetNames());
        return;
    }
    checkBlockSizes({allThree()}, {48000.0f}, {varyingBlocks(1)});
    checkBlockSizes({allThree()}, {22050.0f, 96000.0f, 192000.0f}, {varyingBlocks(2)},
                    {"saw-lead", "fm-bell", "pluck-envelope", "lead-synced-delay", "wavetable-formant", "pad-stereo-reverb"});
}

TEST(EngineBlockSizes, SoakEveryPhraseRateAndBlockSize)
{
    std::vector<HostBlocks> hosts = fixedBlocks({1, 16, 37, 64, 128, 8192});
    hosts.push_back(varyingBlocks(3));
    hosts.push_back(varyingBlocks(4));
    checkBlockSizes({heldChord(), legatoLine(), denseRun()}, {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}, hosts);
}
