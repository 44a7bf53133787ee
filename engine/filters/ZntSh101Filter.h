#pragma once

#include "engine/filters/KeptLaneSets.h"
#include "engine/filters/Sh101FilterLanes.h"
#include "engine/filters/ZntSvfFamilyFilter.h"
#include "engine/modules/ZntPluginInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Znt::Filter
{
/** The SH101 lanes as KeptLaneSets keeps them: the kept frames step each generator's low word
    only, so its full state jumps ahead by the frames kept before it goes back. */
struct Sh101KeptFamily
{
    using Record = Sh101Lanes::Voice;
    using Kept = Sh101Lanes::KeptLanes;
    using Kernels = Sh101Lanes::KeptKernels;
    static constexpr int maxVoices = Sh101Lanes::maxVoices;
    static void settle(Record* records, int n, std::uint64_t frames) noexcept
    {
        const Sh101Lanes::DrawJump jump = Sh101Lanes::drawJumpOf(frames);
        for (int v = 0; v < n; ++v)
            records[v].random = records[v].random * jump.multiplier + jump.increment;
    }
};
/** SH101 voices kept in lanes from call to call (ZntSh101Filter::Voice::lanesOf). */
using KeptSh101Lanes = KeptLaneSets<Sh101KeptFamily>;

/** "@SH101F", shown as "SH101 Filter": every voice runs the SH101 core (Sh101Filter) on both
    channels in one two-lane vector, with input gain 5.3 and output gain 1/5.3, a small noise
    that grows with the resonance, gliding cutoff, resonance and 12/24 dB crossfade, and the
    "Dry/Wet" mix.

    Parameters 5-7 as SvfFamilyFilter: "Cutoff", "Rez" (core resonance 0.828 × v, noise
    0.001 × v), "12dB" (crossfade: 0 the two-pole output, 1 the four-pole one). The settings
    choose the oversampling (three voice types, Sh101Voice in ZntSh101FilterVoice.h) and the
    sine method (the voices' core takes it at their construction). */
class ZntSh101Filter : public SvfFamilyFilter
{
public:
    template <typename F>
    class Voice;

    /** "oversample", "cutoffOffset", "cutoffApproximation", "cutoffSmoothingTimeMs",
        "rezSmoothingTimeMs", "xfadeSmoothingTimeMs" (PublishedFilterSettings). */
    class ZntSh101FilterSettings : public PublishedFilterSettings
    {
    public:
        ZntSh101FilterSettings() : PublishedFilterSettings(false, true) {}
    };

    static constexpr int kNumParameters = 8;

    /** Input gain before the core, and its single-precision inverse after it. */
    static constexpr float kInputGain = 5.3f;
    static constexpr float kOutputGain = 0.18867923f;
    /** Saturator half-width of the fed-back value and its inverse. */
    static constexpr float kSaturatorWidth = 0.55f;
    static constexpr float kSaturatorInverse = 1.8181818f;

    /** "@SH101F", "SH101 Filter", "Filters\LP", flags 0x1e, weight 0.25. */
    static const ZntPluginInfo info;

    ZntSh101Filter(IModuleHost* host, const std::string& uid);
    ~ZntSh101Filter() override;

    /** Enters "@SH101F" in the effects factory (once). */
    static void registerType();

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    [[nodiscard]] int getNumParameters() override { return kNumParameters; }
    /** At the module's own "Rez". */
    [[nodiscard]] float peakRatio(float cutoffValue) override;
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    /** What a quiet voice plays: a fresh core of the voices' own kind (the settings' oversampling
        and sine pair, timed for the host rate) at the cached "Cutoff", "Rez" as the voices map
        it and crossfade "12dB", driven by 0.05 after the input gain and scaled back to a unit
        impulse, through the output gain and the voices' DC blocker; no noise, no mix. Editor
        thread. */
    void computeImpulseResponse(std::vector<float>& samples) override;
    /** 5 to 7. */
    [[nodiscard]] bool affectsResponse(int index) override { return index >= kCutoff && index <= kTwelveDb; }

    [[nodiscard]] ZntSh101FilterSettings& getSh101Settings() noexcept { return static_cast<ZntSh101FilterSettings&>(getFilterSettings()); }
    /** The voices kept in lanes from call to call. Audio thread. */
    [[nodiscard]] KeptSh101Lanes& getKeptLanes() noexcept { return keptLanes; }

private:
    KeptSh101Lanes keptLanes;
};
} // namespace Znt::Filter
