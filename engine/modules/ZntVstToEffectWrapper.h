#pragma once

#include "engine/modules/ZntEffect.h"
#include "kernel/MidiEventsGenerator.h"

#include <cstdint>
#include <memory>
#include <string>

struct AEffect;

namespace Znt
{
/** A plug-in that an effect module hosts: a VST 2-style effect seen through the operations the
    wrapper needs. Texts and state on the main thread; processEvents, processReplacing and
    setParameter on the audio thread. */
class HostedPlugin
{
public:
    virtual ~HostedPlugin() = default;
    [[nodiscard]] virtual int getNumOutputChannels() = 0;
    [[nodiscard]] virtual int getNumParameters() = 0;
    /** Default of a parameter, 0..1. */
    [[nodiscard]] virtual float getParameterDefault(int index) = 0;
    [[nodiscard]] virtual std::string getParameterName(int index) = 0;
    /** The text of a parameter at value (0..1). */
    [[nodiscard]] virtual std::string getParameterDisplay(int index, float value) = 0;
    virtual void setStateText(const std::string& text) = 0;
    [[nodiscard]] virtual std::string getStateText() = 0;
    /** What names the plug-in (null when it has no description). */
    [[nodiscard]] virtual picojson::value getDescription() = 0;
    virtual void resume() = 0;
    virtual void suspend() = 0;
    [[nodiscard]] virtual float getParameter(int index) = 0;
    virtual void setParameter(int index, float value) = 0;
    virtual void processEvents(VstEvents* events) = 0;
    /** Two input and two output channel pointers, frames each. */
    virtual void processReplacing(float** inputs, float** outputs, int frames) = 0;
};

/** A HostedPlugin over an in-process VST 2 effect record (dispatcher, parameters, processing).
    Parameter texts come from the effect's name and display opcodes; the state text is the
    effect's chunk as hexadecimal text. Takes the record over: effClose on destruction. */
class AEffectHostedPlugin : public HostedPlugin
{
public:
    /** effect: an opened effect (not null); description: what getDescription answers. */
    AEffectHostedPlugin(AEffect* effect, picojson::value description);
    ~AEffectHostedPlugin() override;
    AEffectHostedPlugin(const AEffectHostedPlugin&) = delete;
    AEffectHostedPlugin& operator=(const AEffectHostedPlugin&) = delete;

    int getNumOutputChannels() override;
    int getNumParameters() override;
    /** The value the parameter had when the effect was taken over. */
    float getParameterDefault(int index) override;
    std::string getParameterName(int index) override;
    /** Sets the value for the display opcode and restores the previous one (main thread). */
    std::string getParameterDisplay(int index, float value) override;
    /** Hexadecimal chunk text; malformed text is ignored. */
    void setStateText(const std::string& text) override;
    std::string getStateText() override;
    picojson::value getDescription() override { return description; }
    void resume() override;
    void suspend() override;
    float getParameter(int index) override;
    void setParameter(int index, float value) override;
    void processEvents(VstEvents* events) override;
    void processReplacing(float** inputs, float** outputs, int frames) override;

private:
    [[nodiscard]] bool hasParameter(int index);
    std::string readText(int opcode, int index);

    AEffect* effect;
    picojson::value description;
    std::vector<float> defaults;
};

/** An effect module that hosts another plug-in: its parameters follow the five effect
    parameters, MIDI reaching the module goes to it raw, and each voice render runs it over the
    span. The module state carries the hosted plug-in's description ("wrappedPlugin") and state
    text ("chunk"). A concrete wrapper supplies createWrappedPlugin.

    At most kMaxHostedParameters hosted parameters are reachable (5 + 123 = the 128 parameters
    a module can hold); the rest are not exposed. */
class ZntVstToEffectWrapper : public ZntEffect
{
public:
    static constexpr int kMaxHostedParameters = maxParameters - kNumEffectParameters;
    /** MIDI events handed to the hosted plug-in per block. */
    static constexpr int kMidiCapacity = 256;

