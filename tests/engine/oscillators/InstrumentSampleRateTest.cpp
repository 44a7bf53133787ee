// Host sample-rate and block-size changes after the instrument started: they reach every module
// the instrument holds (layers, their racks, the instrument's racks), so oscillators keep their pitch.

#include "engine/instrument/InstrumentProject.h"
#include "tests/support/engine/BareHost.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/PluginEvents.h"
#include "engine/oscillators/OscillatorModules.h"
#include "engine/oscillators/PerihelonOsc.h"
#include "kernel/MainThread.h"
#include "kernel/MidiEvents.h"
#include "kernel/VstPlugin.h"
#include "platform/vst2/VstInterface.h"
#include "tests/engine/instrument/InstrumentTestKinds.h"
#include "tests/engine/oscillators/OscModuleTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace V3Test;

namespace
{
/** Records every rate and block size the module is given. */
template <typename Base, const Znt::ZntPluginInfo& Info>
class Counting : public Base
{
public:
    using Base::Base;
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return Info; }
    void sampleRateChanged(float rate) override
    {
        rates.push_back(rate);
        Base::sampleRateChanged(rate);
    }
    void blockSizeChanged(int frames) override
    {
        blockSizes.push_back(frames);
        Base::blockSizeChanged(frames);
    }

    std::vector<float> rates;
    std::vector<int> blockSizes;
};

const Znt::ZntPluginInfo rateOsc{"rOsc", "Rate Osc", "Tests", 0x0008, 0, 0.75f};
const Znt::ZntPluginInfo rateFx{"rFx", "Rate Fx", "Tests", 0x0018, 0, 0.25f};
const Znt::ZntPluginInfo rateMod{"rMod", "Rate Mod", "Tests", 0x0010, 0, 0.03125f};

using CountingOsc = Counting<InstrumentTest::Osc, rateOsc>;
using CountingFx = Counting<InstrumentTest::Effect<InstrumentTest::Infos::fx1, 1>, rateFx>;
using CountingMod = Counting<InstrumentTest::Modulator<InstrumentTest::Infos::gmod, false>, rateMod>;

using Host = V3Test::BareHost;

/** A started instrument hosted at 44100 Hz with one layer, driven as the host drives it. */
struct Rig
{
    Rig()
    {
        Tolvane::setMainThread();
        Znt::Osc::registerOscillatorModules();
        Znt::registerModuleType<Znt::ZntOsc, CountingOsc>(rateOsc);
        Znt::registerModuleType<Znt::ZntEffect, CountingFx>(rateFx);
        Znt::registerModuleType<Znt::ZntModulator, CountingMod>(rateMod);
        host = std::make_unique<Host>();
        host->setSampleRate(44100.0f);
        project.hub = host->hub();
        instrument = std::make_unique<Znt::ZntInstrument>(&project, "instrument");
        instrument->setUidGenerator([n = 0]() mutable { return "rate" + std::to_string(++n); });
        host->setInternalPlugin(instrument.get());
        instrument->start();
        layer = instrument->addLayer();
        layer->getLayerSettings().levelDezipperTimeMs = 0.0f;
        layer->setParameterValue(Znt::ZntLayer::kLevel, 1.0f);
    }
    ~Rig()
    {
        host->setInternalPlugin(nullptr);
        instrument->stop();
        instrument.reset();
        host.reset();
    }

    /** Holds key for frames (left channel), then releases it and lets the voice end. */
    std::vector<float> play(std::uint8_t key, int frames)
    {
        std::vector<float> left(static_cast<std::size_t>(frames));
        std::vector<float> right(left.size());
        VstEventsPtr block = allocateVstEvents(1);
        VstMidiEvent record{};
        Tolvane::MidiEventsSource reader;
        auto send = [&](std::uint8_t status, std::uint8_t velocity) {
            Tolvane::makeVstMidiEvent(record, status, key, velocity, 0, 0);
            block->events[0] = reinterpret_cast<VstEvent*>(&record);
            block->numEvents = 1;
            reader.setEvents(block.get());
        };
        send(0x90, 100);
        for (int done = 0; done < frames; done += 512)
        {
            float* outs[2] = {left.data() + done, right.data() + done};
            instrument->processEventsAndRender(done == 0 ? &reader : nullptr, nullptr, outs, std::min(512, frames - done));
        }
        send(0x80, 0);
        std::vector<float> tail(512 * 2);
        for (int i = 0; i < 200; ++i)
        {
            float* outs[2] = {tail.data(), tail.data() + 512};
            instrument->processEventsAndRender(i == 0 ? &reader : nullptr, nullptr, outs, 512);
        }
        return left;
    }

    /** Holds key for frames (left channel) without releasing it. */
    std::vector<float> hold(std::uint8_t key, int frames)
    {
        std::vector<float> left(static_cast<std::size_t>(frames));
        std::vector<float> right(left.size());
        VstEventsPtr block = allocateVstEvents(1);
        VstMidiEvent record{};
        Tolvane::makeVstMidiEvent(record, 0x90, key, 100, 0, 0);
        block->events[0] = reinterpret_cast<VstEvent*>(&record);
        block->numEvents = 1;
        Tolvane::MidiEventsSource reader;
        reader.setEvents(block.get());
        for (int done = 0; done < frames; done += 512)
        {
            float* outs[2] = {left.data() + done, right.data() + done};
            instrument->processEventsAndRender(done == 0 ? &reader : nullptr, nullptr, outs, std::min(512, frames - done));
        }
        return left;
    }

