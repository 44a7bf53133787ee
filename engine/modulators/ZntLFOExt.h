#pragma once

#include "kernel/SampleDataProvider.h"
#include "engine/modulators/LfoCommon.h"
#include "engine/modulators/LfoGenerators.h"
#include "engine/modulators/PublishedSettings.h"
#include "engine/modules/ZntModulator.h"

#include <memory>
#include <string>
#include <vector>

namespace Znt
{
/** "lLFX", the extended LFO: the LFO's shapes, rate and output window (see ZntLFO) plus two
    random shapes ("RND1" stepped, "RND2" linear), a bipolar "Shape Control" that bends the
    phase exponentially, a fade-in of the modulation amount after each restart, one-shot cycles
    (only together with "NoteOn Retrig"), restarts on legato key changes and, in global mode,
    on incoming note-ons.

    Parameters from 7: the LFO's seven, then "Shape Control" (14, bipolar), "OneShot",
    "FadeIn", "TrueLegato Retrig", "NoteOn Retrig". Settings under "pluginSettings":
    "minFreq", "maxFreq", "startPhases" (7), "shapes", "randomCycles", "maxFadeinTime" (s),
    "restartFadeinOnRetrigger", "retriggerWhenDisablingOneShot" (0..3). */
class ZntLFOExt : public ZntModulator, public Tolvane::ISampleDataProviderInterface
{
public:
    static constexpr int kShape = 7;
    static constexpr int kMin = 8;
    static constexpr int kMax = 9;
    static constexpr int kSpeed = 10;
    static constexpr int kSpeedX = 11;
    static constexpr int kRandomPhase = 12;
    static constexpr int kRetrigger = 13;
    static constexpr int kShapeControl = 14;
    static constexpr int kOneShot = 15;
    static constexpr int kFadeIn = 16;
    static constexpr int kTrueLegato = 17;
    static constexpr int kNoteOnRetrig = 18;
    static constexpr int kNumParameters = 19;
    static constexpr int kNumShapes = 7;

    struct Values : LfoCommon::RateRange
    {
        Values();
        void load(const picojson::value& object);
        void save(picojson::object& object) const;
        static Values afterReset() { return Values(); }

        float startPhases[kNumShapes] = {-1.0f, -1.0f, 0.0f, -0.5f, -1.0f, -1.0f, -1.0f};
        std::string shapesText;
        std::vector<std::int64_t> shapes;
        LfoCommon::ShapeList shapeList;
        /** Cycles the display shows for the random shapes, 1..1024. */
        std::int64_t randomCycles = 16;
        /** Fade-in seconds at "FadeIn" 1, 0..3600. */
        float maxFadeinTime = 10.0f;
        /** "FadeIn" v (0..1) in seconds: v² × maxFadeinTime; the voice's fade and the text. */
        [[nodiscard]] float fadeInSeconds(float v) const noexcept { return v * v * maxFadeinTime; }
        bool restartFadeinOnRetrigger = true;
        /** 0..3, see Voice::setParameter. */
        std::int64_t retriggerWhenDisablingOneShot = 0;
    };
    using ZntLfoSettingsX = PublishedSettings<Values>;

    class Voice : public ModulatorVoice
    {
    public:
        explicit Voice(ZntLFOExt* owner) : ModulatorVoice(owner), lfo(owner) {}

        void setParameter(int index, float value, float previousValue) noexcept override;
        void startVoice() noexcept override;
        /** A host's suspend: the cycle and its fade-in restart as at the voice's start. */
        void suspend() noexcept override
        {
            ModulatorVoice::suspend();
            restart(true);
        }
        using ModulatorVoice::setKeyAndVelocity;
        /** "TrueLegato Retrig": 2 restarts on every legato change, 1 on new keys only. */
        void setKeyAndVelocity(std::uint8_t key, std::int8_t velocity, bool restored) noexcept override;
        void setTempo(float beatsPerMinute) noexcept override { updateRate(); }
        void setTempoSync(bool on) noexcept override { updateRate(); }
        void settingsChanged() override;
        /** The modulator's level times the fade level. */
        float getLevel() override { return ModulatorVoice::getLevel() * fadeLevel; }
        /** Countdown, fade, one generator step. */
        void notifyHook() noexcept override;
        float getValue(int output) noexcept override;

        void restart(bool resetFadeIn) noexcept;
        void updateRate() noexcept;

        [[nodiscard]] const Tolvane::Dsp::ExtendedLfo<float>& getGenerator() const noexcept { return generator; }
        [[nodiscard]] float getFadeLevel() const noexcept { return fadeLevel; }
        [[nodiscard]] bool isOneShot() const noexcept { return oneShot; }
        [[nodiscard]] float getRemaining() const noexcept { return remaining; }

    private:
        [[nodiscard]] float value(int index) noexcept { return getNumValues() > index ? getModulatedValue(index) : 0.0f; }
        [[nodiscard]] bool restartsFadeIn() noexcept { return lfo->lfoSettings->read()->restartFadeinOnRetrigger; }

        ZntLFOExt* lfo;
        Tolvane::Dsp::ExtendedLfo<float> generator;
        float fadeLevel = 0.0f;
        float fadeIncrement = 1.0f;
        float output = 0.0f;
        float remaining = 2.0f;
        bool oneShot = false;
    };

    ZntLFOExt(IModuleHost* host, const std::string& uid);
    ~ZntLFOExt() override;

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override;
    [[nodiscard]] static const ZntPluginInfo& info();
    [[nodiscard]] int getNumParameters() override { return kNumParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    [[nodiscard]] int getParameterType(int index) override;
    [[nodiscard]] bool isParameterBipolar(int index) override;
    void setParameterValue(int index, float value) noexcept override;
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    void render(float**, float**, int, int) noexcept override {}
    void renderAdding(float**, float**, int, int) noexcept override {}
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    using ZntModulator::noteOn;
    /** Global mode with "NoteOn Retrig" on: every active voice restarts; never starts a voice. */
    void noteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept override;
    void noteOff(std::uint8_t, std::uint8_t, std::uint8_t) noexcept override {}
    void controlChange(std::uint8_t, std::uint8_t, std::uint8_t) noexcept override {}

    [[nodiscard]] std::int32_t getNumWaveforms() override { return kNumShapes; }
    /** A provider with its own generator and random state (reseeded at every drawing). */
    [[nodiscard]] std::unique_ptr<Tolvane::SampleProvider> getWaveformProvider(int waveformIndex, int numPoints, int span) override;
    [[nodiscard]] std::string getWaveformName(int index) override;

    /** The LFO's five names, "RND1", "RND2"; "" for other indices. */
    [[nodiscard]] static std::string getShapeName(int shape);

    [[nodiscard]] ZntLfoSettingsX& getLfoSettings() noexcept { return *lfoSettings; }

private:
    std::unique_ptr<ZntLfoSettingsX> lfoSettings;
};
} // namespace Znt