    /** The wrapper's settings: how the hosted output meets the dry input. */
    class EffectWrapperSettings : public Settings
    {
    public:
        using Settings::getState;
        using Settings::setState;
        /** 0: hosted output only ("Dry/Wet" ignored); 1: dry + wet × amount; other: crossfade. */
        std::int64_t dryWetMode = 0;
        /** Further settings (not owned), written, read and reset after these. */
        Settings* next = nullptr;

        void getState(picojson::value& out) override;
        /** "dryWetMode" (0 when missing or not a number). */
        bool setState(const picojson::value& state) override;
        void resetToDefaults() override;
        void clear() noexcept { dryWetMode = 0; }
    };

    /** A voice runs the hosted plug-in over its span. */
    class Voice : public ZntVoice
    {
    public:
        explicit Voice(ZntVstToEffectWrapper* owner) : ZntVoice(owner), wrapper(owner) {}
        /** The hosted plug-in's channel count; 2 without one. */
        [[nodiscard]] int getNumOutputChannels() const noexcept override;
        /** Index 5 and up goes to the hosted parameter index - 5. */
        void setParameter(int index, float value, float previousValue) noexcept override;
        /** Hands the block's MIDI over, then processes by the dry/wet mode. Never ends. */
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override;

    private:
        ZntVstToEffectWrapper* wrapper;
    };

    /** host: the owning instrument (may be null); uid: empty for a generated one. */
    ZntVstToEffectWrapper(IModuleHost* host, const std::string& uid);
    /** Stops a running module, then deletes the hosted plug-in. */
    ~ZntVstToEffectWrapper() override;

    /** The effect's start, then the hosted plug-in's resume. */
    void start() override;
    /** The hosted plug-in's suspend, then the effect's stop. */
    void stop() override;
    /** 5 + the reachable hosted parameters. */
    [[nodiscard]] int getNumParameters() override;
    /** From 5: the hosted name ("?" without a hosted plug-in). */
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    /** The effect's state; then "wrappedPlugin" (an equal description keeps the hosted
        plug-in) and "chunk", whose parameter values the module then takes over. */
    bool applyPresetState(const picojson::value& value, bool fromFullState) override;
    /** The effect's state plus "chunk" and "wrappedPlugin". */
    void getPresetState(picojson::value& out, bool skipSelf) override;
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    /** MIDI reaching the module goes raw to the hosted plug-in. */
    void processMidiMessage(const std::uint8_t* bytes) noexcept override { queueMidiMessage(bytes); }
    /** Appends the four bytes as a real-time event of the next hand-over; the 257th message of a
        block is dropped. Any thread. */
    virtual void queueMidiMessage(const std::uint8_t* bytes) noexcept;
    /** Builds the hosted plug-in a description names; null when it cannot. Main thread. */
    [[nodiscard]] virtual std::unique_ptr<HostedPlugin> createWrappedPlugin(const picojson::value& description) = 0;

    /** Installs plugin (null removes the hosted one) between a stop and a start when the
        module runs; with applyParameters the module takes over its parameter values. */
    void setWrappedPlugin(std::unique_ptr<HostedPlugin> plugin, bool applyParameters);
    /** The hosted plug-in's parameter values into the module's parameters 5 and up. */
    void syncParametersFromPlugin();
    [[nodiscard]] std::int64_t getDryWetMode() const noexcept { return wrapperSettings->dryWetMode; }
    [[nodiscard]] EffectWrapperSettings& getWrapperSettings() noexcept { return *wrapperSettings; }
    [[nodiscard]] HostedPlugin* getWrappedPlugin() const noexcept { return hosted.get(); }

private:
    [[nodiscard]] int getHostedParameterCount() const;

    Tolvane::MidiEventsGenerator midiEvents{kMidiCapacity};
    std::unique_ptr<HostedPlugin> hosted;
    std::unique_ptr<EffectWrapperSettings> wrapperSettings;
};
} // namespace Znt
