// A layer read from a state whose modules carry a processing level of their own (a hand-written
// or older preset, or a module saved before it was placed: 255), then played through the
// instrument's audio road: the voices each module builds and what a chord sounds like.

#include "engine/filters/FilterModules.h"
#include "engine/instrument/InstrumentAudioProcessor.h"
#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/LayerAudioRegistry.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntEffect.h"
#include "engine/oscillators/PerihelonOsc.h"
#include "engine/oscillators/QuilloOsc.h"
#include "engine/oscillators/WavetableOsc.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
/** An instrument whose one layer is read from a layer state as a preset load reads it (state,
    then the parameter caches from the modules and from the voices), then played by the road. */
struct LevelStateLayerRig
{
    explicit LevelStateLayerRig(const std::string& members)
    {
        Tolvane::setMainThread();
        Znt::Osc::PerihelonOsc::registerType();
        Znt::Osc::QuilloOsc::registerType();
        Znt::Osc::WavetableOsc::registerType();
        Znt::registerFilterModules();
        project.hub = &hub;
        // A small pool (8 voices) keeps each rig quick; a chord of three still fits.
        project.settings.maxPolyphony = 8;
        project.settings.voiceManagerPolyphonyScaling = 1;
        instrument = std::make_unique<Znt::ZntInstrument>(&project, "instrument");
        instrument->setUidGenerator([n = 0]() mutable { return "rig" + std::to_string(++n); });
        instrument->start();
        layer = instrument->addLayer();
        picojson::value state;
        EXPECT_TRUE(Tolvane::JsonText::parse(R"({"path":"@ZntLayer","uid":"L",)" + members + "}", state).empty()) << members;
        EXPECT_TRUE(layer->setState(state)) << members;
        layer->syncParameterCache(false);
        layer->syncParameterCache(true);
        road = std::make_unique<Znt::InstrumentAudioProcessor>(*instrument);
        layerAudio.add(*layer, &road->getPitchBendSettings(), 16).beginBlock();
        road->setLayerResolver(&Znt::LayerAudioRegistry::resolve, &layerAudio);
        road->start(Znt::InstrumentProcessingSettings{}, 44100.0f);
    }
    ~LevelStateLayerRig()
    {
        road.reset();
        instrument->stop();
        instrument.reset();
    }

    /** Plays a three-note chord for frames frames; returns the left channel. */
    std::vector<float> playChord(int frames)
    {
        for (std::uint8_t key : {48, 52, 55})
        {
            const std::uint8_t m[4] = {0x90, key, 100, 0};
            road->processMidiMessage(m);
        }
        std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
        for (int done = 0; done < frames; done += 512)
        {
            float* outputs[2] = {left.data() + done, right.data() + done};
            road->processBlock(nullptr, nullptr, outputs, std::min(512, frames - done));
        }
        return left;
    }
    template <typename Rack>
    static Znt::ZntPlugin* find(Rack& rack, const std::string& uid)
    {
        Znt::ZntPlugin* found = nullptr;
        rack.forEach([&](Znt::ZntPlugin* m) {
            if (m->getUid() == uid)
                found = m;
        });
        return found;
    }
    static int poolSize(Znt::ZntPlugin& module)
    {
        auto manager = module.readVoiceManager();
        return manager ? manager->getPoolSize() : -1;
    }
    static int activeVoices(Znt::ZntPlugin& module)
    {
        auto manager = module.readVoiceManager();
        return manager ? manager->getNumActiveVoices() : -1;
    }

    Znt::PluginEvents hub{nullptr};
    Znt::InstrumentProject project;
    std::unique_ptr<Znt::ZntInstrument> instrument;
    Znt::ZntLayer* layer = nullptr;
    Znt::LayerAudioRegistry layerAudio;
    std::unique_ptr<Znt::InstrumentAudioProcessor> road;
};

float loudestSample(const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (float x : samples)
        peak = std::max(peak, std::fabs(x));
    return peak;
}

std::string layerOscState(const char* type, int level)
{
    return std::string(R"("oscs":[{"path":")") + type + R"(","uid":"osc","processingLevel":)" + std::to_string(level) + "}]";
}
} // namespace

// The layer plays its oscillators through its own voices only, so it places them at level 0 as
// adding one does: every key of the chord sounds, bit for bit as from a state at level 0, whatever
// level the state held (a global level or 255 left the oscillator one voice, which its global
// voice took: silence, or for some kinds every key while others fell silent).
TEST(LayerLevelsFromState, OscillatorsPlayOneVoicePerKeyWhateverLevelTheStateHolds)
{
    for (const char* type : {"@Perihelon", "@QuilloOsc", "@WTOSC"})
    {
        LevelStateLayerRig reference(layerOscState(type, 0));
        const std::vector<float> expected = reference.playChord(4096);
        if (std::string(type) != "@WTOSC") // without tables the wavetable oscillator is silent
            ASSERT_GT(loudestSample(expected), 0.01f) << type;
        for (int level : {1, 2, 255})
        {
            LevelStateLayerRig rig(layerOscState(type, level));
            Znt::ZntPlugin* osc = LevelStateLayerRig::find(rig.layer->oscillators, "osc");
            ASSERT_NE(osc, nullptr) << type;
            EXPECT_EQ(static_cast<int>(osc->getProcessingLevel()), 0) << type << " level " << level;
            EXPECT_EQ(LevelStateLayerRig::poolSize(*osc), osc->getMaxVoices()) << type << " level " << level;
            const std::vector<float> heard = rig.playChord(4096);
            EXPECT_EQ(LevelStateLayerRig::activeVoices(*osc), 3) << type << " level " << level;
            EXPECT_TRUE(heard == expected) << type << " level " << level;
        }
    }
}

// An effect keeps the level its state holds, and 255 counts as a global level everywhere: the
// layer files it with the global effects, starts its one global voice, and so it builds one voice,
// as at levels 1 and 2, and sounds as at level 2 (255 used to build a full pool for some kinds).
TEST(LayerLevelsFromState, FiltersAtAGlobalLevelOr255BuildOneVoice)
{
    for (const char* type : {"@OTAF", "@SH101F", "@DRXFMoog", "@DRXFVA1", "@Allpass", "@XPANDF", "@RCSMPL", "@2PLP"})
    {
        std::vector<float> atLevel2;
        for (int level : {0, 1, 2, 255})
        {
            LevelStateLayerRig rig(layerOscState("@Perihelon", 0) + R"(,"fxs":{"a":[{"path":")" + type + R"(","uid":"flt","processingLevel":)"
                              + std::to_string(level) + "}]}");
            Znt::ZntPlugin* filter = LevelStateLayerRig::find(rig.layer->effectList, "flt");
            ASSERT_NE(filter, nullptr) << type;
            EXPECT_EQ(static_cast<int>(filter->getProcessingLevel()), level) << type;
            EXPECT_EQ(LevelStateLayerRig::poolSize(*filter), level == 0 ? filter->getMaxVoices() : 1) << type << " level " << level;
            const std::vector<float> heard = rig.playChord(2048);
            EXPECT_EQ(LevelStateLayerRig::activeVoices(*filter), level == 0 ? 3 : 1) << type << " level " << level;
            if (level == 2)
                atLevel2 = heard;
            if (level == 255)
                EXPECT_TRUE(heard == atLevel2) << type;
        }
    }
}
