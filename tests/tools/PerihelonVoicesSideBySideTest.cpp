#include "tools/zntrender/InstrumentRenderer.h"

#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/oscillators/PerihelonOsc.h"
#include "kernel/Executionner.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "tests/support/ToolRun.h"
#include "tests/tools/TimedMidi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
/** Ten notes that start and end at different frames, some released while the others hold, and
    a pitch bend while they play: batches of eight voices and of fewer. */
ZntTools::MidiFileContent staggeredNotes(double seconds)
{
    ZntTools::MidiFileContent midi;
    auto add = [&](double at, std::uint8_t status, std::uint8_t a, std::uint8_t b) {
        midi.messages.push_back(V3Test::timedMessage(at, status, a, b));
    };
    const struct
    {
        std::uint8_t key;
        double on;
        double off;
    } notes[] = {{48, 0.0, 0.8},    {55, 0.0113, 0.8}, {60, 0.05, 0.3},  {64, 0.1001, 0.8}, {67, 0.2, 0.6},
                 {43, 0.0, 0.7},    {50, 0.0211, 0.8}, {57, 0.12, 0.75}, {62, 0.15, 0.5},    {71, 0.1777, 0.8}};
    for (const auto& n : notes)
    {
        add(n.on * seconds, 0x90, n.key, 100);
        add(n.off * seconds, 0x80, n.key, 0);
    }
    add(0.45 * seconds, 0xE0, 0x00, 0x50);
    std::stable_sort(midi.messages.begin(), midi.messages.end(),
                     [](const ZntTools::TimedMidiMessage& a, const ZntTools::TimedMidiMessage& b) { return a.seconds < b.seconds; });
    midi.lengthSeconds = seconds;
    return midi;
}

/** Sets a parameter of every Perihelon oscillator of the instrument. */
void setPerihelonParameter(Znt::ZntInstrument& instrument, int index, float value)
{
    auto& layers = instrument.getLayers();
    for (std::size_t i = 0; i < layers.size(); ++i)
    {
        Znt::ZntLayer* layer = layers.at(i);
        for (std::size_t j = 0; layer != nullptr && j < layer->oscillators.size(); ++j)
            if (auto* osc = dynamic_cast<Znt::Osc::PerihelonOsc*>(layer->oscillators.at(j)))
                osc->setParameterValue(index, value);
    }
}

/** The preset rendered with the staggered notes; between host blocks, parameters change while
    the voices play: a cutoff (the voices keep rendering together), an oscillator level (they
    glide, each alone, then come together again) and the first filter's outputs (it comes to rest). */
std::vector<float> renderPreset(const picojson::value& preset, float rate, int block, double seconds, bool sideBySide)
{
    Znt::Osc::PerihelonOsc::setVoicesSideBySide(sideBySide);
    std::vector<float> out;
    std::string error;
    ZntRender::InstrumentRenderer renderer(rate, block);
    EXPECT_TRUE(renderer.loadState(preset, error)) << error;
    using P = Znt::Osc::PerihelonOsc;
    const struct
    {
        double at;
        int index;
        float value;
    } changes[] = {{0.3, P::kCutoff1, 0.55f}, {0.4, P::kSawLevel2, 0.4f}, {0.55, P::kLowpass1Out, 0.0f},
                   {0.55, P::kHipass1Out, 0.0f}, {0.55, P::kBandpass1Out, 0.0f}, {0.7, P::kLowpass1Out, 1.0f}};
    std::size_t next = 0;
    renderer.render(staggeredNotes(seconds), 0.1, [&](const float* l, const float* r, int frames) {
        for (int i = 0; i < frames; ++i)
        {
            out.push_back(l[i]);
            out.push_back(r[i]);
        }
        for (; next < std::size(changes) && static_cast<double>(out.size() / 2) >= changes[next].at * seconds * rate; ++next)
            setPerihelonParameter(renderer.getInstrument(), changes[next].index, changes[next].value);
        return true;
    });
    Znt::Osc::PerihelonOsc::setVoicesSideBySide(true);
    return out;
}

/** Each shipped preset that plays the Perihelon voice, through the instrument with its voices
    side by side (in batches of up to eight where the CPU runs AVX, else four) and each alone: the
    two stay within 100 dB of the peak. */
