// The shipped presets that run a saw through a filter module: through zntrender finite, not
// silent, and different from the same saw without the filter; hosted at other rates, as loud
// as at 44.1 kHz and without an offset.

#include "tools/zntrender/InstrumentRenderer.h"

#include "kernel/Executionner.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "tests/support/ToolRun.h"
#include "tests/tools/PackedContent.h"
#include "tests/tools/TimedMidi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using V3Test::runTool;
using V3Test::TempFolder;

namespace
{
std::filesystem::path sourceRoot()
{
    if (const char* source = std::getenv("V3_SOURCE_DIR"))
        return source;
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

/** Every sample (both channels, interleaved) of a 32-bit float WAV file. */
std::vector<float> floatSamples(const std::string& bytes)
{
    std::size_t p = 12;
    while (p + 8 <= bytes.size())
    {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + p + 4, 4);
        if (bytes.compare(p, 4, "data") == 0)
        {
            std::vector<float> x(std::min<std::size_t>(size, bytes.size() - p - 8) / 4);
            std::memcpy(x.data(), bytes.data() + p + 8, 4 * x.size());
            return x;
        }
        p += 8 + size + (size & 1u);
    }
    return {};
}

std::vector<float> render(const TempFolder& tmp, const std::string& preset)
{
    const std::filesystem::path root = sourceRoot();
    const std::string out = tmp / (preset + ".wav");
    const auto run = runTool(tmp, V3_TOOL_ZNTRENDER,
                             {"--preset", (root / "content" / "presets" / (preset + ".json")).string(), "--midi",
                              (root / "content" / "midi" / "phrase.mid").string(), "--out", out, "--format", "float"});
    EXPECT_EQ(run.code, 0) << preset << ": " << run.err;
    return floatSamples(V3Test::readFile(out));
}

picojson::value loadPreset(const std::string& name)
{
    picojson::value preset;
    EXPECT_EQ(Tolvane::JsonText::parse(V3Test::readFile((sourceRoot() / "content" / "presets" / (name + ".json")).string()), preset), "")
        << name;
    return preset;
}

/** The first effect of the first layer (the presets' filter). */
picojson::object& firstLayerEffect(picojson::value& preset)
{
    return preset.get("layers").get<picojson::array>()[0].get("fxs").get("a").get<picojson::array>()[0].get<picojson::object>();
}

/** The left channel of the preset playing notes {key, from, to} (seconds) at a velocity and a
    host rate, in blocks of 512 frames, until tail seconds after the last note ends; the right
    one into right when given. */
std::vector<float> play(const picojson::value& preset, float rate, const std::vector<std::pair<int, std::pair<double, double>>>& notes,
                        std::uint8_t velocity = 100, double tail = 0.0, std::vector<float>* right = nullptr)
{
    ZntTools::MidiFileContent midi;
    for (const auto& [key, span] : notes)
    {
        midi.messages.push_back(V3Test::timedMessage(span.first, 0x90, static_cast<std::uint8_t>(key), velocity));
        midi.messages.push_back(V3Test::timedMessage(span.second, 0x80, static_cast<std::uint8_t>(key), 0));
        midi.lengthSeconds = std::max(midi.lengthSeconds, span.second);
    }
    std::stable_sort(midi.messages.begin(), midi.messages.end(),
                     [](const ZntTools::TimedMidiMessage& a, const ZntTools::TimedMidiMessage& b) { return a.seconds < b.seconds; });
    std::vector<float> left;
    std::string error;
    ZntRender::InstrumentRenderer renderer(rate, 512);
    EXPECT_TRUE(renderer.loadState(preset, error)) << error;
    renderer.render(midi, tail, [&](const float* l, const float* r, int frames) {
        left.insert(left.end(), l, l + frames);
        if (right != nullptr)
            right->insert(right->end(), r, r + frames);
        return true;
    });
    return left;
}

/** RMS in dB of x over [from, to) seconds at rate. */
double levelDb(const std::vector<float>& x, float rate, double from, double to)
{
    const auto a = static_cast<std::size_t>(from * rate), b = std::min(x.size(), static_cast<std::size_t>(to * rate));
    double energy = 0.0;
    for (std::size_t i = a; i < b; ++i)
        energy += static_cast<double>(x[i]) * x[i];
    return 10.0 * std::log10(energy / static_cast<double>(std::max<std::size_t>(1, b - a)) + 1e-30);
}

/** The phrase the shipped demo file plays: {key, {on, off}} in seconds. */
const std::vector<std::pair<int, std::pair<double, double>>> demoPhrase = {
    {60, {0.0, 0.229}},   {64, {0.25, 0.479}}, {67, {0.5, 0.729}},  {72, {0.75, 0.979}}, {71, {1.0, 1.229}},
    {67, {1.25, 1.479}},  {69, {1.5, 1.625}},  {69, {1.625, 1.75}}, {57, {2.0, 3.5}},    {60, {2.0, 3.5}},
    {64, {2.0, 3.5}}};

/** The preset with every oscillator's "Portamento" off. */
picojson::value withoutGlide(picojson::value preset)
{
    for (picojson::value& layer : preset.get("layers").get<picojson::array>())
        for (picojson::value& osc : layer.get("oscs").get<picojson::array>())
            osc.get("parameters").get<picojson::array>()[8] = picojson::value(0.0);
    return preset;
}

void checkLevelsAcrossRates(const std::vector<float>& rates)
{
    // Their loops self-oscillate at the presets' resonance, every voice at the same pitch: the
    // OTA filter squashed its states harder the higher the rate (0.4 dB quieter at 192 kHz), and
    // both fed their band-pass value back one sub-step late, which is later in time the lower the
    // rate; a chord's or a phrase's voices ringing together then summed 1-2 dB apart.
    // The filters' level is measured without the presets' glide: a glide lasts whole control
    // ticks of 128 frames (48 ms at 32 kHz, 49.3 at 44.1, 50.7 at 96 for "51 ms"), and the path it
    // takes sets the phases in which the voices' rings at that one pitch sum; one tick more or
    // less of glide moves the chord's level by up to 0.4 dB at a single rate.
    Tolvane::setMainThread();
    struct Measure
    {
        const char* what;
        std::vector<std::pair<int, std::pair<double, double>>> notes;
        double from, to;
    };
    const Measure measures[] = {
        {"key 48 held", {{48, {0.0, 0.6}}}, 0.2, 0.6},
        {"key 60 held", {{60, {0.0, 0.6}}}, 0.2, 0.6},
        {"key 72 held", {{72, {0.0, 0.6}}}, 0.2, 0.6},
        {"the chord 57, 60, 64", {{57, {0.0, 0.8}}, {60, {0.0, 0.8}}, {64, {0.0, 0.8}}}, 0.2, 0.8},
        {"the demo phrase", demoPhrase, 0.0, 3.5},
    };
    for (const char* name : {"saw-otaf", "saw-sh101f"})
    {
        const picojson::value preset = withoutGlide(loadPreset(name));
        for (const Measure& m : measures)
        {
            const double reference = levelDb(play(preset, 44100.0f, m.notes), 44100.0f, m.from, m.to);
            for (const float rate : rates)
                EXPECT_NEAR(levelDb(play(preset, rate, m.notes), rate, m.from, m.to), reference, 0.6)
                    << name << ", " << m.what << " at " << rate << " Hz";
        }
    }
    Tolvane::IExecutionner::releaseAll();
}
} // namespace

