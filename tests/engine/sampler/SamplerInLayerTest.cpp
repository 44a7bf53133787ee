// "@Sampler" in a layer of an instrument: a whole instrument state that names a multisample
// loads, the audio road renders silence, and the state saves back as it was given.

#include "engine/instrument/InstrumentAudioProcessor.h"
#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/LayerAudioRegistry.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/PluginEvents.h"
#include "engine/sampler/SampleStreamerThread.h"
#include "engine/sampler/SamplerEngine.h"
#include "engine/sampler/SamplerModules.h"
#include "kernel/Executionner.h"
#include "kernel/JsonObject.h"
#include "kernel/JsonWriter.h"
#include "kernel/MainThread.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
/** An instrument with one layer holding "@Sampler", rendered by the audio road. */
struct SamplerRig
{
    SamplerRig()
    {
        Tolvane::setMainThread();
        Znt::registerSamplerModules();
        project.hub = &hub;
        instrument = std::make_unique<Znt::ZntInstrument>(&project, "instrument");
        instrument->setUidGenerator([n = 0]() mutable { return "rig" + std::to_string(++n); });
        instrument->start();
        picojson::value minimal;
        (void)Tolvane::JsonText::parse(R"({"path":"@ZntInstrument"})", minimal);
        instrument->setState(minimal);
    }
    /** The audio road over the instrument's first layer, as it is now. */
    void startAudio()
    {
        road = std::make_unique<Znt::InstrumentAudioProcessor>(*instrument);
        layerAudio.add(*instrument->getLayers().at(0), &road->getPitchBendSettings(), 16).beginBlock();
        road->setLayerResolver(&Znt::LayerAudioRegistry::resolve, &layerAudio);
        road->start(Znt::InstrumentProcessingSettings{}, 44100.0f);
    }
    ~SamplerRig()
    {
        road.reset();
        instrument->stop();
        instrument.reset();
    }
    void midi(std::uint8_t status, std::uint8_t d1, std::uint8_t d2)
    {
        const std::uint8_t m[4] = {status, d1, d2, 0};
        road->processMidiMessage(m);
    }
    /** Largest absolute output sample over frames; -1 for a non-finite one. */
    float renderPeak(int frames)
    {
        std::vector<float> left(512), right(512);
        float peak = 0.0f;
        for (int done = 0; done < frames; done += 512)
        {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            float* outputs[2] = {left.data(), right.data()};
            road->processBlock(nullptr, nullptr, outputs, 512);
            for (std::size_t i = 0; i < 512; ++i)
            {
                if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                    return -1.0f;
                peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
            }
        }
        return peak;
    }
    std::string text() { return instrument->Tolvane::Serializable::getState(false); }

    Znt::PluginEvents hub{nullptr};
    Znt::InstrumentProject project;
    std::unique_ptr<Znt::ZntInstrument> instrument;
    std::unique_ptr<Znt::InstrumentAudioProcessor> road;
    Znt::LayerAudioRegistry layerAudio;
};

/** The first object in value (depth first) whose "uid" is uid. */
picojson::value* findModule(picojson::value& value, const std::string& uid)
{
    if (value.is<picojson::object>())
    {
        auto& o = value.get<picojson::object>();
        if (auto it = o.find("uid"); it != o.end() && it->second.is<std::string>() && it->second.get<std::string>() == uid &&
                                     o.count("parameters") != 0)
            return &value;
        for (auto& [key, child] : o)
            if (auto* found = findModule(child, uid))
                return found;
    }
    else if (value.is<picojson::array>())
        for (auto& child : value.get<picojson::array>())
            if (auto* found = findModule(child, uid))
                return found;
    return nullptr;
}
} // namespace

TEST(SamplerInLayer, PresetNamingAMultisampleLoadsRendersSilenceAndSavesBackUnchanged)
{
    std::string given;
    {
        SamplerRig source;
        Znt::ZntOsc* osc = source.instrument->addLayer()->addOscillator("@Sampler", "smp");
        ASSERT_NE(dynamic_cast<Znt::Sampler::Engine*>(osc), nullptr);
        picojson::value state;
        ASSERT_TRUE(Tolvane::JsonText::parse(source.text(), state).empty());
        picojson::value* module = findModule(state, "smp");
        ASSERT_NE(module, nullptr) << source.text();
        auto& o = module->get<picojson::object>();
        o["multisample"] = picojson::value("<ABCD>:multisamples/Strings.zntm");
        o["baseKeyMode"] = picojson::value(std::int64_t{1});
        o["regions"] = picojson::value(picojson::array{picojson::value("kept as it came")});
        Znt::serializeJson(state, given);
    }

    SamplerRig rig;
    ASSERT_TRUE(rig.instrument->Tolvane::Serializable::setState(given));
    auto* sampler = dynamic_cast<Znt::Sampler::Engine*>(rig.instrument->findPlugin("smp"));
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(sampler->getMultisample(), "<ABCD>:multisamples/Strings.zntm");
    ASSERT_EQ(rig.instrument->getLayers().size(), 1u);
    rig.startAudio();

    rig.midi(0x90, 60, 100);
    rig.midi(0x90, 64, 90);
    EXPECT_EQ(rig.renderPeak(4096), 0.0f) << "the sampler plays no sound, and nothing else is in the layer";
    rig.midi(0x80, 60, 0);
    rig.midi(0xb0, 123, 0);
    EXPECT_EQ(rig.renderPeak(2048), 0.0f);

    EXPECT_EQ(rig.text(), given);
}

TEST(SamplerInLayer, EverySpanWakesTheStreamerOnlyWhenItExists)
{
    {
        SamplerRig rig;
        rig.instrument->addLayer()->addOscillator("@Sampler", "smp");
        rig.startAudio();
        rig.midi(0x90, 60, 100);
        EXPECT_EQ(rig.renderPeak(1024), 0.0f);
        EXPECT_EQ(Znt::SampleStreamerThread::existing(), nullptr) << "the audio road never creates the streamer";

        auto* streamer = Tolvane::Executionner<Znt::SampleStreamerThread>::instance();
        EXPECT_EQ(rig.renderPeak(512), 0.0f);
        EXPECT_EQ(streamer->getServicedCount(), 0) << "no work flagged, no wake-up";
        streamer->flagWork();
        // A wake-up that meets the streamer's lock busy is retried at the next span's end.
        EXPECT_TRUE(V3Test::waitUntil([&] {
            (void)rig.renderPeak(512);
            return streamer->getServicedCount() == 1;
        })) << "the ends of the spans did not wake the streamer with work flagged";
        EXPECT_FALSE(streamer->isWorkFlagged());
    }
    Tolvane::IExecutionner::releaseAll();
}
