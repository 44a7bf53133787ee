// The modulators inside a layer of an instrument, played through the instrument's audio road:
// the extended envelope as the layer's gain, an LFO driving an oscillator parameter through a
// modulation link, and the audio path of every modulator of this folder without allocation.

#include "engine/modulators/ModulatorModulesI.h"
#include "engine/modulators/ZntExtendedEnvelope.h"
#include "engine/modulators/ZntLFO.h"
#include "engine/modules/ModuleFactories.h"
#include "kernel/VoiceManager.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/engine/LayerRoadRig.h"
#include "tests/support/engine/StandInModules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
inline const Znt::ZntPluginInfo levelOscInfo{"mtLevel", "Level Osc", "Tests", 0x0008, 0, 0.5f};

/** An oscillator whose voice adds its "Level" value (parameter 11, default 1) to both channels:
    the rendered sample is the modulated parameter. */
class LevelOsc : public Znt::ZntOsc
{
public:
    static constexpr int kLevel = kNumOscParameters;

    class Voice : public V3Test::SilentOscVoice
    {
    public:
        explicit Voice(LevelOsc* owner) : SilentOscVoice(owner) {}
        bool render(float**, float** outputs, int offset, int count) noexcept override
        {
            const float level = getNumValues() > kLevel ? getModulatedValue(kLevel) : 0.0f;
            for (int i = 0; i < count; ++i)
            {
                outputs[0][offset + i] += level;
                outputs[1][offset + i] += level;
            }
            return true;
        }
    };

    LevelOsc(Znt::IModuleHost* host, const std::string& uid) : ZntOsc(host, uid) {}
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return levelOscInfo; }
    int getNumParameters() override { return kLevel + 1; }
    std::string getParameterName(int index) override { return index == kLevel ? "Level" : ZntOsc::getParameterName(index); }
    float getParameterDefaultValue(int index) override { return index == kLevel ? 1.0f : ZntOsc::getParameterDefaultValue(index); }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 2, getProcessingLevel() != 0 ? 1 : getMaxVoices());
    }
};

struct LayerRig : V3Test::LayerRoadRig
{
    LayerRig()
        : LayerRoadRig("mod", +[] {
              Znt::registerModuleType<Znt::ZntOsc, LevelOsc>(levelOscInfo);
              Znt::registerModulatorModulesI();
          })
    {
        osc = layer->addOscillator("mtLevel", "osc");
    }
    /** Renders frames in spans of 128 and keeps the left channel. */
    std::vector<float> render(int frames)
    {
        std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
        for (int done = 0; done < frames; done += 128)
        {
            float* outputs[2] = {left.data() + done, right.data() + done};
            road->processBlock(nullptr, nullptr, outputs, std::min(128, frames - done));
        }
        return left;
    }
    void run(int frames)
    {
        for (int done = 0; done < frames; done += 128)
        {
            std::fill(scratch[0].begin(), scratch[0].end(), 0.0f);
            std::fill(scratch[1].begin(), scratch[1].end(), 0.0f);
            float* outputs[2] = {scratch[0].data(), scratch[1].data()};
            road->processBlock(nullptr, nullptr, outputs, std::min(128, frames - done));
        }
    }
    int activeVoices()
    {
        auto manager = layer->readVoiceManager();
        return manager ? manager->getNumActiveVoices() : 0;
    }

    Znt::ZntOsc* osc = nullptr;
    std::vector<float> scratch[2] = {std::vector<float>(128), std::vector<float>(128)};
};

using Env = Znt::ZntExtendedEnvelope;

/** Stage times in ms for an envelope module. */
void setTimes(Env* env, float attack, float decay, float release)
{
    env->setParameterValue(Env::kDelay, 0.0f);
    env->setParameterValue(Env::kAttack, env->normalizeParameterValue(Env::kAttack, attack));
    env->setParameterValue(Env::kDecay1, env->normalizeParameterValue(Env::kDecay1, decay));
    env->setParameterValue(Env::kDecay2, env->normalizeParameterValue(Env::kDecay2, decay));
    env->setParameterValue(Env::kRelease, env->normalizeParameterValue(Env::kRelease, release));
    env->setParameterValue(Env::kAttackCurve, 0.0f);
    env->setParameterValue(Env::kDecay1Level, 0.75f);
    env->setParameterValue(Env::kSustain, 0.5f);
}
} // namespace

