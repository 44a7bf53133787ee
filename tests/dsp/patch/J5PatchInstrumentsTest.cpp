// Every instrument type the part factory registers, played through a patch as its own part:
// the patch grants the engines their voices, so each one sounds the shared phrase, finite and
// bounded. And a patch of two instruments where the second stays silent still sounds the first.

#include "dsp/blocks/content/ContentCache.h"
#include "dsp/core/J5StreamManager.h"
#include "dsp/core/J5WavWriter.h"
#include "dsp/effects/EffectRegistry.h"
#include "dsp/patch/J5Patch.h"
#include "dsp/synths/patch/J5VoiceManager.h"
#include "dsp/synths/physicalmodel/PhysicalModel.h"
#include "dsp/synths/sampler/Sampler.h"
#include "dsp/synths/scratcher/Scratcher.h"
#include "dsp/synths/tonewheelorgan/TonewheelOrgan.h"
#include "tests/support/dsp/TestPatch.h"
#include "tools/common/MidiFileReader.h"
#include "tools/common/ToolFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace Olvex::J5M;

const std::string instrumentPhrasePath = std::string(V3_SOURCE_DIR) + "/tests/data/synths/phrase.mid";

/** Every output sample stays within this (+12 dBFS) and is finite. */
constexpr float instrumentBound = 4.0f;
/** The phrase is audible when its peak reaches this (-60 dBFS). */
constexpr float audiblePeak = 1e-3f;

/** The registered instruments: the synth engines (category 2, not an effect that shares the
    category) the factory can build. */
std::vector<const char*> instrumentTypes()
{
    std::vector<const char*> types;
    for (const J5PartType& t : J5Part::registrationTable())
        if (t.category == J5PartCategory::synth && t.create && !findEffect(t.name))
            types.push_back(t.name);
    return types;
}

/** Content for the instruments that play none of their own, in a temporary folder: a decaying
    noise burst of 50 ms as a WAV sample (a pluck), and a tonewheel file (every wheel group a
    sine per channel). */
class InstrumentContent
{
public:
    InstrumentContent()
    {
        const char* base = std::getenv("V3_TEST_TMP");
        dir = (base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) /
              ("v3instruments-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        sample = (dir / "tone.wav").string();
        std::vector<std::int16_t> burst(2400);
        std::uint32_t r = 1;
        for (std::size_t i = 0; i < burst.size(); ++i)
        {
            r = r * 1664525u + 1013904223u;
            const double decay = 1.0 - static_cast<double>(i) / static_cast<double>(burst.size());
            burst[i] = static_cast<std::int16_t>(static_cast<double>(static_cast<std::int32_t>(r) >> 17) * decay);
        }
        J5WavWriter w;
        EXPECT_TRUE(w.open(sample.c_str(), 48000, 16, 1) &&
                    w.writeData16(burst.data(), static_cast<std::int64_t>(burst.size())) && w.finish());
        wheels = (dir / "wheels.tw").string();
        // 28 header words (group offsets at 4.., lengths at 16..), then per group one cycle of
        // its lowest wheel at 44.1 kHz, eight channels interleaved (channel c an octave apart).
        std::vector<std::int16_t> units(56, 0);
        std::int32_t words[28] = {};
        for (int g = 0; g < 12; ++g)
        {
            const int frames = static_cast<int>(std::lround(44100.0 / (440.0 * std::exp2((12 + g - 69) / 12.0))));
            words[4 + g] = static_cast<std::int32_t>(units.size());
            words[16 + g] = frames * 8;
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < 8; ++c)
                    units.push_back(static_cast<std::int16_t>(std::lround(16000.0 * std::sin(2.0 * M_PI * std::exp2(c) * i / frames))));
        }
        std::memcpy(units.data(), words, sizeof words);
        if (std::FILE* f = std::fopen(wheels.c_str(), "wb"))
        {
            EXPECT_EQ(std::fwrite(units.data(), 2, units.size(), f), units.size());
            std::fclose(f);
        }
    }
    ~InstrumentContent()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string sample, wheels;

private:
    std::filesystem::path dir;
};

/** What an instrument needs before it sounds: a content file under a data key, or settings
    (id, normalised value) that pick the layers it plays without content. */
struct Preparation
{
    const char* type;
    std::int32_t dataKey; ///< 0: no content
    std::string InstrumentContent::*file;
    std::vector<std::pair<const char*, float>> settings;
    const char* why;
};

