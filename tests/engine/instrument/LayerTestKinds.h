#pragma once

// Sound sources for the layer audio tests: a constant-output oscillator ("lvDc") whose voices
// can end after a number of samples, and a layer envelope ("lvEnv") whose output and finished
// state the test sets. A fixture builds a started instrument with one layer that plays through
// a LayerVoiceManager.

#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/LayerVoice.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntOsc.h"
#include "kernel/MainThread.h"
#include "kernel/VoiceManager.h"
#include "tests/support/engine/InstrumentOnProject.h"
#include "tests/support/engine/StandInModules.h"

#include <memory>
#include <string>
#include <vector>

namespace LayerTest
{
inline const Znt::ZntPluginInfo dcInfo{"lvDc", "Dc Osc", "Tests", 0x0008, 0, 0.5f};
inline const Znt::ZntPluginInfo envInfo{"lvEnv", "Env", "Tests", 0x0008, 0, 0.1f};

/** Adds (left, right) per sample (with a slope, a ramp over the note, and the glide offset on the
    left when asked); with lifetime >= 0 a voice ends after that many samples. */
class DcOsc : public Znt::ZntOsc
{
public:
    class Voice : public V3Test::SilentOscVoice
    {
    public:
        explicit Voice(DcOsc* owner) : SilentOscVoice(owner), dc(owner) {}
        void startVoice() noexcept override
        {
            SilentOscVoice::startVoice();
            remaining = dc->lifetime;
            rendered = 0;
        }
        bool render(float**, float** outputs, int offset, int count) noexcept override
        {
            int n = count;
            if (remaining >= 0)
                n = std::min(n, remaining);
            for (int i = 0; i < n; ++i)
            {
                const float ramp = dc->slope * static_cast<float>(rendered++);
                outputs[0][offset + i] += dc->left + ramp + (dc->addsGlide ? glideOffset : 0.0f);
                outputs[1][offset + i] += dc->right - ramp;
            }
            if (remaining < 0)
                return true;
            remaining -= n;
            return remaining > 0;
        }
        DcOsc* dc;
        int remaining = -1;
        int rendered = 0; ///< samples rendered since the note started
    };

    DcOsc(Znt::IModuleHost* host, const std::string& uid) : ZntOsc(host, uid) {}
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return dcInfo; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 2, 64);
    }

    float left = 1.0f;
    float right = 1.0f;
    float slope = 0.0f; ///< sample k adds slope × k to left and takes it from right
    bool addsGlide = false; ///< left also adds the voice's glide offset (semitones)
    int lifetime = -1;
};

/** A layer envelope whose output 0 is value and whose voices are finished while finished is set. */
class Envelope : public Znt::ZntModulator
{
public:
    class Voice : public ModulatorVoice
    {
    public:
        explicit Voice(Envelope* owner) : ModulatorVoice(owner), env(owner) {}
        float getValue(int) override { return env->value; }
        [[nodiscard]] bool isFinished() const noexcept override { return env->finished; }
        Envelope* env;
    };

    Envelope(Znt::IModuleHost* host, const std::string& uid) : ZntModulator(host, uid) {}
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return envInfo; }
    bool isLayerEnvelope() override { return true; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 1, 64);
    }

    float value = 1.0f;
    bool finished = false;
};

inline void registerKinds()
{
    Znt::registerModuleType<Znt::ZntOsc, DcOsc>(dcInfo);
    Znt::registerModuleType<Znt::ZntModulator, Envelope>(envInfo);
}

/** A started instrument (44100 Hz, control block 128) with one layer. */
struct Fixture : V3Test::InstrumentOnProject
{
    explicit Fixture(picojson::value description = picojson::value())
        : InstrumentOnProject(std::move(description), "lv", registerKinds)
    {
        instrument->start();
        layer = instrument->addLayer();
    }

    DcOsc* addDc(Znt::ZntLayer* l = nullptr) { return static_cast<DcOsc*>((l ? l : layer)->addOscillator("lvDc", "")); }
    Envelope* addEnvelope() { return static_cast<Envelope*>(layer->addModulator("lvEnv", "")); }

    /** Publishes a layer voice manager of poolSize voices in l (after its modules were added). */
    Znt::LayerVoiceManager* install(Znt::ZntLayer* l = nullptr, int poolSize = 16)
    {
        Znt::ZntLayer* target = l ? l : layer;
        auto manager = std::make_unique<Znt::LayerVoiceManager>(target, 2, poolSize);
        auto* raw = manager.get();
        Znt::ZntInstrument::ScopedSuspension suspension(*instrument);
        target->voiceManagerSlot().publish(std::move(manager));
        return raw;
    }

    Znt::ZntLayer* layer = nullptr;
};

/** Two output channels of a fixed length. */
struct Out
{
    explicit Out(int frames) : left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames)) {}
    float** channels()
    {
        ptrs[0] = left.data();
        ptrs[1] = right.data();
        return ptrs;
    }
    void clear()
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
    }
    std::vector<float> left, right;
    float* ptrs[2]{};
};
} // namespace LayerTest