void checkPresets(const std::vector<float>& rates, const std::vector<int>& blocks, double seconds)
{
    Tolvane::setMainThread();
    const std::filesystem::path presets = std::filesystem::path(V3Test::sourceDir()) / "content" / "presets";
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(presets))
    {
        if (entry.path().extension() != ".json")
            continue;
        const std::string text = V3Test::readFile(entry.path().string());
        if (text.find("\"@Perihelon\"") == std::string::npos)
            continue;
        picojson::value preset;
        ASSERT_EQ(Tolvane::JsonText::parse(text, preset), "") << entry.path();
        ++checked;
        for (const float rate : rates)
            for (const int block : blocks)
            {
                const std::vector<float> alone = renderPreset(preset, rate, block, seconds, false);
                const std::vector<float> together = renderPreset(preset, rate, block, seconds, true);
                ASSERT_EQ(alone.size(), together.size());
                double peak = 0.0;
                double difference = 0.0;
                for (std::size_t i = 0; i < alone.size(); ++i)
                {
                    peak = std::max(peak, std::fabs(static_cast<double>(alone[i])));
                    difference = std::max(difference, std::fabs(static_cast<double>(alone[i]) - together[i]));
                }
                const std::string what = entry.path().filename().string() + " at " + std::to_string(rate) + " Hz, blocks of "
                                       + std::to_string(block);
                ASSERT_GT(peak, 1e-3) << what;
                EXPECT_LT(difference, 1e-5 * peak) << what << ": " << 20.0 * std::log10(difference / peak) << " dB";
            }
    }
    EXPECT_GE(checked, 2) << "the shipped presets that play the voice were not found";
    Tolvane::IExecutionner::releaseAll();
}
} // namespace

TEST(PerihelonVoicesSideBySide, ShippedPresetsSoundAsWithEachVoiceAlone)
{
    // blocks of one and of sixteen frames: the voices of a batch stay in lanes from call to call
    checkPresets({48000.0f}, {1, 16, 37}, 0.25);
}

TEST(PerihelonVoicesSideBySide, SoakShippedPresetsAtEveryRateAndBlockSize)
{
    // zntrender in a fresh process per render (nothing carries over from an earlier render in the
    // same process): each shipped preset that plays the voice, the shipped chord and phrase, with
    // the voices side by side and each alone.
    V3Test::TempFolder tmp;
    const std::filesystem::path content = std::filesystem::path(V3Test::sourceDir()) / "content";
    const auto samples = [](const std::string& path) {
        const std::string bytes = V3Test::readFile(path);
        std::vector<float> out;
        for (std::size_t i = 12; i + 8 <= bytes.size();)
        {
            std::uint32_t size = 0;
            std::memcpy(&size, bytes.data() + i + 4, 4);
            if (bytes.compare(i, 4, "data") == 0)
            {
                out.resize(std::min<std::size_t>(size, bytes.size() - i - 8) / 4);
                std::memcpy(out.data(), bytes.data() + i + 8, out.size() * 4);
                break;
            }
            i += 8 + size + (size & 1);
        }
        return out;
    };
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(content / "presets"))
    {
        if (entry.path().extension() != ".json" || V3Test::readFile(entry.path().string()).find("\"@Perihelon\"") == std::string::npos)
            continue;
        ++checked;
        for (const char* midi : {"chord8.mid", "phrase.mid"})
            for (const char* rate : {"22050", "96000"})
                for (const char* block : {"1", "37", "512"})
                {
                    const std::string what = entry.path().filename().string() + " " + midi + " at " + rate + " Hz, blocks of " + block;
                    std::vector<float> y[2];
                    for (int form = 0; form < 2; ++form)
                    {
                        const std::string out = tmp / (std::string("form") + std::to_string(form) + ".wav");
                        std::vector<std::string> arguments = {"--preset", entry.path().string(), "--midi", (content / "midi" / midi).string(),
                                                              "--rate", rate, "--block", block, "--tail", "0.5", "--format", "float",
                                                              "--out", out};
                        if (form == 1)
                            arguments.push_back("--voices-alone");
                        const auto run = V3Test::runTool(tmp, V3_TOOL_ZNTRENDER, arguments);
                        ASSERT_EQ(run.code, 0) << what << ": " << run.err;
                        y[form] = samples(out);
                    }
                    ASSERT_EQ(y[0].size(), y[1].size()) << what;
                    ASSERT_FALSE(y[0].empty()) << what;
                    double peak = 0.0;
                    double difference = 0.0;
                    for (std::size_t i = 0; i < y[0].size(); ++i)
                    {
                        peak = std::max(peak, std::fabs(static_cast<double>(y[1][i])));
                        difference = std::max(difference, std::fabs(static_cast<double>(y[0][i]) - y[1][i]));
                    }
                    EXPECT_LE(difference, 1e-5 * peak) << what;
                }
    }
    EXPECT_GE(checked, 2) << "the shipped presets that play the voice were not found";
}
