#pragma once

#include "engine/filters/KeptLaneSets.h"
#include "engine/filters/OtaFilterLanes.h"
#include "engine/filters/ZntSvfFamilyFilter.h"
#include "engine/modules/ZntPluginInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Znt::Filter
{
/** The OTA lanes as KeptLaneSets keeps them. */
using OtaKeptFamily = StoredKeptFamily<OtaLanes::Voice, OtaLanes::KeptLanes, OtaLanes::KeptKernels, OtaLanes::maxVoices>;
/** OTA voices kept in lanes from call to call (ZntOtaFilter::Voice::lanesOf). */
using KeptOtaLanes = KeptLaneSets<OtaKeptFamily>;

/** "@OTAF", shown as "Dedozaz Filter": every voice runs a dual state-variable core with
    saturated feedback (DualSvfWithFeedback) in low-pass, high-pass or band-pass mode at a 12 or
    24 dB slope, with gliding cutoff and resonance and the "Dry/Wet" mix.

    Parameters 5-8: "Cutoff", "Rez", "12dB" (on above 0.5) as SvfFamilyFilter, "Mode" ("LP", "HP",
    "BP"). The settings choose one of six compiled voice types (ZntOtaFilterVoice.h). */
class ZntOtaFilter : public SvfFamilyFilter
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
    /** "12dB": "ON" or "OFF"; "Mode": its name; the others as SvfFamilyFilter. */
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    /** At the module's own "Rez", "12dB" and "Mode". */
    [[nodiscard]] float peakRatio(float cutoffValue) override;
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    /** The left-lane response of a fresh core of the voices' own kind (the settings'
        oversampling and sine pair) at the cached "Cutoff", "Rez" (lowered to 0.7 of it at the
        24 dB slope, as the voices do), "12dB" and "Mode", timed for the host rate and through
        the voices' DC blocker: what the voices play. Editor thread. */
    void computeImpulseResponse(std::vector<float>& samples) override;
    /** 5 to 8. */
    [[nodiscard]] bool affectsResponse(int index) override { return index >= kCutoff && index <= kMode; }

    [[nodiscard]] ZntOtaFilterSettings& getOtaSettings() noexcept { return static_cast<ZntOtaFilterSettings&>(getFilterSettings()); }
    /** The voices kept in lanes from call to call. Audio thread. */
    [[nodiscard]] KeptOtaLanes& getKeptLanes() noexcept { return keptLanes; }

private:
    KeptOtaLanes keptLanes;
};
} // namespace Znt::Filter
