#pragma once

#include "engine/modules/ZntModulator.h"
#include "kernel/SampleDataProvider.h"
#include "platform/base/PublishedPtr.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Znt
{
/** The base of "nPAft" and "nShap": turns one input per voice (0..1) into the voice's output
    through a window given in MIDI steps by the settings ("min", "max"), a curve bent by
    "Shape" (9) and a scaling between "Min" (7) and "Max" (8). Each voice keeps its last input, so
    a change of Min, Max or Shape updates its output at once. Offers the transfer curve to the
    panel's waveform display. Never registered by itself. */
class ZntMidiModulator : public ZntModulator, public Tolvane::ISampleDataProviderInterface
{
public:
    static constexpr int kMin = 7;
    static constexpr int kMax = 8;
    static constexpr int kShape = 9;
    static constexpr int kNumMidiModulatorParameters = 10;

    /** The input window in normalised form, derived from "min" and "max". */
    struct Window
    {
        float normalizedMin = 0.0f;
        float normalizedMax = 1.0f;
        /** 1 / (max - min); exactly 1 when min equals max. */
        float inverseWindow = 1.0f;
    };

    /** Keys "min" and "max" (MIDI steps, integers) followed by the subclass's keys. The derived
        window is published as a snapshot, so the audio thread never reads a half-written one. */
    class MidiModulatorSettings : public ZntPlugin::Settings
    {
    public:
        MidiModulatorSettings();
        void getState(picojson::value& out) override;
        /** min 0, max 127, then the keys present (a real gives its integer part, other kinds
            read as absent), then the subclass's settings. */
        bool setState(const picojson::value& value) override;
        void resetToDefaults() override;

        [[nodiscard]] std::int64_t getMin() const noexcept { return min; }
        [[nodiscard]] std::int64_t getMax() const noexcept { return max; }
        /** Sets both edges and publishes the window. Main thread. */
        void setRange(std::int64_t newMin, std::int64_t newMax);

        Tolvane::PublishedPtr<const Window> window;
        /** The subclass's own settings (not owned), or null. */
        ZntPlugin::Settings* subclassSettings = nullptr;

    private:
        std::int64_t min = 0;
        std::int64_t max = 127;
    };

    class Voice : public ModulatorVoice
    {
    public:
        explicit Voice(ZntMidiModulator* owner) : ModulatorVoice(owner), midiModulator(owner) {}
        /** The base start, then reset. */
        void startVoice() noexcept override;
        float getValue(int) override { return output; }
        /** The last step of a start; nothing here. */
        virtual void resetInput() noexcept {}

        [[nodiscard]] float getOutput() const noexcept { return output; }
        [[nodiscard]] float getLastInput() const noexcept { return lastInput; }

    protected:
        /** output := the transfer of x; lastInput := x. */
        void takeInput(float x) noexcept
        {
            output = midiModulator->computeOutput(x);
            lastInput = x;
        }
        /** output := the transfer of lastInput (Min, Max or Shape changed). */
        void refreshOutput() noexcept { output = midiModulator->computeOutput(lastInput); }

        ZntMidiModulator* midiModulator;
        float output = 0.0f;
        float lastInput = 0.0f;
    };

    /** The transfer curve as points for the waveform display; refreshes its cached Min, Max and
        Shape when the module's waveformVersion moved. The window is read at every point. */
    class CurveProvider : public Tolvane::SampleProvider
    {
    public:
        CurveProvider(ZntMidiModulator& module, int numPoints, int span);
        [[nodiscard]] std::uint64_t getNumSamples() override { return static_cast<std::uint64_t>(numSamples); }
        [[nodiscard]] float getSample(std::uint64_t index) override;
        /** 0: the curve is drawn in 0..1. */
        [[nodiscard]] std::int32_t getPolarity() override { return 0; }
        /** Refreshes and answers true when the version differs from the one last seen. */
        bool setRevision(std::int32_t newRevision) override;
        /** setRevision under its other name. */
        bool refreshIfChanged(int newVersion) noexcept { return setRevision(newVersion); }
        void refresh() noexcept;

    private:
        ZntMidiModulator& module;
        int numSamples;
        float step;
        float minValue = 0.0f;
        float maxValue = 1.0f;
        float shape = 0.0f;
    };

    ZntMidiModulator(IModuleHost* host, const std::string& uid);
    ~ZntMidiModulator() override;

    [[nodiscard]] int getNumParameters() override { return kNumMidiModulatorParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    /** The base's store; Min, Max and Shape also move waveformVersion. */
    void setParameterValue(int index, float value) noexcept override;

    /** The window then the curve: s in -1..1, 0 straight, 1 bends up fully, -1 down. */
    [[nodiscard]] float applyShapeCurve(float input, float s) noexcept;
    /** Min + (Max - Min) × applyShapeCurve(input, 2 × Shape - 1) with the module's cached
        values of Min, Max and Shape. Any thread. */
    [[nodiscard]] float computeOutput(float input) noexcept;

    /** A new provider of the transfer curve (a CurveProvider); the caller owns it. The index is
        ignored; span is the input range the numPoints points cover. */
    [[nodiscard]] std::unique_ptr<Tolvane::SampleProvider> getWaveformProvider(int waveformIndex, int numPoints, int span) override;
    /** The module's display name, whatever the index. */
    [[nodiscard]] std::string getWaveformName(int waveformIndex) override { return getDisplayName(); }
    [[nodiscard]] std::int32_t getNumWaveforms() override { return 1; }
    /** The curve's data version: starts at 1, grows with every change of Min, Max or Shape. */
    [[nodiscard]] int getWaveformVersion() const noexcept { return getDataVersion(); }

    [[nodiscard]] MidiModulatorSettings& getMidiSettings() noexcept { return midiSettings; }

protected:
    MidiModulatorSettings midiSettings;
};
} // namespace Znt