TEST(FilterPresets, RenderFiniteAndFiltered)
{
    TempFolder tmp;
    const std::vector<float> dry = render(tmp, "saw-lead");
    ASSERT_FALSE(dry.empty());
    for (const char* preset : {"saw-otaf", "saw-sh101f", "saw-xpander-morph"})
    {
        const std::vector<float> wet = render(tmp, preset);
        ASSERT_EQ(wet.size(), dry.size()) << preset;
        double difference = 0.0, energy = 0.0;
        for (std::size_t i = 0; i < wet.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(wet[i])) << preset << " sample " << i;
            difference += (wet[i] - dry[i]) * (wet[i] - dry[i]);
            energy += wet[i] * wet[i];
        }
        EXPECT_GT(energy, 1.0) << preset << ": not silent";
        EXPECT_GT(difference, 0.01 * energy) << preset << ": the filter changes the saw";
    }
}

TEST(FilterPresets, PadThroughLadderAndAllpassRendersFinite)
{
    TempFolder tmp;
    const std::vector<float> dry = render(tmp, "detuned-pad");
    const std::vector<float> wet = render(tmp, "pad-ladder-allpass");
    ASSERT_EQ(wet.size(), dry.size());
    double difference = 0.0, energy = 0.0;
    for (std::size_t i = 0; i < wet.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(wet[i])) << i;
        difference += (wet[i] - dry[i]) * (wet[i] - dry[i]);
        energy += wet[i] * wet[i];
    }
    EXPECT_GT(energy, 1.0);
    EXPECT_GT(difference, 0.01 * energy);
}

