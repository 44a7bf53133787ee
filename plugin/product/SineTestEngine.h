#pragma once

#include "platform/vst2/AudioEffectX.h"

#include <array>
#include <atomic>
#include <string>

namespace ZntProduct
{
/** The product's stand-in engine until the real one is linked in: a plain eight-voice sine
    synth on the VST 2.4 layer, so the bundle builds, loads, keeps state and renders.
    It sounds only when it finds the default content ("data.zntz" in the content folder), so a
    render proves that the bundle found its data. Parameters: 0 "Volume" (linear gain 0..1),
    1 "Detune" (0..1 = 0..100 cents), 2 "Release" (0..1 = 5..1000 ms). Its chunk is the three
    values as text. */
class SineTestEngine final : public AudioEffectX
{
public:
    static constexpr VstInt32 numParameters = 3;

    explicit SineTestEngine(audioMasterCallback host);

    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override;
    VstInt32 processEvents(VstEvents* events) override;
    void setParameter(VstInt32 index, float value) override;
    [[nodiscard]] float getParameter(VstInt32 index) override;
    void getParameterName(VstInt32 index, char* text) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterLabel(VstInt32 index, char* text) override;
    VstInt32 getChunk(void** data, bool isPreset) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;
    void getProgramName(char* name) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    [[nodiscard]] VstInt32 getVendorVersion() override { return 1105; }
    [[nodiscard]] VstInt32 canDo(const char* text) override;
    [[nodiscard]] VstPlugCategory getPlugCategory() override { return kPlugCategSynth; }
    [[nodiscard]] VstInt32 getNumMidiInputChannels() override { return 16; }
    void setSampleRate(float rate) override;
    void resume() override;

    /** True when the default content was found at construction. */
    [[nodiscard]] bool hasContent() const noexcept { return contentFound; }

private:
    struct Voice
    {
        int note = -1;
        float phase = 0.0f;
        float level = 0.0f;      ///< envelope, 0..1
        bool held = false;
        float velocity = 0.0f;
    };
    void noteOn(int note, int velocity) noexcept;
    void noteOff(int note) noexcept;

    std::array<std::atomic<float>, numParameters> params;
    std::array<Voice, 8> voices{};
    std::string chunkText;
    bool contentFound = false;
    float rate = 44100.0f;
};

/** The VST 2.4 entry function of the stand-in engine. */
AEffect* sineTestEngineEntry(audioMasterCallback host);
} // namespace ZntProduct
