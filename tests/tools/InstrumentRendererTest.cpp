#include "tools/zntrender/InstrumentRenderer.h"

#include "engine/content/FileSystem.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ZntOsc.h"
#include "engine/oscillators/WavetableFileReader.h"
#include "engine/oscillators/WavetableOsc.h"
#include "kernel/Executionner.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "kernel/VoiceManager.h"
#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

namespace
{
/** An oscillator whose voices play a constant, or NaN from the tenth block of a note on. */
class ConstantOsc : public Znt::ZntOsc
{
public:
    class Voice : public OscVoice
    {
    public:
        explicit Voice(ConstantOsc* owner) : OscVoice(owner), owner(owner) {}
        void setNote(float) noexcept override {}
        bool render(float**, float** outputs, int offset, int count) noexcept override
        {
            const float value = owner->poisoned && ++blocks > 10 ? std::numeric_limits<float>::quiet_NaN() : 0.25f;
            for (int i = offset; i < offset + count; ++i)
            {
                outputs[0][i] += value;
                outputs[1][i] += value;
            }
            return !isFinished();
        }

    private:
        ConstantOsc* owner;
        int blocks = 0;
    };

    ConstantOsc(Znt::IModuleHost* host, const std::string& uid, bool poisoned) : ZntOsc(host, uid), poisoned(poisoned) {}
    [[nodiscard]] const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return poisoned ? nanInfo : constantInfo; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 2, getProcessingLevel() != 0 ? 1 : getMaxVoices());
    }

    static inline const Znt::ZntPluginInfo constantInfo{"testConstant", "Constant", "Tests", 0x0008, 0, 0.5f};
    static inline const Znt::ZntPluginInfo nanInfo{"testNaN", "NaN", "Tests", 0x0008, 0, 0.5f};
    const bool poisoned;
};

template <bool Poisoned>
class Typed : public ConstantOsc
{
public:
    Typed(Znt::IModuleHost* host, const std::string& uid) : ConstantOsc(host, uid, Poisoned) {}
};

picojson::value presetWith(const std::string& type)
{
    picojson::value document;
    EXPECT_EQ(Tolvane::JsonText::parse(R"({"path":"@ZntInstrument","layers":[{"path":"@ZntLayer","uid":"L","oscs":[{"path":")" +
                                           type + R"(","uid":"o"}]}]})",
                                       document),
              "");
    return document;
}

ZntTools::MidiFileContent oneNote(std::uint8_t key = 60)
{
    ZntTools::MidiFileContent midi;
    ZntTools::TimedMidiMessage on;
    on.bytes[0] = 0x90;
    on.bytes[1] = key;
    on.bytes[2] = 100;
    on.size = 3;
    midi.messages.push_back(on);
    midi.lengthSeconds = 0.5;
    return midi;
}
} // namespace

