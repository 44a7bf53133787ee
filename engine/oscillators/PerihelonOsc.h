#pragma once

#include "engine/modules/FilterResponseProvider.h"
#include "engine/modules/ZntOsc.h"
#include "engine/modules/ZntPluginInfo.h"
#include "engine/oscillators/OscWaveformDisplay.h"
#include "kernel/SampleDataProvider.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Znt::Osc
{
namespace Perihelon
{
struct BatchLanes;
}
class PerihelonFilterDisplay;

/** "@Perihelon", shown as "Perihelon Osc": the virtual-analog oscillator module. Per note two
    feedback-shaped oscillators (square, saw, triangle and sine mixes), cross modulation, ring
    modulation, noise, a saturating state-variable filter and a ladder filter (the voice,
    PerihelonVoice.h).

    Parameters 0-10 are the oscillator base's; 11-53 are its own (see the table in
    PerihelonOsc.cpp): two oscillators' tuning and shape levels, modulation, mixers and filters.
    The module's own settings ("hiq", "oversampleAmount", "frequencySmoothingTimeMs",
    "levelSmoothingTimeMs") sit behind the oscillator settings' extension slot and are saved
    with them under "pluginSettings". Voices take them at their start and note-on.

    Threads: parameters, settings and displays on the main thread; voices on the audio thread. */
class PerihelonOsc : public ZntOsc, public Tolvane::ISampleDataProviderInterface, public IBuiltInFilterDisplay
{
public:
    class Voice;

    /** The module's own settings. Reading resets every field first, then takes each key of the
        right kind; wrong kinds and out-of-range numbers keep the default. */
    class PerihelonSettings : public ZntPlugin::Settings
    {
    public:
        using Settings::getState;
        using Settings::setState;

        bool hiq = false;                       ///< high-quality oscillator shape
        std::int64_t oversampleAmount = 0;      ///< oscillator steps per sample = 2^amount; 0..2
        float frequencySmoothingTimeMs = 0.0f;  ///< pitch glide of the increment smoothers, ms (>= 0)
        float levelSmoothingTimeMs = 20.0f;     ///< shape-level smoothing, ms (>= 0)

        /** Adds the four keys to out (an object; anything else becomes one). */
        void getState(picojson::value& out) override;
        /** Defaults, then the keys present; "oversampleAmount" is limited to 0..2, so every
            value selects a render routine. Always true. */
        bool setState(const picojson::value& state) override;
        void resetToDefaults() override;
    };

    /** The display waveform of one oscillator: numPoints points holding numCycles cycles of the
        oscillator's wave from the module's shape levels (no modulation, no filters). Holds a
        plain pointer to its module and must not outlive it. Main thread. */
    class WaveformProvider : public ComputedWaveform<WaveformProvider, PerihelonOsc>
    {
    public:
        WaveformProvider(PerihelonOsc& module, int oscIndex, int numPoints, int numCycles);

    private:
        friend ComputedWaveform;
        void computePoints();

        int oscIndex;
    };

    /** The type's descriptor: "@Perihelon", "Perihelon Osc", flags 10, weight 0.35. */
    static const ZntPluginInfo info;
    static constexpr int kNumParameters = 54;

    /** Own parameter indices (11-53). */
    enum OwnParameter : int
    {
        kSemitones1 = 11, kCents1, kFine1, kFixed1, kSqrLevel1, kSawLevel1, kTriLevel1, kSinLevel1,
        kSemitones2, kCents2, kFine2, kFixed2, kSqrLevel2, kSawLevel2, kTriLevel2, kSinLevel2,
        kPw1, kPw2, kNegSaw1, kNegSaw2, kOsc2ToOsc1Fm, kOsc2ToOsc1Pwm, kLinearFm,
        kOsc1Out, kOsc2Out, kRingModOut, kCutoff1, kRes1, kCutoff2, kRes2,
        kLowpass1Out, kHipass1Out, kBandpass1Out, kBandpassInvert, kLowpass2Out,
        kPreFilterSine1, kPreFilterSine2, kPreFilterRingMod, kFilter2PreMixIn, kFilter2BandPassIn,
        kFilter2NotchIn, kPreFilterNoise, kNoiseColor
    };

    /** host: the owning instrument (may be null); uid: empty for a generated one. */
    PerihelonOsc(IModuleHost* host, const std::string& uid);
    ~PerihelonOsc() override;

    /** Enters "@Perihelon" in the oscillator factory (once; later calls do nothing). */
    static void registerType();

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    [[nodiscard]] int getNumParameters() override { return kNumParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    /** The base's for 0-10; true for the six tuning parameters 11-13 and 19-21. */
    [[nodiscard]] bool isParameterBipolar(int index) override;
    /** Semitones "-60".."60", hundredths "-100".."100", switches "ON"/"OFF", noise colour
        "White"/"Pink"/"Red"; the default percentage text for the rest. */
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    /** The base's, then a display-version step for the parameters the display shows
        (shape levels 15-18 and 23-26, "PW1", "PW2", "NegSaw1", "NegSaw2"), and one of the
        filter display's for those that shape the filters' response. Any thread. */
    void setParameterValue(int index, float value) noexcept override;
    /** The base's, then a step of the filter display's version: its response is drawn at the
        module's rate, and a display open while the host changes it redraws. */
    void sampleRateChanged(float sampleRate) override;
    /** The response display of the module's own filters (PerihelonFilterDisplay). */
    [[nodiscard]] Tolvane::ISampleDataProviderInterface& getBuiltInFilterDisplay() noexcept override;
    /** getVoicePoolSize() voices (makeVoicePool). */
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    /** A display of oscillator oscIndex (0 or 1), computed at once; null for another index or
        numPoints <= 0. The caller owns it. */
    [[nodiscard]] std::unique_ptr<WaveformProvider> makeWaveformProvider(int oscIndex, int numPoints, int numCycles);
    /** The display of the same waveform (makeWaveformProvider behind the display interface):
        reads outside its points answer 0; a new revision recomputes it. Null as above. */
    [[nodiscard]] std::unique_ptr<Tolvane::SampleProvider> getWaveformProvider(int oscIndex, int numPoints, int numCycles) override;
    [[nodiscard]] std::string getWaveformProviderName(int index) { return getName(); }
    [[nodiscard]] std::string getWaveformName(int index) override { return getWaveformProviderName(index); }
    [[nodiscard]] int getNumWaveformProviders() const noexcept { return 1; }
    [[nodiscard]] std::int32_t getNumWaveforms() override { return getNumWaveformProviders(); }
    /** Starts at 1; moves whenever the displayed waveform may have changed. */
    [[nodiscard]] std::int32_t getDisplayVersion() const noexcept { return getDataVersion(); }

    [[nodiscard]] PerihelonSettings& getPerihelonSettings() noexcept { return *perihelonSettings; }

    /** Whether the voices of a layer render up to four at a time in vector lanes (on by
        default); off, each renders alone, the reference form. Process-wide, any thread; the
        samples are the same either way. */
    static void setVoicesSideBySide(bool on) noexcept;
    [[nodiscard]] static bool getVoicesSideBySide() noexcept;

    /** The module's scratch lanes a voice puts a foreign member of its batch back in (audio
        thread, one render at a time). */
    [[nodiscard]] Perihelon::BatchLanes& getReplayLanes() noexcept { return *replayLanes; }

private:
    std::unique_ptr<PerihelonSettings> perihelonSettings;
    std::unique_ptr<Perihelon::BatchLanes> replayLanes;
    std::unique_ptr<PerihelonFilterDisplay> filterDisplay;
};
} // namespace Znt::Osc