TEST(ShippedPresets, EveryPresetStaysBelowFullScale)
{
    // A shipped sound that clips in the host is heard as broken: every preset plays the demo
    // phrase below 0 dBFS.
    TempFolder tmp;
    for (const auto& entry : std::filesystem::directory_iterator(sourceRoot() / "content" / "presets"))
    {
        if (entry.path().extension() != ".json")
            continue;
        const std::string name = entry.path().stem().string();
        const std::vector<float> y = render(tmp, name);
        ASSERT_FALSE(y.empty()) << name;
        float peak = 0.0f;
        for (float v : y)
            peak = std::max(peak, std::fabs(v));
        EXPECT_LT(peak, 1.0f) << name;
    }
}

TEST(FilterPresets, ResonantPresetsKeepTheirLevelFrom32To192kHz)
{
    checkLevelsAcrossRates({32000.0f, 48000.0f, 96000.0f, 192000.0f});
}

TEST(FilterPresets, SoakResonantPresetsKeepTheirLevelAtMoreRates)
{
    checkLevelsAcrossRates({88200.0f, 176400.0f});
}

TEST(FilterPresets, DedozazAtTheTopOfItsRangeRingsAtLowRates)
{
    // The OTA preset with the filter at its top cutoff, full resonance, 12 dB, high-pass or
    // band-pass, 4 sub-steps: at 44.1 kHz it rings; at 22.05 and 32 kHz it froze into a constant
    // (a few hundredths of deviation about an offset). It rings there too.
    Tolvane::setMainThread();
    for (const double mode : {0.5, 1.0})
    {
        picojson::value preset = loadPreset("saw-otaf");
        picojson::object& filter = firstLayerEffect(preset);
        picojson::array& values = filter["parameters"].get<picojson::array>();
        values[5] = picojson::value(1.0);
        values[6] = picojson::value(1.0);
        values[7] = picojson::value(1.0);
        values[8] = picojson::value(mode);
        filter["pluginSettings"].get<picojson::object>()["oversample"] = picojson::value(static_cast<std::int64_t>(2));
        preset.get<picojson::object>()["parameters"].get<picojson::array>()[0] = picojson::value(1.0); // master level at 0 dB
        const double reference = levelDb(play(preset, 44100.0f, {{60, {0.0, 0.5}}}), 44100.0f, 0.2, 0.5);
        EXPECT_GT(reference, -30.0) << "rings at 44.1 kHz";
        for (const float rate : {22050.0f, 32000.0f})
        {
            const std::vector<float> out = play(preset, rate, {{60, {0.0, 0.5}}});
            double sum = 0.0;
            const auto from = static_cast<std::size_t>(0.2 * rate);
            for (std::size_t i = from; i < out.size(); ++i)
                sum += out[i];
            const double mean = sum / static_cast<double>(out.size() - from);
            EXPECT_LT(std::fabs(mean), 0.01) << rate << " Hz, mode " << mode;
            EXPECT_GT(levelDb(out, rate, 0.2, 0.5), reference - 6.0) << rate << " Hz, mode " << mode;
        }
    }
    Tolvane::IExecutionner::releaseAll();
}

