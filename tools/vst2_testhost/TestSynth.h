#pragma once

#include "kernel/IVoice.h"
#include "kernel/InternalSynth.h"
#include "platform/vst2/VstInterface.h"

#include <memory>
#include <string>

namespace V3TestHost
{
class TestSynth;

/** A sine voice: 5 ms linear attack, 50 ms fade-out after note-off, ±2 semitones of bend. */
class SineVoice final : public Tolvane::IVoiceWithFadeout
{
public:
    explicit SineVoice(TestSynth* owner) noexcept;

    int getNumOutputChannels() const noexcept override { return 2; }
    void startVoice() noexcept override;
    void pitchBend(std::uint8_t channel, float value) noexcept override { bend = value; }
    bool render(float** inputs, float** outputs, int offset, int count) noexcept override;

private:
    TestSynth* synth;
    double phase = 0.0;
    float attack = 0.0f;
    float bend = 0.5f;
};

/** The test host's internal synth: sine voices on a VoiceManager, one parameter ("Volume"). */
class TestSynth final : public Tolvane::InternalSynth
{
public:
    explicit TestSynth(Tolvane::LocalEvents* hub);

    std::string getTypeId() override { return "testSynth"; }
    int getNumInputChannels() override { return 0; }
    int getNumOutputChannels() override { return 2; }
    std::string getDisplayName() override { return "Test Synth"; }
    int getNumParameters() override { return 1; }
    std::string getParameterName(int index) override { return index == 0 ? "Volume" : ""; }
    float getParameterDefaultValue(int index) override { return index == 0 ? 0.5f : 0.0f; }
    void parameterChanged(int index, float value) noexcept override;
    bool savesParametersInState() override { return true; }
    void render(float** inputs, float** outputs, int start, int count) noexcept override;
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    /** Output gain from the "Volume" parameter. */
    [[nodiscard]] float getVolume() const noexcept { return outputVolume; }

private:
    float outputVolume = 0.5f;
};

/** Texts the entry function builds the plug-in's descriptions from (pluginDescription.json and
    parameters.json), and the data folder that holds its "config.json" (empty: the folder the
    description names). Set them before calling testSynthEntry. */
void setTestSynthTexts(std::string pluginDescription, std::string parameters, std::string dataFolder = {});

/** The plug-in's entry function: builds the plug-in object hosting a TestSynth and returns its
    effect record, or null when it cannot be built. The effect deletes itself on effClose. */
AEffect* testSynthEntry(audioMasterCallback host);
} // namespace V3TestHost
