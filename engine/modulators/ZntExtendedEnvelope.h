#pragma once

#include "dsp/blocks/SegmentEnvelope.h"
#include "kernel/SampleDataProvider.h"
#include "engine/modulators/PublishedSettings.h"
#include "engine/modules/ZntModulator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace Znt
{
/** "@ADSRxt", "Envelope (extended)": a delay / attack / decay 1 / decay 2 / sustain / release
    envelope per note (or one shared in global mode) that ticks an Olvex::J5M::SegmentEnvelope
    once per control block. The first one in a layer is the layer's amplitude envelope.

    Stage times in ms follow t(v) = min + (max - min) v^3 with the ranges of the settings,
    scaled by "Timescale" (0.25 to 4) and, with "Sync" on a division, fitted so that delay to
    release end lasts that division. Outputs: "Env", "Stage" (stage / 5), "Inverted".

    Threads: parameters and settings on the main thread; voices on the audio thread read the
    published settings; the display reads cached parameter values. */
class ZntExtendedEnvelope : public ZntModulator, public Tolvane::ISampleDataProviderInterface
{
public:
    static constexpr int kDelay = 7;
    static constexpr int kAttack = 8;
    static constexpr int kDecay1 = 9;
    static constexpr int kDecay2 = 10;
    static constexpr int kDecay1Level = 11;
    static constexpr int kSustain = 12;
    static constexpr int kRelease = 13;
    static constexpr int kAttackCurve = 14;
    static constexpr int kDecay1Curve = 15;
    static constexpr int kDecay2Curve = 16;
    static constexpr int kReleaseCurve = 17;
    static constexpr int kTimescale = 18;
    static constexpr int kRetrigger = 19;
    static constexpr int kMode = 20;
    static constexpr int kSync = 21;
    static constexpr int kTrueLegato = 22;
    static constexpr int kNumParameters = 23;

    /** The settings (times in ms). */
    struct Values
    {
        void load(const picojson::value& object);
        void save(picojson::object& object) const;
        static Values afterReset() { return Values(); }
        /** (min, max) in ms of a time parameter; (0, 0) for other indices. */
        [[nodiscard]] std::pair<float, float> range(int index) const noexcept;
        /** t(v) in ms of a time parameter. */
        [[nodiscard]] float plainTime(int index, float v) const noexcept;
        /** plainTime in seconds, t(v) × 0.001: the display's breakpoints, the tempo-sync total
            and the text. */
        [[nodiscard]] float plainSeconds(int index, float v) const noexcept { return plainTime(index, v) * 0.001f; }

        bool forceZeroDisplay = true;
        float maxDelayTime = 5000.0f;
        float maxAttackTime = 15000.0f;
        float minAttackTime = 0.25f;
        float minDecay1Time = 1.0f;
        float maxDecay1Time = 25000.0f;
        float minDecay2Time = 1.0f;
        float maxDecay2Time = 25000.0f;
        float maxReleaseTime = 25000.0f;
        float minReleaseTime = 1.0f;
        /** Stored and copied into the voices; time changes reach sounding voices either way. */
        bool realtimeTimeChanges = true;
        /** 0 ignore MIDI, 1 first key, 2 keys pressed over a held one, 3 every key. */
        std::int64_t globalTriggeringMode = 0;
    };
    using ExtendedSettings = PublishedSettings<Values>;

    class Voice : public ModulatorVoice
    {
    public:
        explicit Voice(ZntExtendedEnvelope* owner) : ModulatorVoice(owner), env(owner) {}

        void setParameter(int index, float value, float previousValue) noexcept override;
        void startVoice() noexcept override;
        void noteOff(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept override;
        using ModulatorVoice::setKeyAndVelocity;
        /** "TrueLegato Retrigger": 2 restarts on every legato change, 1 on new keys only. */
        void setKeyAndVelocity(std::uint8_t key, std::int8_t velocity, bool restored) noexcept override;
        void settingsChanged() override;
        /** The base's, then (per note) the envelope starts. */
        void applyInitialModulation() noexcept override;
        /** Only the sync factor follows the tempo; step counts follow at the next change. */
        void setTempo(float beatsPerMinute) noexcept override;
        /** One envelope tick. */
        void notifyHook() noexcept override;
        /** 0 "Env", 1 "Stage" (stage / 5), 2 "Inverted"; 0 for other outputs. */
        float getValue(int output) noexcept override;
        /** Released and resting at 0 (the layer ends its voice then). */
        [[nodiscard]] bool isFinished() const noexcept override;

        [[nodiscard]] const Olvex::J5M::SegmentEnvelope& getEnvelope() const noexcept { return envelope; }
        [[nodiscard]] float getTimescaleFactor() const noexcept { return timescaleFactor; }
        [[nodiscard]] float getSyncFactor() const noexcept { return syncFactor; }
        [[nodiscard]] bool getRealtimeTimeChanges() const noexcept { return realtimeTimeChanges; }

    private:
        [[nodiscard]] float value(int index) noexcept { return getNumValues() > index ? getModulatedValue(index) : 0.0f; }
        void updateSteps(int index, const Values& s) noexcept;
        void updateCurve(int index) noexcept;
        void updateSyncFactor(const Values& s) noexcept;
        void recomputeAll(const Values& s) noexcept;

        ZntExtendedEnvelope* env;
        Olvex::J5M::SegmentEnvelope envelope;
        float output = 0.0f;
        bool realtimeTimeChanges = false;
        /** Ticks per second of envelope time. */
        float timescaleFactor = 1.0f;
        float syncFactor = 1.0f;
    };

    ZntExtendedEnvelope(IModuleHost* host, const std::string& uid);
    ~ZntExtendedEnvelope() override;

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override;
    [[nodiscard]] static const ZntPluginInfo& info();
    [[nodiscard]] int getNumParameters() override { return kNumParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    [[nodiscard]] std::pair<float, float> getParameterRange(int index) override;
    /** Time parameters: ((t - min) / (max - min))^(1/3), 0 below min; others linear. */
    [[nodiscard]] float normalizeParameterValue(int index, float plain) override;
    /** The base store, and a new curve version for indices 7 to 17. */
    void setParameterValue(int index, float value) noexcept override;
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    /** The base state, then the own division table with its off entry is made sure of. */
    bool applyPresetState(const picojson::value& value, bool fromFullState) override;
    void render(float**, float**, int, int) noexcept override {}
    void renderAdding(float**, float**, int, int) noexcept override {}
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    /** Per note by default. */
    [[nodiscard]] std::uint8_t getDefaultProcessingLevel() override { return 0; }
    [[nodiscard]] int getNumModulationOutputs() override { return 3; }
    [[nodiscard]] std::string getModulationOutputName(int output) override;
    [[nodiscard]] bool isLayerEnvelope() override { return true; }
    /** The amplitude-envelope name of the same answer. */
    [[nodiscard]] bool isAmplitudeEnvelope() { return isLayerEnvelope(); }
    /** Global mode: note-ons and note-offs trigger the shared envelope ("globalTriggeringMode");
        otherwise the base decoding. Audio thread. */
    void processMidiMessage(const std::uint8_t* bytes) noexcept override;

    [[nodiscard]] std::int32_t getNumWaveforms() override { return 1; }
    [[nodiscard]] std::unique_ptr<Tolvane::SampleProvider> getWaveformProvider(int waveformIndex, int numPoints, int span) override;
    [[nodiscard]] std::string getWaveformName(int index) override { return getName(); }

    [[nodiscard]] ExtendedSettings& getEnvelopeSettings() noexcept { return *envelopeSettings; }
    /** The stage segment's curve factor for a step count and a curve value: 1 - 0.25c below 101
        steps, 1 - 25c / steps from 101 on. */
    [[nodiscard]] static float curveFactor(std::int64_t steps, float curve) noexcept;
    /** curveFactor for a stage of steps ticks at sampleRate (Hz): a stage under 101 ticks at
        44.1 kHz bends per tick by (1 - 0.25c)^(44100 / sampleRate), so that it bends over its
        time as at 44.1 kHz; curveFactor itself at 44.1 kHz and for longer stages. */
    [[nodiscard]] static float curveFactorAt(std::int64_t steps, float curve, float sampleRate) noexcept;
    /** Step count of a time: the integer part of ms x 0.001 x ticksPerSecond, saturated to
        0..2^31 - 1 (0 for NaN). */
    [[nodiscard]] static std::int64_t stepCount(float ms, float ticksPerSecond) noexcept;

private:
    void ensureDivisions();
    template <typename F>
    void forEachActive(F&& f) noexcept;

    std::unique_ptr<ExtendedSettings> envelopeSettings;
    /** Keys held, for a module outside a layer (audio thread). */
    int ownHeldKeys = 0;
};
} // namespace Znt