    std::unique_ptr<Host> host;
    Znt::InstrumentProject project;
    std::unique_ptr<Znt::ZntInstrument> instrument;
    Znt::ZntLayer* layer = nullptr;
};
} // namespace

TEST(InstrumentSampleRate, OscillatorsKeepTheirPitchAcrossARateChange)
{
    for (const char* type : {"@Perihelon", "@QuilloOsc"})
    {
        Rig rig;
        ASSERT_NE(rig.layer->addOscillator(type, "osc"), nullptr) << type;
        for (float rate : {44100.0f, 96000.0f, 48000.0f})
        {
            rig.host->setSampleRate(rate);
            const auto out = rig.play(69, static_cast<int>(rate));
            EXPECT_NEAR(measureFrequency(out, rate), 440.0, 0.05) << type << " at " << rate;
        }
    }
}

TEST(InstrumentSampleRate, ChangesReachEveryModuleOnce)
{
    Rig rig;
    auto* osc = static_cast<CountingOsc*>(rig.layer->addOscillator("rOsc", "a"));
    auto* layerFx = static_cast<CountingFx*>(rig.layer->addEffect("rFx", "b"));
    auto* fx = static_cast<CountingFx*>(rig.instrument->addEffect("rFx", "c"));
    auto* mod = static_cast<CountingMod*>(rig.instrument->addModulator("rMod", "d"));
    ASSERT_TRUE(osc && layerFx && fx && mod);
    struct Seen
    {
        const char* name;
        std::vector<float>* rates;
        std::vector<int>* blockSizes;
    };
    const Seen modules[] = {{"layer oscillator", &osc->rates, &osc->blockSizes},
                            {"layer effect", &layerFx->rates, &layerFx->blockSizes},
                            {"instrument effect", &fx->rates, &fx->blockSizes},
                            {"instrument modulator", &mod->rates, &mod->blockSizes}};

    rig.host->setSampleRate(96000.0f);
    // The same rate again (the host object passes it on only when it differs).
    rig.instrument->sampleRateChanged(96000.0f);
    // Block sizes always reach the modules, unchanged or not.
    rig.instrument->blockSizeChanged(256);
    rig.instrument->blockSizeChanged(256);
    for (const Seen& m : modules)
    {
        EXPECT_EQ(*m.rates, std::vector<float>{96000.0f}) << m.name;
        EXPECT_EQ(*m.blockSizes, (std::vector<int>{256, 256})) << m.name;
    }
}

TEST(InstrumentSampleRate, PerihelonLevelHoldsAcrossRates)
{
    // A held note sounds as loud at every host rate as at 44.1 kHz. The saturating filter 1 once
    // saturated its states once per sample, so a higher rate squashed them harder: the
    // resonant two-saw lead below lost 2 dB at 192 kHz.
    using P = Znt::Osc::PerihelonOsc;
    struct Case
    {
        const char* name;
        bool highQuality;
        std::int64_t oversampleAmount;
        std::vector<std::pair<int, float>> parameters;
    };
    const Case cases[] = {
        {"two detuned saws into a resonant filter 1, 2x", true, 1,
         {{P::kSqrLevel1, 0.0f}, {P::kSawLevel1, 1.0f}, {P::kSawLevel2, 1.0f}, {P::kCents2, 0.53f}, {P::kNegSaw1, 1.0f},
          {P::kNegSaw2, 1.0f}, {P::kOsc2Out, 0.8f}, {P::kCutoff1, 0.8f}, {P::kRes1, 0.35f}}},
        {"one saw, filter 1 at 2.8 kHz, standard kernel, 1x", false, 0,
         {{P::kSqrLevel1, 0.0f}, {P::kSawLevel1, 1.0f}, {P::kCutoff1, 0.8f}}},
        {"square into a self-oscillating filter 1, 4x", true, 2, {{P::kCutoff1, 0.7f}, {P::kRes1, 1.0f}}},
    };
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 176400.0f, 192000.0f};
    for (const Case& c : cases)
    {
        double reference = 0.0;
        for (float rate : rates)
        {
            Rig rig;
            rig.host->setSampleRate(rate);
            auto* osc = static_cast<P*>(rig.layer->addOscillator("@Perihelon", "osc"));
            ASSERT_NE(osc, nullptr);
            osc->getPerihelonSettings().hiq = c.highQuality;
            osc->getPerihelonSettings().oversampleAmount = c.oversampleAmount;
            for (const auto& [index, value] : c.parameters)
                osc->setParameterValue(index, value);
            // past the level smoothing and the output's offset removal
            const auto out = rig.hold(57, static_cast<int>(0.45f * rate));
            const std::size_t from = static_cast<std::size_t>(0.2f * rate);
            double energy = 0.0;
            for (std::size_t i = from; i < out.size(); ++i)
                energy += static_cast<double>(out[i]) * out[i];
            const double levelDb = 10.0 * std::log10(energy / static_cast<double>(out.size() - from));
            if (rate == rates[0])
                reference = levelDb;
            else
                EXPECT_NEAR(levelDb, reference, 0.25) << c.name << " at " << rate << " Hz";
        }
    }
}
