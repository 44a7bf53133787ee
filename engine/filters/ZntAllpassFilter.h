#pragma once

#include "engine/filters/AllpassFilterLanes.h"
#include "engine/filters/FilterSettings.h"
#include "engine/filters/HeldFilterLoop.h"
#include "engine/filters/KeptLaneSets.h"
#include "engine/filters/dsp/DelayLine.h"
#include "engine/filters/dsp/ParameterSmoother.h"
#include "engine/filters/dsp/VexLoops.h"
#include "engine/modules/ZntEffect.h"

#include <memory>
#include <string>

namespace Znt
{
namespace Filter
{
/** The allpass lanes as KeptLaneSets keeps them. */
using AllpassKeptFamily = StoredKeptFamily<AllpassLanes::KeptVoice, AllpassLanes::KeptLanes, AllpassLanes::KeptKernels, AllpassLanes::maxVoices>;
/** Allpass voices kept in lanes between calls of short spans (ZntAllpassFilter::Voice::lanesOf). */
using KeptAllpassLanes = KeptLaneSets<AllpassKeptFamily>;
/** What an allpass voice's kept lanes carry back into it or take from it alone: the lines' write
    positions (the lanes write the lines' cells themselves), the delayed samples of the last period
    and the feedback. */
struct AllpassKeptState
{
    Tolvane::Dsp::DelayLine lineLeft;
    Tolvane::Dsp::DelayLine lineRight;
    float delayedLeft = 0.0f;
    float delayedRight = 0.0f;
    float feedback = 0.0f;
};
} // namespace Filter

/** "@Allpass", shown as "Allpass": per channel one feedback allpass around a delay line whose
    delay is one period of "Cutoff" (gliding), with "Feedback" −1..1 and the right channel's delay
    longer by up to "maxStereoSpread" samples (at 44.1 kHz). A linked module's voice (the custom
    feedback plug-in) runs inside the feedback path one sample at a time. It draws no response, so
    it is an effect, not a filter kind. */
class ZntAllpassFilter : public ZntEffect
{
public:
    class Voice;

    struct Values
    {
        float maxStereoSpread = 23.0f;    ///< spread at "Stereo Spread" 1, samples at 44.1 kHz (0..4096)
        float delayTimeDezipper = 100.0f; ///< glide time of the delay, ms (0..10000; 0: no glide)

        /** "maxStereoSpread", "delayTimeDezipper"; wrong kinds read as absent, values bounded. */
        [[nodiscard]] static Values readFrom(const picojson::value& state);
        void writeTo(picojson::object& o) const;
    };
    using ZntAllpassSettings = Filter::PublishedValueSettings<Values>;

    static constexpr int kCutoff = 5;
    static constexpr int kFeedback = 6;
    static constexpr int kStereoSpread = 7;
    static constexpr int kNumParameters = 8;
    static const ZntPluginInfo info;