TEST(FilterPresets, MorphPresetVoicesCarryNoOffset)
{
    // The multimode preset's saturator made an offset of 7-24 % of each note's peak; a held note
    // now averages to within 0.5 % of its peak, its start included.
    Tolvane::setMainThread();
    const picojson::value preset = loadPreset("saw-xpander-morph");
    for (const int key : {36, 48, 60, 72, 84})
    {
        const std::vector<float> out = play(preset, 44100.0f, {{key, {0.0, 1.0}}});
        double sum = 0.0, peak = 0.0;
        const std::size_t n = std::min<std::size_t>(out.size(), 44100);
        for (std::size_t i = 0; i < n; ++i)
        {
            sum += out[i];
            peak = std::max(peak, static_cast<double>(std::fabs(out[i])));
        }
        EXPECT_GT(peak, 0.01) << "key " << key;
        EXPECT_LT(std::fabs(sum / static_cast<double>(n)), 0.005 * peak) << "key " << key;
    }
    Tolvane::IExecutionner::releaseAll();
}

TEST(ShippedPresets, ShareOneLoudnessAndKeepTheirHeadroom)
{
    // Each preset with the same four-note chord at velocity 100, held 2 s: peaks below -3 dBFS,
    // and the presets' RMS over the held chord within 6 dB of one another (they ran from -10.7 to
    // -29 dBFS). Sixteen notes at velocity 127, the layers' polyphony, stay below +6 dBFS.
    Tolvane::setMainThread();
    V3Test::installPackedContent();
    std::vector<std::pair<int, std::pair<double, double>>> chord, cluster;
    for (const int key : {60, 64, 67, 72})
        chord.push_back({key, {0.0, 2.0}});
    for (int key = 36; key < 100; key += 4)
        cluster.push_back({key, {0.0, 1.5}});
    const auto peakOf = [](const std::vector<float>& l, const std::vector<float>& r) {
        float peak = 0.0f;
        for (std::size_t i = 0; i < l.size(); ++i)
            peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
        return 20.0 * std::log10(static_cast<double>(peak) + 1e-30);
    };
    double loudest = -300.0, quietest = 300.0;
    std::string loudestName, quietestName;
    for (const auto& entry : std::filesystem::directory_iterator(sourceRoot() / "content" / "presets"))
    {
        if (entry.path().extension() != ".json")
            continue;
        const std::string name = entry.path().stem().string();
        const picojson::value preset = loadPreset(name);
        std::vector<float> right;
        const std::vector<float> left = play(preset, 44100.0f, chord, 100, 1.0, &right);
        ASSERT_EQ(left.size(), right.size()) << name;
        EXPECT_LT(peakOf(left, right), -3.0) << name << ": the chord's peak";
        // Both channels' power together: a layer may be panned to one side.
        const double rms = 10.0 * std::log10(0.5 * (std::pow(10.0, levelDb(left, 44100.0f, 0.0, 2.0) / 10.0) +
                                                    std::pow(10.0, levelDb(right, 44100.0f, 0.0, 2.0) / 10.0)));
        if (rms > loudest)
        {
            loudest = rms;
            loudestName = name;
        }
        if (rms < quietest)
        {
            quietest = rms;
            quietestName = name;
        }
        right.clear();
        const std::vector<float> full = play(preset, 44100.0f, cluster, 127, 1.0, &right);
        EXPECT_LT(peakOf(full, right), 6.0) << name << ": sixteen notes at velocity 127";
    }
    EXPECT_LE(loudest - quietest, 6.0) << loudestName << " at " << loudest << " dBFS, " << quietestName << " at " << quietest << " dBFS";
    Tolvane::IExecutionner::releaseAll();
}
