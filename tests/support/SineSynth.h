#pragma once

// A small internal synth for tests: sine voices on VoiceManager<T>. Header-only, so test
// executables that do not link the kernel are unaffected.

#include "kernel/IVoice.h"
#include "kernel/InternalSynth.h"
#include "kernel/VoiceManager.h"

#include <cmath>
#include <memory>
#include <string>

namespace V3Test
{
class SineSynth;

/** A sine at the key's equal-tempered pitch (A4 = 440 Hz), amplitude velocity / 127 × 0.25,
    fading out over 64 samples after its note-off. */
class SineVoice : public Tolvane::IVoiceWithFadeout
{
public:
    explicit SineVoice(SineSynth* owner);

    int getNumOutputChannels() const noexcept override { return 1; }
    void noteOn(std::uint8_t ch, std::uint8_t k, std::uint8_t v) noexcept override
    {
        IVoiceWithFadeout::noteOn(ch, k, v);
        phase = 0.0;
        increment = 2.0 * 3.141592653589793 * 440.0 * std::pow(2.0, (k - 69) / 12.0) / sampleRate;
        amplitude = static_cast<float>(v) / 127.0f * 0.25f;
    }
    void noteOff(std::uint8_t ch, std::uint8_t k, std::uint8_t v) noexcept override
    {
        IVoiceWithFadeout::noteOff(ch, k, v);
        startFadeout(1.0f / 64.0f);
    }
    bool render(float**, float** outputs, int offset, int count) noexcept override
    {
        for (int i = offset; i < offset + count; ++i)
        {
            const float gain = isFadingOut() ? advanceFade() : 1.0f;
            if (isFadeFinished())
                return false;
            outputs[0][i] += amplitude * gain * static_cast<float>(std::sin(phase));
            phase += increment;
        }
        return true;
    }

private:
    double sampleRate;
    double phase = 0.0;
    double increment = 0.0;
    float amplitude = 0.0f;
};

/** Stereo output (the mono voice is copied to both channels), no parameters by default. */
class SineSynth : public Tolvane::InternalSynth
{
public:
    SineSynth(Tolvane::LocalEvents* hub, Znt::PluginsRegistryHolder* registry, std::string uid, int voices = 16)
        : InternalSynth(hub, registry, std::move(uid)), voices(voices)
    {
    }
    ~SineSynth() override { deleteVoiceManager(); }

    std::string getTypeId() override { return "test.sine"; }
    std::string getDisplayName() override { return "Sine Synth"; }
    int getNumInputChannels() override { return 0; }
    int getNumOutputChannels() override { return 2; }
    int getNumParameters() override { return numParameters; }
    std::string getParameterName(int index) override { return "P" + std::to_string(index); }
    void parameterChanged(int, float) noexcept override {}
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<SineVoice>>(this, 2, voices);
    }

    int numParameters = 0;

private:
    int voices;
};

inline SineVoice::SineVoice(SineSynth* owner)
    : IVoiceWithFadeout(owner), sampleRate(owner != nullptr ? owner->getSampleRate() : 44100.0f)
{
}
} // namespace V3Test
