#pragma once

#include "engine/modules/ZntOsc.h"

#include <memory>
#include <string>

namespace InstrumentRender
{
/** A test oscillator: a sine ("irSine") or a naive sawtooth ("irSaw") at the note's pitch with
    the layer's pitch bend, through the shared oscillator gains. */
class TestOscillator : public Znt::ZntOsc
{
public:
    enum class Wave
    {
        sine,
        saw
    };

    class Voice : public OscVoice
    {
    public:
        explicit Voice(TestOscillator* owner) : OscVoice(owner), oscillator(owner) {}
        void setNote(float note) noexcept override;
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override;

    private:
        TestOscillator* oscillator;
        double phase = 0.0;
        double step = 0.0;
    };

    TestOscillator(Znt::IModuleHost* host, const std::string& uid, Wave wave) : ZntOsc(host, uid), wave(wave) {}
    [[nodiscard]] const Znt::ZntPluginInfo& getPluginInfo() const noexcept override;
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    /** Registers "irSine" and "irSaw" in the oscillator factory. */
    static void registerTypes();

    const Wave wave;
};
} // namespace InstrumentRender