/** The level of the oscillator alone through the layer (its level and pan law). */
float unityGain()
{
    LayerRig plain;
    plain.startRoad();
    plain.midi(0x90, 60, 100);
    return plain.render(4096).back();
}

TEST(ModulatorsInLayer, ExtendedEnvelopeShapesTheLayerGain)
{
    const float unity = unityGain();
    ASSERT_GT(unity, 0.1f);
    LayerRig rig;
    auto* env = dynamic_cast<Env*>(rig.layer->addModulator("@ADSRxt", "env"));
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(rig.layer->getLayerEnvelope(), env);
    setTimes(env, 50.0f, 50.0f, 100.0f);
    rig.startRoad();

    rig.midi(0x90, 60, 100);
    std::vector<float> on = rig.render(44100 / 2);
    for (float& v : on)
        v /= unity;
    EXPECT_LT(std::fabs(on[0]), 0.02f) << "the attack starts from silence";
    const float peak = *std::max_element(on.begin(), on.end());
    EXPECT_GT(peak, 0.95f);
    EXPECT_LE(peak, 1.0f + 1e-6f);
    // Attack then the decays towards the sustain level.
    const auto top = std::max_element(on.begin(), on.end()) - on.begin();
    EXPECT_NEAR(static_cast<double>(top) / 44100.0, 0.05, 0.01);
    EXPECT_NEAR(on.back(), 0.5f, 0.01f);

    rig.midi(0x80, 60, 0);
    std::vector<float> off = rig.render(44100 / 2);
    for (float& v : off)
        v /= unity;
    EXPECT_NEAR(off[0], 0.5f, 0.02f);
    EXPECT_EQ(off.back(), 0.0f);
    float rise = 0.0f;
    for (std::size_t i = 1; i < off.size(); ++i)
        rise = std::max(rise, off[i] - off[i - 1]);
    EXPECT_LT(rise, 1e-6f) << "the release only falls";
    EXPECT_EQ(rig.activeVoices(), 0) << "the layer voice ends once the released envelope rests";
}

TEST(ModulatorsInLayer, LfoDrivesAnOscillatorParameterThroughALink)
{
    const float unity = unityGain();
    LayerRig rig;
    auto* lfo = dynamic_cast<Znt::ZntLFO*>(rig.layer->addModulator("lLFO", "lfo"));
    ASSERT_NE(lfo, nullptr);
    EXPECT_EQ(lfo->getProcessingLevel(), 1);
    lfo->setParameterValue(Znt::ZntLFO::kShape, 0.25f); // Ramp Up
    lfo->setParameterValue(Znt::ZntLFO::kSpeed, 0.5f);  // 0.1 + 19.9 / 16 = 1.34 Hz
    lfo->addModulationLink(rig.osc, LevelOsc::kLevel, 0);
    ASSERT_EQ(lfo->getNumLinks(), 1);
    rig.startRoad();

    rig.midi(0x90, 60, 100);
    std::vector<float> perBlock;
    float before = lfo->getModulatorOutput(0);
    for (int block = 0; block < 260; ++block)
    {
        const std::vector<float> out = rig.render(128);
        perBlock.push_back(out.back() / unity);
        // The level is the LFO's output of this block or of the one before.
        const float now = lfo->getModulatorOutput(0);
        ASSERT_LE(std::min(std::fabs(out.back() / unity - now), std::fabs(out.back() / unity - before)), 0.005f) << "block " << block;
        before = now;
    }
    const float low = *std::min_element(perBlock.begin(), perBlock.end());
    const float high = *std::max_element(perBlock.begin(), perBlock.end());
    EXPECT_LT(low, 0.05f);
    EXPECT_GT(high, 0.95f);

    lfo->enableLink(0, false);
    rig.render(256);
    EXPECT_FLOAT_EQ(rig.render(128).back(), unity) << "without the link the level returns to its base";
}

