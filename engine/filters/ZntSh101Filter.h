#pragma once

#include "engine/filters/FilterSettings.h"
#include "engine/filters/Sh101FilterLanes.h"
#include "engine/modules/ZntFilter.h"
#include "engine/modules/ZntPluginInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Znt::Filter
{
/** Sets of SH101 voices whose states stay in the AVX lanes between the one-frame calls of their
    side-by-side render (ZntSh101Filter::Voice::lanesOf): the layer's one-frame spans then pay
    the frame's arithmetic only, not a gather and a scatter each. A voice belongs to one set at
    most; its state goes back to it (leave) before anything else reads or writes it. Audio
    thread, or the main thread while renders are suspended. */
struct KeptSh101Lanes
{
    static constexpr int groupCount = 4;
    /** Writes a record's state, means and generator back into its voice, which leaves its set. */
    using TakeBack = void (*)(void* voice, const Sh101Lanes::Voice& record) noexcept;
    struct Group
    {
        Sh101Lanes::KeptLanes kept;
        /** The voices' records as kept. */
        Sh101Lanes::Voice records[Sh101Lanes::maxVoices];
        void* voices[Sh101Lanes::maxVoices] = {};
        /** Each voice's held epoch when kept: a voice that chose again is kept again. */
        std::uint64_t epochs[Sh101Lanes::maxVoices] = {};
        Sh101Lanes::KeptKernels kernels;
        TakeBack takeBack = nullptr;
        /** The side-by-side render the set was kept for. */
        const void* loop = nullptr;
        /** Frames rendered since kept: the generators move on by as many. */
        std::uint64_t frames = 0;
        int n = 0;
    };

    /** Set g's states back into its voices; the set is empty after. */
    void leave(int g) noexcept;

    Group groups[groupCount];
    /** The set the next new one replaces. */
    int next = 0;
};

/** "@SH101F", shown as "SH101 Filter": every voice runs the SH101 core (Sh101Filter) on both
    channels in one two-lane vector, with input gain 5.3 and output gain 1/5.3, a small noise
    that grows with the resonance, gliding cutoff, resonance and 12/24 dB crossfade, and the
    "Dry/Wet" mix.

    Parameters 5-7: "Cutoff" (note v × 127 + "cutoffOffset"), "Rez" (core resonance 0.828 × v,
    noise 0.001 × v), "12dB" (crossfade: 0 the two-pole output, 1 the four-pole one). The
    settings choose the oversampling and the sine method (six voice types, ZntSh101FilterVoice.h).

    Threads: as ZntOtaFilter. */
class ZntSh101Filter : public ZntFilter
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

    static constexpr int kRez = 6;
    static constexpr int kTwelveDb = 7;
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
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    [[nodiscard]] std::pair<float, float> getParameterRange(int index) override;
    [[nodiscard]] float normalizeParameterValue(int index, float plain) override;
    /** "Cutoff": a number in Hz, or in kHz with that unit. */
    [[nodiscard]] float textToParameterValue(int index, const std::string& text) override;
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    /** A fresh Sh101Filter<float, 2, false> at the cached "Cutoff" and unscaled "Rez", driven by
        2.65 (0.5 after the input gain) and scaled by 1 / 2.65, crossfade "12dB"; no noise, no
        mix. Editor thread. */
    void computeImpulseResponse(std::vector<float>& samples) override;
    /** 5 to 7. */
    [[nodiscard]] bool affectsResponse(int index) override { return index >= kCutoff && index <= kTwelveDb; }

    [[nodiscard]] ZntSh101FilterSettings& getSh101Settings() noexcept { return *sh101Settings; }
    /** The voices kept in lanes between one-frame calls. Audio thread. */
    [[nodiscard]] KeptSh101Lanes& getKeptLanes() noexcept { return keptLanes; }

private:
    KeptSh101Lanes keptLanes;
    std::unique_ptr<ZntSh101FilterSettings> sh101Settings;
};
} // namespace Znt::Filter