// Samples that are not numbers are counted wherever they come from, so the renderer can refuse
// to write a file of garbage; a healthy render hands every block on.
TEST(InstrumentRenderer, CountsNonFiniteOutput)
{
    Tolvane::setMainThread();
    for (const bool poisoned : {false, true})
    {
        SCOPED_TRACE(poisoned ? "NaN" : "constant");
        ZntRender::InstrumentRenderer renderer(44100.0f, 256);
        Znt::registerModuleType<Znt::ZntOsc, Typed<false>>(ConstantOsc::constantInfo);
        Znt::registerModuleType<Znt::ZntOsc, Typed<true>>(ConstantOsc::nanInfo);
        std::string error;
        ASSERT_TRUE(renderer.loadState(presetWith(poisoned ? "testNaN" : "testConstant"), error)) << error;
        std::uint64_t frames = 0;
        float peak = 0.0f;
        ASSERT_TRUE(renderer.render(oneNote(), 0.0, [&](const float* left, const float*, int count) {
            frames += static_cast<std::uint64_t>(count);
            for (int i = 0; i < count; ++i)
                peak = std::isfinite(left[i]) ? std::max(peak, std::fabs(left[i])) : peak;
            return true;
        }));
        EXPECT_EQ(frames, renderer.framesFor(oneNote(), 0.0));
        EXPECT_EQ(frames, 22050u);
        EXPECT_GT(peak, 0.0f);
        if (poisoned)
        {
            EXPECT_GT(renderer.getNonFiniteSamples() + renderer.getNonFiniteBlocks(), 0u);
        }
        else
        {
            EXPECT_EQ(renderer.getNonFiniteSamples(), 0u);
            EXPECT_EQ(renderer.getNonFiniteBlocks(), 0u);
        }
    }

    // A sink that refuses a block (a full disk) stops the render.
    ZntRender::InstrumentRenderer renderer(44100.0f, 256);
    Znt::registerModuleType<Znt::ZntOsc, Typed<false>>(ConstantOsc::constantInfo);
    std::string error;
    ASSERT_TRUE(renderer.loadState(presetWith("testConstant"), error)) << error;
    int blocks = 0;
    EXPECT_FALSE(renderer.render(oneNote(), 0.0, [&](const float*, const float*, int) { return ++blocks < 3; }));
    EXPECT_EQ(blocks, 3);
    Tolvane::IExecutionner::releaseAll();
}

// A wavetable preset loads with every table of its wavetable built: a note far from the middle
// octave finds its own table in every frame and plays it from its first block.
TEST(InstrumentRenderer, LoadsWavetablesWithEveryTableBuilt)
{
    Tolvane::setMainThread();
    const std::string content = V3Test::sourceDir() + "/content";
    auto packs = std::make_shared<Znt::Osc::WavetableContent>();
    packs->packs.push_back({"MAIN", std::shared_ptr<Znt::FileSystem>(Znt::FileSystem::openPath(content))});
    ASSERT_NE(packs->packs.back().fileSystem, nullptr);
    Znt::Osc::WavetableFileReader::setContent(packs);
    std::ifstream in(content + "/presets/wavetable-formant.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    picojson::value preset;
    ASSERT_EQ(Tolvane::JsonText::parse(text.str(), preset), "");

    {
        ZntRender::InstrumentRenderer renderer(44100.0f, 256);
        std::string error;
        ASSERT_TRUE(renderer.loadState(preset, error)) << error;
        Znt::Osc::WavetableFrames frames;
        renderer.getInstrument().getLayers().forEach([&frames](Znt::ZntLayer* layer) {
            layer->oscillators.forEach([&frames](Znt::ZntOsc* osc) {
                if (auto* wavetable = dynamic_cast<Znt::Osc::WavetableOsc*>(osc); wavetable != nullptr && !frames)
                    frames = wavetable->getWavetables();
            });
        });
        ASSERT_NE(frames, nullptr);
        for (int f = 0; f < frames->size(); ++f)
        {
            const Znt::Osc::WavetableDefinition& frame = *frames->frameAt(f);
            for (unsigned n = 0; n < 128; ++n)
            {
                const auto* own = frame.getTable(frame.getTableIndexForNote(n));
                ASSERT_NE(own, nullptr) << "frame " << f << " note " << n << " has no table";
                ASSERT_EQ(frame.getTableForNote(n), own) << "frame " << f << " note " << n << " plays another table";
            }
        }
        std::vector<float> left;
        EXPECT_TRUE(renderer.render(oneNote(90), 0.0, [&left](const float* l, const float*, int count) {
            left.insert(left.end(), l, l + count);
            return true;
        }));
        ASSERT_GE(left.size(), 256u);
        float firstBlock = 0.0f;
        for (std::size_t i = 0; i < 256; ++i)
            firstBlock = std::max(firstBlock, std::fabs(left[i]));
        EXPECT_GT(firstBlock, 0.001f) << "the note sounds from its first block";
    }
    Znt::Osc::WavetableFileReader::setContent(nullptr);
    Tolvane::IExecutionner::releaseAll();
}