TEST(ModulatorsInLayer, AudioPathOfEveryModulatorDoesNotAllocate)
{
    LayerRig rig;
    auto* env = dynamic_cast<Env*>(rig.layer->addModulator("@ADSRxt", "env"));
    ASSERT_NE(env, nullptr);
    setTimes(env, 20.0f, 20.0f, 20.0f);
    std::vector<Znt::ZntModulator*> modulators;
    for (const char* id : {"lLFO", "lLFX", "LorenzLfo", "RosslerLfo"})
    {
        Znt::ZntModulator* m = rig.layer->addModulator(id, "");
        ASSERT_NE(m, nullptr) << id;
        m->addModulationLink(rig.osc, LevelOsc::kLevel, 0);
        modulators.push_back(m);
    }
    // The per-note kinds run a voice per note as well.
    modulators[1]->changeProcessingLevel(0);
    modulators[2]->changeProcessingLevel(0);
    rig.startRoad();
    // Warm up: every pool voice has been used once.
    for (int k = 0; k < 8; ++k)
        rig.midi(0x90, static_cast<std::uint8_t>(48 + k), 100);
    rig.run(4096);
    for (int k = 0; k < 8; ++k)
        rig.midi(0x80, static_cast<std::uint8_t>(48 + k), 0);
    rig.run(8192);

    V3Test::AllocationCounter counter;
    for (int round = 0; round < 3; ++round)
    {
        for (Znt::ZntModulator* m : modulators)
        {
            m->setParameterValue(8, 0.1f * static_cast<float>(round));
            m->setParameterValue(10, 0.3f + 0.2f * static_cast<float>(round));
        }
        env->setParameterValue(Env::kSustain, 0.3f + 0.1f * static_cast<float>(round));
        for (int k = 0; k < 4; ++k)
            rig.midi(0x90, static_cast<std::uint8_t>(60 + k), 100);
        rig.run(2048);
        for (int k = 0; k < 4; ++k)
            rig.midi(0x80, static_cast<std::uint8_t>(60 + k), 0);
        rig.run(4096);
    }
    EXPECT_EQ(counter.count(), 0u);
    for (float v : rig.scratch[0])
        EXPECT_TRUE(std::isfinite(v));
}

// A mono layer with true legato passes whether a key change is a new key or a return to a held
// one on to its modulators: with "Note On" the envelope restarts for the new key only.
TEST(ModulatorsInLayer, LegatoKeyChangesReachTheEnvelopeWithTheirKind)
{
    LayerRig rig;
    auto* env = dynamic_cast<Env*>(rig.layer->addModulator("@ADSRxt", "env"));
    ASSERT_NE(env, nullptr);
    setTimes(env, 50.0f, 50.0f, 100.0f);
    env->setParameterValue(Env::kTrueLegato, 0.5f); // "Note On"
    rig.layer->getLayerSettings().polyphony = 1;
    rig.layer->getLayerSettings().trueLegato = true;
    rig.startRoad();

    auto stage = [&] { return env->getModulatorOutput(1); };
    rig.midi(0x90, 60, 100);
    rig.render(44100 / 2);
    ASSERT_FLOAT_EQ(stage(), 0.8f) << "held in the sustain";
    rig.midi(0x90, 64, 100); // a new key over the held one
    rig.render(128);
    EXPECT_FLOAT_EQ(stage(), 0.2f) << "a new legato key restarts the envelope";
    EXPECT_EQ(rig.activeVoices(), 1);
    rig.render(44100 / 2);
    ASSERT_FLOAT_EQ(stage(), 0.8f);
    rig.midi(0x80, 64, 0); // back to the held key 60
    rig.render(128);
    EXPECT_FLOAT_EQ(stage(), 0.8f) << "returning to a held key does not";
}