    ZntAllpassFilter(IModuleHost* host, const std::string& uid);
    ~ZntAllpassFilter() override;
    static void registerType();

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    [[nodiscard]] int getNumParameters() override { return kNumParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    [[nodiscard]] std::pair<float, float> getParameterRange(int index) override;
    [[nodiscard]] bool isParameterBipolar(int index) override { return index == kFeedback; }
    [[nodiscard]] float normalizeParameterValue(int index, float plain) override;
    [[nodiscard]] float textToParameterValue(int index, const std::string& text) override;
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    /** Length of each delay line at the module's rate and settings (lineLengthFor). */
    [[nodiscard]] std::int32_t lineLength() const noexcept;
    /** (⌊fs / F(0)⌋ + ⌊fs × maxStereoSpread / 44100⌋ + 64) rounded down to a multiple of 16. */
    [[nodiscard]] static std::int32_t lineLengthFor(float fs, float maxStereoSpread) noexcept;
    /** The spread limit in samples: fs × maxStereoSpread / 44100. */
    [[nodiscard]] float spreadLimit() const noexcept;
    [[nodiscard]] ZntAllpassSettings& getAllpassSettings() noexcept { return *ownSettings; }
    /** The voices kept in lanes between calls of short spans. Audio thread. */
    [[nodiscard]] Filter::KeptAllpassLanes& getKeptLanes() noexcept { return keptLanes; }

private:
    Filter::KeptAllpassLanes keptLanes;
    std::unique_ptr<ZntAllpassSettings> ownSettings;
};

/** One note: two delay lines (sized on the main thread when the voice is built and when the
    settings change), the delayed samples of the last period and the gliding delay. In the render
    epoch of its last full render (ILayerHost::getRenderEpoch) the voice renders held: it takes the
    way and the mix that render chose, and while the delay holds its taps, without reading its
    values again, until a glide that ran in it settles. Not with a linked voice. Voices whose
    delay holds its taps render side by side (lanesOf), each channel a lane; across the layer's
    short spans their write positions and last reads stay in the lanes (KeptAllpassLanes). */
class ZntAllpassFilter::Voice : public ZntPlugin::ZntVoice, public Filter::KeptLaneMember<ZntAllpassFilter::Voice, Filter::AllpassKeptState>
{
public:
    /** The layer's short spans keep these voices in lanes (KeptAllpassLanes). */
    static constexpr bool keepsFrames = true;

    explicit Voice(ZntAllpassFilter* owner);
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    [[nodiscard]] int getNumOutputChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int offset, int count) noexcept override;
    HeldEffect getHeldEffect(std::uint64_t epoch) noexcept override
    {
        if (!::Znt::Filter::holdsIn(held, epoch))
            return {};
        return heldEffect();
    }
    /** The choice of the full render, made now; side by side (lanesOf) while the delay holds its
        taps. Nothing with a linked voice. */
    HeldEffect prepareSpan() noexcept override;
    void setParameter(int index, float value, float previousValue) noexcept override;
    void noteOff(std::uint8_t, std::uint8_t, std::uint8_t) noexcept override {}
    /** Sizes the lines (allocates: main thread, render suspended), then clears. */
    void settingsChanged() override;
    void clearState() noexcept override;
    /** New rate: the lines are sized for it, then every parameter is applied again (main thread,
        render suspended). When sizing fails the old lines stay; reads hold their delays within
        them. */
    void sampleRateChanged(float sampleRate) noexcept override;

    /** The left line, its write position back from the lanes first. */
    [[nodiscard]] const Tolvane::Dsp::DelayLine& getLeftLine() noexcept { return laneState().lineLeft; }
    [[nodiscard]] const Tolvane::Dsp::ParameterSmoother& getDelaySmoother() const noexcept { return delaySmoother; }
    [[nodiscard]] float getSpreadSamples() const noexcept { return spreadSamples; }
    /** Whether a call in the layer's render epoch now in force renders held. For tests. */
    [[nodiscard]] bool rendersHeld() const noexcept { return ::Znt::Filter::holdsIn(held, renderEpochOf(*allpass)); }
    /** The sets that keep this module's voices in lanes. */
    [[nodiscard]] Filter::KeptAllpassLanes& keptSets() const noexcept { return allpass->getKeptLanes(); }

private:
    using Lanes = void (*)(void* const*, float** const*, int, int) noexcept;

