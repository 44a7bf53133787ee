#pragma once

#include "engine/filters/FilterSettings.h"
#include "engine/filters/KeptLaneSets.h"
#include "engine/filters/OtaFilterLanes.h"
#include "engine/modules/ZntFilter.h"
#include "engine/modules/ZntPluginInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Znt::Filter
{
/** The OTA lanes as KeptLaneSets keeps them. */
struct OtaKeptFamily
{
    using Record = OtaLanes::Voice;
    using Kept = OtaLanes::KeptLanes;
    using Kernels = OtaLanes::KeptKernels;
    static constexpr int maxVoices = OtaLanes::maxVoices;
    static void settle(Record*, int, std::uint64_t) noexcept {}
};
/** OTA voices kept in lanes from call to call (ZntOtaFilter::Voice::lanesOf). */
using KeptOtaLanes = KeptLaneSets<OtaKeptFamily>;

/** "@OTAF", shown as "Dedozaz Filter": every voice runs a dual state-variable core with
    saturated feedback (DualSvfWithFeedback) in low-pass, high-pass or band-pass mode at a 12 or
    24 dB slope, with gliding cutoff and resonance and the "Dry/Wet" mix.

    Parameters 5-8: "Cutoff" (note v × 127 + "cutoffOffset" on the process-wide scale), "Rez",
    "12dB" (on above 0.5), "Mode" ("LP", "HP", "BP"). The settings choose the oversampling
    (1, 2, 4) and the sine method, together one of six compiled voice types (ZntOtaFilterVoice.h),
    at the next voice-manager build; the other settings reach voices at settingsChanged.

    Threads: parameters, settings and the response on the main (editor) thread; voices on the
    audio thread. */
class ZntOtaFilter : public ZntFilter
{
public:
    template <typename F>
    class Voice;

    /** The module's settings: "monoInput", "oversample", "cutoffOffset", "cutoffApproximation",
        "cutoffSmoothingTimeMs", "rezSmoothingTimeMs" (PublishedFilterSettings). */
    class ZntOtaFilterSettings : public PublishedFilterSettings
    {
    public:
        ZntOtaFilterSettings() : PublishedFilterSettings(true, false) {}
    };

    static constexpr int kRez = 6;
    static constexpr int kTwelveDb = 7;
    static constexpr int kMode = 8;
    static constexpr int kNumParameters = 9;

    /** "@OTAF", "Dedozaz Filter", "Filters\Multi", flags 0x1e, weight 0.25. */
    static const ZntPluginInfo info;

    ZntOtaFilter(IModuleHost* host, const std::string& uid);
    ~ZntOtaFilter() override;

    /** Enters "@OTAF" in the effects factory (once). */
    static void registerType();

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    [[nodiscard]] int getNumParameters() override { return kNumParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    /** "Cutoff": the scale's frequencies of its two ends, in Hz; others 0 to 100. */
    [[nodiscard]] std::pair<float, float> getParameterRange(int index) override;
    /** "Cutoff": (frequencyToNote(hz) − offset) / 127, not clamped. */
    [[nodiscard]] float normalizeParameterValue(int index, float plain) override;
    /** "Cutoff": a number in Hz, or in kHz with that unit, as the frequency of the response's
        peak at the module's "Rez", "12dB" and "Mode" (its own display text reads back). */
    [[nodiscard]] float textToParameterValue(int index, const std::string& text) override;
    /** "Cutoff": the frequency where the response peaks at the module's "Rez", "12dB" and "Mode"
        (peakRatio(value) of the scale frequency). */
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    /** The response's peak against the scale frequency of a "Cutoff" value at the module's own "Rez",
        "12dB" and "Mode" (CutoffPeaks.h). */
    [[nodiscard]] float peakRatio(float cutoffValue);
    /** The variant of the settings' oversampling and sine method: one voice in a global mode,
        else getMaxVoices(). Main thread. */
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    /** The left-lane response of a fresh core of the voices' own kind (the settings'
        oversampling and sine pair) at the cached "Cutoff", "Rez" (lowered to 0.7 of it at the
        24 dB slope, as the voices do), "12dB" and "Mode", timed for the host rate and through
        the voices' DC blocker: what the voices play. Editor thread. */
    void computeImpulseResponse(std::vector<float>& samples) override;
    /** 5 to 8. */
    [[nodiscard]] bool affectsResponse(int index) override { return index >= kCutoff && index <= kMode; }

    [[nodiscard]] ZntOtaFilterSettings& getOtaSettings() noexcept { return *otaSettings; }
    /** The voices kept in lanes from call to call. Audio thread. */
    [[nodiscard]] KeptOtaLanes& getKeptLanes() noexcept { return keptLanes; }

private:
    KeptOtaLanes keptLanes;
    std::unique_ptr<ZntOtaFilterSettings> otaSettings;
};
} // namespace Znt::Filter