const std::vector<Preparation>& preparations()
{
    static const std::vector<Preparation> table = {
        {"Sampler", Sampler::contentKey, &InstrumentContent::sample, {}, "plays a sample map"},
        {"PhysicalModel", PhysicalModel::contentKey, &InstrumentContent::sample, {}, "excites its strings with a sample"},
        {"Scratcher", Scratcher::contentKey, &InstrumentContent::sample, {}, "scratches a sample (built-in motions on 60, 62, 64)"},
        {"TonewheelOrgan", TonewheelOrgan::contentKey, &InstrumentContent::wheels, {}, "reads its tonewheels from a file"},
        {"DrumSynth", 0, nullptr, {{"KOn", 0.0f}, {"MK9On", 0.0f}, {"MKtOn", 1.0f}},
         "its kick layers play content samples; the metal layer is built in"},
    };
    return table;
}

/** A patch as a host drives it: its own stream information, stream manager and shared voice
    pool; MIDI goes in before the block that holds it, the patch's output reaches the two host
    channels through the stream manager. */
class PatchPlayer
{
public:
    PatchPlayer(float rate, int blockSize)
        : block(blockSize), pool(J5Test::largestVoiceSize(), J5VoiceManager::maxVoices)
    {
        info.setSampleRate(rate);
        info.blockSize = block;
        info.setTempo(120.0);
        manager.prepare(block, 2, 0);
        patch = std::make_unique<J5Patch>(nullptr, &info, &cache, &pool, &manager);
        manager.setOwner(patch.get());
        patch->setStreamInfo(&info);
        scratch.assign(static_cast<std::size_t>(block) * 8, 0.0f);
        hostLeft.assign(static_cast<std::size_t>(block), 0.0f);
        hostRight.assign(static_cast<std::size_t>(block), 0.0f);
    }

    bool add(const char* type)
    {
        const std::string text = std::string("<J5Part Type=\"") + type + "\"/>";
        return patch->insertPart(patch->getPartCount(), text.c_str(), static_cast<std::int64_t>(text.size()), true);
    }

    /** Hands the last part what its type needs before it sounds (nothing for most). */
    void prepareLast(const char* type, const InstrumentContent& content)
    {
        const int index = patch->getPartCount() - 1;
        xvDSP* node = patch->getPartNode(index);
        for (const Preparation& p : preparations())
        {
            if (std::strcmp(p.type, type) != 0)
                continue;
            if (p.dataKey != 0)
            {
                const std::string& path = content.*(p.file);
                EXPECT_TRUE(node->setData(p.dataKey, path.c_str(), static_cast<std::int64_t>(path.size() + 1))) << p.why;
            }
            for (const auto& [id, value] : p.settings)
            {
                const int row = node->findParameter(id, 0);
                ASSERT_GE(row, 0) << id;
                patch->setPartParameterAt(index, row, value);
            }
        }
    }

    /** Renders frames, handing each MIDI message to the patch before the block it falls in. */
    void play(const ZntTools::MidiFileContent& midi, std::int64_t frames)
    {
        left.assign(static_cast<std::size_t>(frames), 0.0f);
        right.assign(left.size(), 0.0f);
        std::size_t next = 0;
        const double rate = info.sampleRate;
        for (std::int64_t done = 0; done < frames; done += block)
        {
            const int n = static_cast<int>(std::min<std::int64_t>(block, frames - done));
            for (; next < midi.messages.size() && midi.messages[next].seconds * rate < static_cast<double>(done + n); ++next)
            {
                xvEvent e;
                e.kind = midi.messages[next].bytes[0];
                e.data1 = midi.messages[next].bytes[1];
                e.data2 = midi.messages[next].bytes[2];
                patch->processEvent(&e);
            }
            renderBlock(done, n);
        }
    }

    /** Renders frames with no MIDI; notes reach the parts directly. */
    void renderSilence(std::int64_t frames)
    {
        left.assign(static_cast<std::size_t>(frames), 0.0f);
        right.assign(left.size(), 0.0f);
        for (std::int64_t done = 0; done < frames; done += block)
            renderBlock(done, static_cast<int>(std::min<std::int64_t>(block, frames - done)));
    }

private:
    // Declared before the patch, so that they outlive it: its parts give their voices and
    // content back as it goes.
    int block;
    xvStreamInfo streamInfo;
    J5StreamManager manager;
    ContentCache cache;
    J5VoiceManager pool;

public:
    std::unique_ptr<J5Patch> patch;
    xvStreamInfo& info = streamInfo;
    std::vector<float> left, right;

private:
    void renderBlock(std::int64_t done, int n)
    {
        info.songPosition = static_cast<double>(done) * info.beatsPerSample;
        float* host[2] = {hostLeft.data(), hostRight.data()};
        float* parts[8];
        for (int c = 0; c < 8; ++c)
            parts[c] = scratch.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(block);
        manager.beginBlock(nullptr, host, n, 0);
        std::uint64_t flags = 0;
        patch->process(parts, parts, n, &flags, 0);
        manager.endBlock(n, 0);
        std::copy_n(hostLeft.data(), n, left.data() + done);
        std::copy_n(hostRight.data(), n, right.data() + done);
        if ((done / block) % 64 == 0)
            patch->idle();
    }

