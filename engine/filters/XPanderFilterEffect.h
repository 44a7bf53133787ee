#pragma once

#include "engine/filters/FilterSettings.h"
#include "engine/filters/KeptLaneSets.h"
#include "engine/filters/XPanderFilterLanes.h"
#include "engine/filters/dsp/XPanderFilter.h"
#include "engine/modules/ZntFilter.h"
#include "engine/modules/ZntPluginInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Znt
{
namespace Filter
{
/** The XPander lanes as KeptLaneSets keeps them. */
using XPanderKeptFamily = StoredKeptFamily<XPanderLanes::Voice, XPanderLanes::KeptLanes, XPanderLanes::KeptKernels, XPanderLanes::maxVoices>;
/** XPander voices kept in lanes from call to call (XPanderFilterEffect::Voice::lanesOf). */
using KeptXPanderLanes = KeptLaneSets<XPanderKeptFamily>;
} // namespace Filter

/** The settings of "@XPANDF" as plain values (see ZntXPanderFilterSettings). */
struct XPanderFilterSettingsValues
{
    std::int64_t cutoffApproximationMode = 0; ///< "cutoffApproximationMode": prewarp m; 0, 1 rational, other tan
    float cutoffSmoothingTimeMs = 50.0f;      ///< "cutoffSmoothingTimeMs": cutoff glide, ms (>= 0)
    float rezSmoothingTimeMs = 20.0f;         ///< "rezSmoothingTimeMs": resonance glide, ms (>= 0)
    float morphSmoothingTimeMs = 20.0f;       ///< "morphSmoothingTimeMs": morph glide, ms (>= 0)
    float dryWetSmoothingTimeMs = 20.0f;      ///< "dryWetSmoothingTimeMs": dry/wet glide, ms (>= 0)
    std::int64_t oversample = 1;              ///< "oversample": 0 or 1 → 2x, 2 → 4x (limited to 0..2)
    std::int64_t distortionModel = 0;         ///< "distortionModel": saturator n; 0, 1, other → 2
};

/** One compiled member of the filter family: sub-steps P (2, 4), prewarp m (0..2), saturator n (0..2). */
struct XPanderVariant
{
    int oversampling = 2;
    int cutoffApproximation = 0;
    int distortionModel = 0;
    bool operator==(const XPanderVariant&) const = default;
};

/** "@XPANDF", shown as "XPander Filter": the multimode filter. Every voice runs one stereo
    XPanderFilter core (four one-pole stages, one feedback path, twelve responses and a morph
    between two of them) compiled in one of eighteen variants that the settings choose when the
    voice manager is built ("oversample", "cutoffApproximationMode", "distortionModel"); the
    voices glide cutoff, resonance, morph and dry/wet over the settings' times.

    Parameters 5-9: "Cutoff" (f = min(18000, noteToFrequency(v × 134)) Hz), "Rez" (k = 1 + 4.1 v),
    "Mode" and an unnamed second mode (int(v × 11 + 0.5), v limited to 0..1), and an unnamed morph
    (0 the first mode, 1 the second). None is bipolar.

    Threads: parameters and texts from any thread; settings are published as a whole (main
    thread) and copied by voices at construction and settingsChanged. */
class XPanderFilterEffect : public ZntFilter
{
public:
    template <typename F>
    class Voice;

    /** The module's settings object: the value set is replaced as a whole (PublishedPtr), so the
        voices and the texts always read one complete set. Reading a state resets every field,
        takes each key present with the right JSON kind (another kind reads as absent), lets the
        legacy boolean "cutoffApproximation" (true → 0, false → 2) win over
        "cutoffApproximationMode", limits "oversample" to 0..2 (a negative one would leave the
        module without voices) and the times to >= 0 (a negative time makes a glide diverge). */
    class ZntXPanderFilterSettings : public ZntPlugin::Settings
    {
    public:
        using Settings::getState;
        using Settings::setState;

        /** A copy of the values in force. Any thread; wait-free. */
        [[nodiscard]] XPanderFilterSettingsValues get() const noexcept { return values.get(); }
        /** Publishes values, bounded as a state read bounds them. Main thread. */
        void set(const XPanderFilterSettingsValues& v);

        [[nodiscard]] std::int64_t getCutoffApproximationMode() const noexcept { return get().cutoffApproximationMode; }
        [[nodiscard]] float getCutoffSmoothingTimeMs() const noexcept { return get().cutoffSmoothingTimeMs; }
        [[nodiscard]] float getRezSmoothingTimeMs() const noexcept { return get().rezSmoothingTimeMs; }
        [[nodiscard]] float getMorphSmoothingTimeMs() const noexcept { return get().morphSmoothingTimeMs; }
        [[nodiscard]] float getDryWetSmoothingTimeMs() const noexcept { return get().dryWetSmoothingTimeMs; }

        /** Writes all seven keys (integers for the three choices, numbers for the times). */
        void getState(picojson::value& out) override;
        /** Defaults, then the keys present (see class comment). True. */
        bool setState(const picojson::value& state) override;
        void resetToDefaults() override { set(XPanderFilterSettingsValues{}); }

        // The settings operations under their other names.
        void save(picojson::value& out) { getState(out); }
        void load(const picojson::value& state) { setState(state); }
        void reset() { resetToDefaults(); }

    private:
        Filter::PublishedValues<XPanderFilterSettingsValues> values;
    };

    static constexpr int kRez = 6;
    static constexpr int kModeA = 7;
    static constexpr int kModeB = 8;
    static constexpr int kMorph = 9;
    static constexpr int kNumParameters = 10;
    /** Highest cutoff frequency in Hz. */
    static constexpr float kMaxCutoffHz = 18000.0f;
    /** Notes spanned by the cutoff value (0 → note 0, 1 → note 134). */
    static constexpr float kCutoffNotes = 134.0f;

    /** "@XPANDF", "XPander Filter", "Filters\Multi", flags 0x1e, panel version 0, weight 0.1. */
    static const ZntPluginInfo info;
    /** The mode names by mode number. */
    static const char* const modeNames[12];

    XPanderFilterEffect(IModuleHost* host, const std::string& uid);
    ~XPanderFilterEffect() override;

    /** Enters "@XPANDF" in the effects factory (once). */
    static void registerType();

    /** The variant that values select: P from "oversample" (2 → 4, else 2), m from
        "cutoffApproximationMode" as a 32-bit value (0, 1, other → 2), n from "distortionModel"
        (0, 1, other → 2). */
    [[nodiscard]] static XPanderVariant chooseVariant(const XPanderFilterSettingsValues& values) noexcept;
    /** Cutoff frequency in Hz of a normalised value on the process-wide scale, at most 18000. */
    [[nodiscard]] static float cutoffHz(float v) noexcept;
    /** The voices' normalised cutoff: cutoffHz(v) × samplePeriod, at most 0.49 (NaN gives 0.49). */
    [[nodiscard]] static float normalisedCutoff(float v, float samplePeriod) noexcept
    {
        const float c = cutoffHz(v) * samplePeriod;
        return c <= 0.49f ? c : 0.49f;
    }

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    [[nodiscard]] int getNumParameters() override { return kNumParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    /** "Cutoff": (noteToFrequency(0), 18000) Hz; the others (0, 100). */
    [[nodiscard]] std::pair<float, float> getParameterRange(int index) override;
    [[nodiscard]] bool isParameterBipolar(int index) override { return false; }
    /** "Cutoff": frequencyToNote(min(hz, 18000)) / 134; the others the kernel's rule. */
    [[nodiscard]] float normalizeParameterValue(int index, float plain) override;
    /** "Cutoff": a number in Hz, or in kHz with that unit, as the frequency of the response's
        peak at the module's "Rez", modes and morph, through normalizeParameterValue. */
    [[nodiscard]] float textToParameterValue(int index, const std::string& text) override;
    /** "Cutoff": the frequency where the response peaks at the module's "Rez", modes and morph
        (peakRatio() of cutoffHz), "{} Hz" below 1000 Hz, else "{:.2f} kHz"; the modes their
        names. */
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    /** The response's peak against cutoffHz at the module's own "Rez": the two modes' ratios
        (CutoffPeaks.h) mixed by the morph, as their weights are. */
    [[nodiscard]] float peakRatio();
    /** The voices of one of the eighteen variants (XPanderFilterVariants.cpp), from the settings now. */
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    /** The small-signal response of the core the settings choose (computeXPanderResponse) at
        the cached cutoff, resonance, modes and morph, through the voices' DC blocker: what the
        voices play. Editor thread. */
    void computeImpulseResponse(std::vector<float>& samples) override;
    /** 5 to 9. */
    [[nodiscard]] bool affectsResponse(int index) override { return index >= kCutoff && index <= kMorph; }

    [[nodiscard]] ZntXPanderFilterSettings& getXPanderSettings() noexcept { return *xpanderSettings; }
    /** The variant of the last voice manager built; the default one before any. */
    [[nodiscard]] XPanderVariant getBuiltVariant() const noexcept { return builtVariant; }
    /** The voices kept in lanes from call to call. Audio thread. */
    [[nodiscard]] Filter::KeptXPanderLanes& getKeptLanes() noexcept { return keptLanes; }

private:
    Filter::KeptXPanderLanes keptLanes;
    std::unique_ptr<ZntXPanderFilterSettings> xpanderSettings;
    XPanderVariant builtVariant;
};

/** The voice manager of one variant (the table in XPanderFilterVariants.cpp); null for a
    combination outside the eighteen. Main thread. */
std::unique_ptr<Tolvane::IVoiceManager> makeXPanderVoiceManager(XPanderFilterEffect* module, XPanderVariant variant, int voices);

/** The small-signal response of the variant's own core from a cleared state (its sub-steps,
    decimator and saturator, on an impulse of 1/1000 scaled back up): what a quiet signal gets
    from a voice at fixed resonance (0..1), normalised cutoff and weights. Fills all of out. */
void computeXPanderResponse(XPanderVariant variant, float resonance, float cutoff, const Tolvane::Dsp::XPanderWeights& weights,
                            std::vector<float>& out);
} // namespace Znt
