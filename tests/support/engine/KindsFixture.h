#pragma once

#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntOsc.h"
#include "engine/modules/ZntUtility.h"
#include "engine/modules/ZntVstToEffectWrapper.h"
#include "platform/vst2/AudioEffectX.h"
#include "tests/support/engine/TestInstrument.h"
#include "tests/support/engine/TestModules.h"

#include <memory>
#include <string>
#include <vector>

namespace V3Test
{
/** The instrument stand-in with the primary instrument's answers to the link requests (while
    primary is set) and an instrument transpose for oscillators. */
class KindsInstrument : public TestInstrument, public Znt::IOscInstrument
{
public:
    KindsInstrument();
    float getTranspose() const noexcept override { return transpose; }
    float getMasterFineTune() const noexcept override { return fineTune; }

    bool primary = true;
    float transpose = 0.0f;
    float fineTune = 0.0f;
    int linkRemovedEvents = 0;
    int linkRangeEvents = 0;

private:
    picoevents::ScopedCallbacksHolder linkAnswers;
};

/** A layer stand-in: a test module as the layer module, with the oscillator and envelope
    interfaces a real layer offers. */
class KindsLayer : public Znt::ILayerHost, public Znt::IOscLayer, public Znt::IEnvelopeModulatorHolder
{
public:
    explicit KindsLayer(Znt::IModuleHost* host);
    ~KindsLayer() override;

    Znt::ZntPlugin& getLayerModule() noexcept override { return *module; }
    unsigned getPolyphony() const noexcept override { return polyphony; }
    void setParametersChanged() noexcept override { parametersChanged = true; }

    int getHeldKeyCount() const noexcept override { return heldKeys; }
    bool isPortamentoLegato() const noexcept override { return legato; }
    bool isPortamentoRestoredVoices() const noexcept override { return restoredVoices; }
    float getSharedGlideOffset() const noexcept override { return sharedGlide; }
    void setSharedGlideOffset(float semitones) noexcept override { sharedGlide = semitones; }
    float getChannelPitchBend(int channel) const noexcept override { return bend; }

    Znt::ZntModulator* getEnvelopeModulator() const noexcept override { return envelope; }
    void setEnvelopeModulator(Znt::ZntModulator* modulator) override { envelope = modulator; }

    TestModule* module;
    unsigned polyphony = 8;
    bool parametersChanged = false;
    int heldKeys = 0;
    bool legato = false;
    bool restoredVoices = false;
    float sharedGlide = 0.0f;
    float bend = 0.0f;
    Znt::ZntModulator* envelope = nullptr;
};

/** A test LFO: output 0 is a ramp that moves by "Rate" (parameter 7) per block, wrapping at
    1; output 1 is 1 - output 0. */
class KindsLfo : public Znt::ZntModulator
{
public:
    static constexpr int kRate = 7;
    static const Znt::ZntPluginInfo info;

    class Voice : public ModulatorVoice
    {
    public:
        explicit Voice(KindsLfo* owner) : ModulatorVoice(owner) {}
        float getValue(int output) override { return output == 1 ? 1.0f - phase : phase; }
        void notifyHook() override;
        void clearState() noexcept override { phase = 0.0f; }
        float phase = 0.0f;
        int steps = 0;
    };

    KindsLfo(Znt::IModuleHost* host, const std::string& uid) : ZntModulator(host, uid) {}
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    int getNumParameters() override { return kNumModulatorParameters + 1; }
    std::string getParameterName(int index) override { return index == kRate ? "Rate" : ZntModulator::getParameterName(index); }
    float getParameterDefaultValue(int index) override { return index == kRate ? 0.1f : ZntModulator::getParameterDefaultValue(index); }
    int getNumModulationOutputs() override { return 2; }
    std::string getModulationOutputName(int output) override { return output == 0 ? "Ramp" : "Inverse"; }
    bool hasCustomOutputNames() override { return customNames; }
    bool isLayerEnvelope() override { return envelopeKind; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    Voice* voice(int i = 0);

    bool customNames = false;
    bool envelopeKind = false;
};

/** A test sine oscillator: setNote takes the key-tracked note; render adds a sine at the note's
    frequency × totalRatio (glide offset and bend added) with the output gains. */
class KindsSineOsc : public Znt::ZntOsc
{
public:
    static const Znt::ZntPluginInfo info;

    class Voice : public OscVoice
    {
    public:
        explicit Voice(KindsSineOsc* owner) : OscVoice(owner) {}
        void setNote(float note) noexcept override;
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override;
        float note = 0.0f;
        float frequency = 0.0f;
        double phase = 0.0;
        int setNoteCalls = 0;
    };