    /** The held render, side by side (lanesOf) while the delay holds its taps; it keeps single
        frames in the lanes where the AVX loops run. */
    [[nodiscard]] HeldEffect heldEffect() noexcept
    {
        const bool keeps = held.lanes != nullptr && Tolvane::Dsp::vexLoopsEnabled();
        return {&renderHeldEffect, this, held.lanes, keeps ? &Filter::KeptAllpassLanes::frameInLanes<Voice> : nullptr};
    }
    void sizeLines();
    /** The full render: the way, its values, and what a held render takes of them. */
    [[gnu::noinline]] bool renderFull(float** inputs, float** outputs, int offset, int count, std::uint64_t epoch) noexcept;
    /** The full render's choice of the way and its values; true when it runs the linked voice. */
    bool chooseWay(std::uint64_t epoch) noexcept;
    /** The held render of n voices side by side (HeldEffect::lanes); a voice whose hold ended or
        glides renders its own. Short spans (keptSpanFrames) of several voices that all hold it
        run in the lanes that keep them from call to call (SideBySide). */
    static void lanesOf(void* const* contexts, float** const* pairs, int n, int count) noexcept;
    /** The voice's channels as the lane kernels take them, over pair. */
    [[nodiscard, gnu::always_inline]] Filter::AllpassLanes::KeptVoice laneRecord(float** pair) noexcept;
    /** The write positions and last reads a lane kernel left in l. */
    [[gnu::always_inline]] void takeLaneRecord(const Filter::AllpassLanes::KeptVoice& l) noexcept;
    /** A span with the delay gliding and no linked voice; a glide that settles ends the hold. */
    void renderGliding(float** inputs, float** outputs, int offset, int count, float mix) noexcept;
    /** One frame with the delay settled and no linked voice, through the held taps: the
        operations renderSettled runs on each frame, the host's one-frame call. */
    void renderFrame(float** inputs, float** outputs, int offset) noexcept;
    /** renderFrame of a frame whose line input lies beyond the knee (the rare case). */
    [[gnu::noinline, gnu::cold]] void renderFrameBeyondKnee(float** inputs, float** outputs, int offset) noexcept;
    /** Writes one frame into both lines and reads the held taps into delayedLeft/Right. */
    void stepHeldTaps(float left, float right) noexcept;
    /** limitFilterOutput of both outputs (the rare case). */
    [[gnu::noinline, gnu::cold]] static void limitPair(float& left, float& right) noexcept;
    /** The samples of a span with the delay settled and no linked voice, the common case, through
        the held taps (set by the full render). A span of AllpassLanes::channelSpanFrames or more renders each
        channel through the channel kernel (a vector of frames at a time where its tap trails the
        write by AllpassLanes::minBack or more). */
    void renderSettled(float** inputs, float** outputs, int offset, int count, float mix) noexcept;
    /** The samples of a span: the delay gliding (read per sample) or settled (fixed taps), with
        or without the linked voice in the feedback path; with mixGlides, each frame takes the
        next mix of the glide (mixGlide), and mix is unused. */
    template <bool gliding, bool runLinked, bool mixGlides = false>
    void renderSpan(float** inputs, float** outputs, int offset, int count, float mix, ZntVoice* linked) noexcept;

    /** A span while the mix glides (mixGlide), the delay gliding or not, with or without the
        linked voice; it holds nothing. */
    void renderMixGliding(float** inputs, float** outputs, int offset, int count, bool gliding, ZntVoice* linked) noexcept;

    ZntAllpassFilter* allpass;
    Values settings;
    float spreadSamples = 0.0f;
    /** The mix heard: it glides to a new "Dry/Wet" over mixGlideFrames, one step a frame (so
        its samples do not depend on the block size). Taken as it stands when the voice starts. */
    struct MixGlide
    {
        float now = 0.0f;
        float step = 0.0f;
        std::int32_t remaining = 0;
        bool primed = false;
    };
    MixGlide mixGlide;
    Tolvane::Dsp::ParameterSmoother delaySmoother;
    /** The held render: the epoch of the last full render (0: none), whether the delay glided
        in it, its mix, the taps of its settled delay and its render side by side (lanesOf while
        settled, else none). */
    struct Held
    {
        std::uint64_t epoch = 0;
        bool gliding = false;
        /** The mix the voice glides to (or has). */
        float mix = 0.0f;
        Tolvane::Dsp::DelayLine::Tap tapLeft;
        Tolvane::Dsp::DelayLine::Tap tapRight;
        Lanes lanes = nullptr;
    };
    Held held;
    template <typename>
    friend struct Filter::KeptLaneSets;
    friend struct Filter::SideBySide;

    /** getHeldEffect's render: the held way, or render itself once the hold ended. */
    static void renderHeldEffect(void* context, float** pair, int count) noexcept;
};
} // namespace Znt