    std::vector<float> scratch, hostLeft, hostRight;
};

ZntTools::MidiFileContent readPhrase()
{
    std::vector<std::uint8_t> bytes;
    ZntTools::MidiFileContent midi;
    std::string error;
    EXPECT_TRUE(ZntTools::readWholeFile(instrumentPhrasePath, bytes, error, 1u << 20) &&
                ZntTools::readMidiFile(bytes, midi, error))
        << error;
    return midi;
}

struct PhraseCheck
{
    float peak = 0.0f;
    std::int64_t nonFinite = 0;
};

PhraseCheck check(const std::vector<float>& left, const std::vector<float>& right)
{
    PhraseCheck c;
    for (const std::vector<float>* ch : {&left, &right})
    {
        const J5Test::SampleScan s = J5Test::scanSamples(ch->data(), ch->size());
        c.nonFinite += s.nonFinite;
        c.peak = std::max(c.peak, s.peak);
    }
    return c;
}

/** The phrase through a patch holding one part of each instrument type in turn. */
void expectEveryInstrumentPlaysThePhrase(float rate, int block, double seconds)
{
    const ZntTools::MidiFileContent midi = readPhrase();
    const InstrumentContent content;
    for (const char* type : instrumentTypes())
    {
        SCOPED_TRACE(std::string(type) + " at " + std::to_string(rate) + " Hz, blocks of " + std::to_string(block));
        J5Test::setRandomSeedForThread(1);
        PatchPlayer player(rate, block);
        ASSERT_TRUE(player.add(type));
        player.prepareLast(type, content);
        player.play(midi, static_cast<std::int64_t>(seconds * rate));
        const PhraseCheck c = check(player.left, player.right);
        EXPECT_EQ(c.nonFinite, 0);
        EXPECT_GE(c.peak, audiblePeak) << "the phrase is not heard";
        EXPECT_LE(c.peak, instrumentBound);
    }
}

// The held A3, the chord with its bends and D4 under the pedal: the first 2.5 s of the phrase.
TEST(J5PatchInstruments, EveryInstrumentPlaysThePhraseThroughAPatch)
{
    expectEveryInstrumentPlaysThePhrase(22050.0f, 512, 2.5);
}

TEST(J5PatchInstruments, SoakEveryInstrumentAtEveryRateAndBlockSize)
{
    const struct
    {
        float rate;
        int block;
    } grid[] = {{22050.0f, 1}, {44100.0f, 64}, {48000.0f, 256}, {88200.0f, 1024}, {96000.0f, 4096}, {192000.0f, 8192}};
    for (const auto& g : grid)
        expectEveryInstrumentPlaysThePhrase(g.rate, g.block, 4.75);
}

// A part that renders nothing leaves the patch's output of the parts before it as sound.
TEST(J5PatchInstruments, ASilentInstrumentKeepsTheOneBeforeItHeard)
{
    constexpr float rate = 22050.0f;
    constexpr int block = 256;
    constexpr std::int64_t frames = 11025;
    const auto playFirstPart = [&](PatchPlayer& player) {
        // The note goes to the first part alone, as the patch hands a note to a part.
        const xvEvent start = J5Test::noteStart(57, 100);
        ASSERT_EQ(player.patch->getPartNode(0)->processEvent(&start), 1);
        player.renderSilence(frames);
    };
    PatchPlayer alone(rate, block);
    ASSERT_TRUE(alone.add("TestSynth"));
    playFirstPart(alone);
    const float alonePeak = check(alone.left, alone.right).peak;
    ASSERT_GE(alonePeak, audiblePeak);
    for (const char* type : instrumentTypes())
    {
        SCOPED_TRACE(type);
        PatchPlayer player(rate, block);
        ASSERT_TRUE(player.add("TestSynth"));
        ASSERT_TRUE(player.add(type));
        playFirstPart(player);
        const PhraseCheck c = check(player.left, player.right);
        EXPECT_EQ(c.nonFinite, 0);
        EXPECT_NEAR(c.peak, alonePeak, 0.01f * alonePeak) << "the first part's note is lost behind a silent one";
    }
}
} // namespace