    KindsSineOsc(Znt::IModuleHost* host, const std::string& uid) : ZntOsc(host, uid) {}
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    Voice* voice(int i = 0);
};

/** A test effect: the wet signal is the input × 0.5; "Dry/Wet" mixes through the dezipper (20 ms
    smoothing), and through the bypass fader when fading is on. */
class KindsEffect : public Znt::ZntEffect
{
public:
    static const Znt::ZntPluginInfo info;

    class Voice : public VoiceWithDryWetDezipper<ZntVoice>
    {
    public:
        explicit Voice(KindsEffect* owner);
        int getNumOutputChannels() const noexcept override { return 2; }
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override;
        KindsEffect* effect;
    };

    KindsEffect(Znt::IModuleHost* host, const std::string& uid) : ZntEffect(host, uid) {}
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    bool usesBypassFade() override { return fading; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    Voice* voice(int i = 0);

    bool fading = false;
};

/** A test MIDI player: records what it sees and swallows note-ons while swallowNoteOn is set. */
class KindsMidiPlayer : public Znt::ZntMidiPlayer
{
public:
    static const Znt::ZntPluginInfo info;

    class Voice : public MidiPlayerVoice
    {
    public:
        explicit Voice(KindsMidiPlayer* owner) : MidiPlayerVoice(owner), player(owner) {}
        bool processMidiEvent(const VstMidiEvent& event) noexcept override;
        KindsMidiPlayer* player;
    };

    KindsMidiPlayer(Znt::IModuleHost* host, const std::string& uid) : ZntMidiPlayer(host, uid) { seen.reserve(64); }
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    [[nodiscard]] bool rendersNothing() const noexcept override { return quiet; }

    bool swallowNoteOn = false;
    /** Says its render changes nothing (ZntMidiPlayer::rendersNothing). */
    bool quiet = false;
    std::vector<VstMidiEvent> seen;
};

class KindsUtility : public Znt::ZntUtility
{
public:
    static const Znt::ZntPluginInfo info;
    class Voice : public ZntVoice
    {
    public:
        explicit Voice(KindsUtility* owner) : ZntVoice(owner) {}
        int getNumOutputChannels() const noexcept override { return 0; }
        bool render(float**, float**, int, int) noexcept override { return true; }
    };
    KindsUtility(Znt::IModuleHost* host, const std::string& uid) : ZntUtility(host, uid) {}
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
};

/** A fake in-process VST 2 effect: output = input × gain (parameter 0, × 2); parameter names
    "P0", "P1", ...; displays "<value × 100>%"; the chunk is its parameter values; counts the
    MIDI events and resume/suspend calls it gets. */
class FakeVstEffect : public AudioEffectX
{
public:
    explicit FakeVstEffect(int numParams);
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override;
    VstInt32 processEvents(VstEvents* events) override;
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void getParameterName(VstInt32 index, char* text) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    VstInt32 getChunk(void** data, bool isPreset) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;
    void resume() override { ++resumes; }
    void suspend() override { ++suspends; }

    std::vector<float> values;
    std::vector<float> chunk;
    int midiEvents = 0;
    int resumes = 0;
    int suspends = 0;
    static int alive;
    ~FakeVstEffect() override { --alive; }
};

/** A concrete wrapper: a description {"name": "fake", "params": n} builds a FakeVstEffect of n
    parameters; anything else builds nothing. */
class KindsWrapper : public Znt::ZntVstToEffectWrapper
{
public:
    static const Znt::ZntPluginInfo info;
    KindsWrapper(Znt::IModuleHost* host, const std::string& uid) : ZntVstToEffectWrapper(host, uid) {}
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    std::unique_ptr<Znt::HostedPlugin> createWrappedPlugin(const picojson::value& description) override;
    /** The fake behind the hosted plug-in, or null. */
    FakeVstEffect* fake() const noexcept { return lastFake; }

    int created = 0;
    FakeVstEffect* lastFake = nullptr;
};

/** {"name": "fake", "params": n} */
picojson::value fakeDescription(int params);

/** Registers the kinds' test types (ids "kLfo", "kSine", "kFx", "kPlayer", "kUtil", "kWrap") in
    their kind factories; idempotent. */
void registerKindsModules();

/** A module started, placed at level with host as instrument and its voices built. */
template <typename T>
T* placeModule(T* module, Znt::IModuleHost* host, std::uint8_t level, Znt::ILayerHost* layer = nullptr)
{
    if (layer != nullptr)
        module->setLayer(layer);
    module->setInstrument(host);
    module->start();
    module->setProcessingLevel(level);
    module->rebuildVoices(false, true);
    return module;
}

/** Destroys modules through their destroy (stop, release, delete) at the end of a scope. */
struct ModuleDeleter
{
    void operator()(Znt::ZntPlugin* module) const { module->destroy(); }
};
template <typename T>
using ModulePtr = std::unique_ptr<T, ModuleDeleter>;
} // namespace V3Test
