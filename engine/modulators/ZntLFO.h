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
/** "lLFO", the basic LFO: each voice steps a Tolvane::Dsp::SimpleLfo once per control block
    through one of five shapes and offers it between "Min" and "Max" as its one output. The
    rate is free (0.1 to 20 Hz by default on a fourth-power curve) or tempo-synced, times the
    "Speed x" multiplier (/16 to x16).

    Parameters from 7: "Shape", "Min", "Max", "Speed", "Speed x", "Random Phase", "Retrigger".
    Settings under "pluginSettings": "minFreq", "maxFreq", "startPhases" (5), "legacyMode",
    "oneShot", "shapes" (a text holding the JSON array of the shapes "Shape" selects from).

    Threads: parameters and settings on the main thread; the voices on the audio thread read the
    settings through their published copy; the display on the interface thread reads the
    module's cached parameter values. */
class ZntLFO : public ZntModulator, public Tolvane::ISampleDataProviderInterface
{
public:
    static constexpr int kShape = 7;
    static constexpr int kMin = 8;
    static constexpr int kMax = 9;
    static constexpr int kSpeed = 10;
    static constexpr int kSpeedX = 11;
    static constexpr int kRandomPhase = 12;
    static constexpr int kRetrigger = 13;
    static constexpr int kNumParameters = 14;
    static constexpr int kNumShapes = 5;

    /** The settings' values (see the class comment); ranges: start phases -1..1, shapes 0..4. */
    struct Values : LfoCommon::RateRange
    {
        Values();
        void load(const picojson::value& object);
        void save(picojson::object& object) const;
        /** A state without settings: the defaults with legacyMode set. */
        static Values afterReset();

        float startPhases[kNumShapes] = {-1.0f, -1.0f, 0.0f, -0.5f, -1.0f};
        bool legacyMode = false;
        bool oneShot = false;
        /** The normalised text of the allowed shapes, e.g. "[0,1,2,3,4]". */
        std::string shapesText;
        std::vector<std::int64_t> shapes;
        LfoCommon::ShapeList shapeList;
    };
    using ZntLfoSettings = PublishedSettings<Values>;

    class Voice : public ModulatorVoice
    {
    public:
        /** Keeps its change serial: the output moves only with the generator's value (a step,
            a restart) and the voice's own "Min" and "Max". */
        explicit Voice(ZntLFO* owner) : ModulatorVoice(owner), lfo(owner) { keepChangeSerial(); }

        void setParameter(int index, float value, float previousValue) noexcept override;
        void startVoice() noexcept override;
        /** A host's suspend: the cycle restarts as at the voice's start, so a free-running (global)
            LFO begins the pass after a reset where it began the first. */
        void suspend() noexcept override
        {
            ModulatorVoice::suspend();
            restart();
        }
        void setTempo(float beatsPerMinute) noexcept override { updateRate(); }
        void setTempoSync(bool on) noexcept override { updateRate(); }
        /** The new settings' shape list and rate range (main thread, render suspended). */
        void settingsChanged() override;
        /** One generator step. */
        void notifyHook() noexcept override;
        /** min + (max - min) x value for every output. */
        float getValue(int output) noexcept override;

        /** New phase (random or the shape's start phase), value at once, countdown reset. */
        void restart() noexcept;
        void updateRate() noexcept;

        [[nodiscard]] const Tolvane::Dsp::SimpleLfo<float>& getGenerator() const noexcept { return generator; }

    private:
        [[nodiscard]] float value(int index) noexcept { return getNumValues() > index ? getModulatedValue(index) : 0.0f; }

        ZntLFO* lfo;
        Tolvane::Dsp::SimpleLfo<float> generator;
    };

    ZntLFO(IModuleHost* host, const std::string& uid);
    ~ZntLFO() override;

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override;
    [[nodiscard]] static const ZntPluginInfo& info();
    [[nodiscard]] int getNumParameters() override { return kNumParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    [[nodiscard]] int getParameterType(int index) override;
    /** The base store, and a new curve version for "Shape", "Min" and "Max". Any thread. */
    void setParameterValue(int index, float value) noexcept override;
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    /** The module's own division table first, then the state; a state whose settings have
        legacyMode sets "Speed x" to /2. */
    bool applyPresetState(const picojson::value& value, bool fromFullState) override;
    void render(float**, float**, int, int) noexcept override {}
    void renderAdding(float**, float**, int, int) noexcept override {}
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    // Curve display ------------------------------------------------------------------------------
    [[nodiscard]] std::int32_t getNumWaveforms() override { return kNumShapes; }
    /** Draws the current shape over span cycles in numPoints points, from phase -1. */
    [[nodiscard]] std::unique_ptr<Tolvane::SampleProvider> getWaveformProvider(int waveformIndex, int numPoints, int span) override;
    [[nodiscard]] std::string getWaveformName(int index) override;

    /** "Ramp Down", "Ramp Up", "Triangle", "Sine", "Square"; "" for other indices. */
    [[nodiscard]] static std::string getShapeName(int shape);

    [[nodiscard]] ZntLfoSettings& getLfoSettings() noexcept { return *lfoSettings; }

private:
    std::unique_ptr<ZntLfoSettings> lfoSettings;
};
} // namespace Znt
