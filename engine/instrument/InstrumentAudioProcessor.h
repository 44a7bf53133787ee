#pragma once

#include "engine/instrument/InstrumentHostNotifications.h"
#include "engine/instrument/InstrumentOutputStage.h"
#include "engine/instrument/LayerAudioProcessor.h"
#include "engine/instrument/ZntInstrumentParameters.h"
#include "kernel/BlockSizeBuffers.h"
#include "kernel/Json.h"
#include "kernel/SpanScheduler.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace Tolvane
{
class IMidiEventsSource;
}

namespace Znt
{
class ZntInstrument;
class ZntLayer;

/** The processing choices read at start from the plug-in description and the project. */
struct InstrumentProcessingSettings
{
    bool isSynth = true;
    bool dryWetIsMixLevel = false;
    bool copyInputsToOutputsBeforeProcessing = false;
    bool exclusiveLayerSolo = true;
    bool dontProcessModsOnBypassedLayers = false;
    bool dontProcessModsOnIdleLayers = false;
    bool dontRenderBypassedLayers = true;
    bool dontRenderIdleLayers = true;
    bool savePresetsAsParameters = false;
    std::int64_t silentDelayMsAfterPresetChanges = 0;
    /** Frames per control tick: "modulatorsRate", else "controlRate", else 128. A value below 1
        (or above kMaxControlBlockSize) is refused and 128 is used: spans must fit the buffers. */
    int controlBlockSize = 128;

    static constexpr int kDefaultControlBlockSize = 128;
    static constexpr int kMaxControlBlockSize = 8192;

    /** Reads the keys of the description object (defaults for missing or wrong kinds). */
    void readDescription(const picojson::value& description);
};

/** Filters a message for the instrument's MIDI intake. Primary: a note-on of velocity 0 becomes
    a note-off of velocity 127. Retiring (not primary): note-ons with a velocity are dropped,
    control changes other than a sustain release (controller 64 below 64) are dropped, a note-on
    of velocity 0 becomes a note-off of velocity 127. Returns false when the message is dropped. */
bool filterInstrumentMidi(std::uint8_t* message, bool isPrimary) noexcept;

/** The instrument's audio road: one host block in spans, MIDI intake and delivery, layers with
    the bypass, solo and idle rules, instrument effects, the control tick and the output stage,
    the silence and de-click after a preset change, and the retiring fade.

    It works on the instrument's racks and layers through their reader counts and owns the state
    of the road (mix buffer, smoothers, counters). Layers render through their
    LayerAudioProcessor, found by a resolver the owner installs. Audio thread except start,
    setSampleRate and the setters marked main thread. */
class InstrumentAudioProcessor
{
public:
    /** Finds the audio processor of a layer (audio thread: no allocation, no lock). */
    using LayerResolver = LayerAudioProcessor* (*)(ZntLayer* layer, void* context) noexcept;

    explicit InstrumentAudioProcessor(ZntInstrument& instrument) noexcept;

    void setLayerResolver(LayerResolver resolver, void* context) noexcept
    {
        layerResolver = resolver;
        resolverContext = context;
    }

    /** The project's queued host notifications and where the control tick delivers them (both
        not owned; null: none). */
    void setHostNotifications(HostNotifications* queue, HostNotificationTarget* target) noexcept
    {
        notifications = queue;
        notificationTarget = target;
    }

    // Main thread ---------------------------------------------------------------------------------
    /** Reads the settings, clears de-click and last samples, sizes the mix buffer to the control
        block, sets up the output smoothers. sampleRate in Hz. */
    void start(const InstrumentProcessingSettings& newSettings, float sampleRate);
    /** Primary instruments take every note; a retiring one fades out over 1000 ms (the fade is
        set up by the audio thread at its next block). Any thread. */
    void setPrimary(bool primary) noexcept { this->primary.store(primary, std::memory_order_release); }
    /** A preset was loaded: the next block applies the preset-change silence. */
    void notePresetLoaded() noexcept { presetLoadCount.fetch_add(1, std::memory_order_release); }
    /** A state was loaded: the next rendered block ticks (every layer in full) before its first
        events. Any thread. */
    void requestTick() noexcept { tickRequested.store(true, std::memory_order_release); }
    /** Stores a new host rate; false (nothing to forward to the modules) when it is unchanged. */
    bool takeSampleRate(float rate) noexcept;
    /** Starts every layer, then every effect, modulator, MIDI player and utility. */
    void startModules();
    /** Stops every modulator, layer, effect, MIDI player and utility. */
    void stopModules();
    /** All notes off (held-note count 0), then every layer, effect, modulator, MIDI player and
        utility is suspended. */
    void suspendModules();
    void resumeModules();

    // Audio thread --------------------------------------------------------------------------------
    /** The host's transport started or stopped: modules that want transport events are told,
        layers, effects, modulators, MIDI players and utilities in that order. */
    void transportStarted() noexcept;
    void transportStopped() noexcept;

    /** A whole host block for a driver without an instrument's render entry (tests, benchmarks;
        outputs already cleared by the caller): beginHostBlock, the block cut into spans by the
        one scheduler (its own count of control ticks, the first due before the first frame after
        start), endHostBlock. */
    void processBlock(Tolvane::IMidiEventsSource* events, float** inputs, float** outputs, int frames) noexcept;
    /** Steps before rendering: preset-change silence and the de-click tail, then the tick a state
        load or a start asked for (requestTick), before the block's first events: notes at the
        block's first frame then start after it, as they start after the regular tick that ends
        the control block before them. False when the block carries only the de-click tail (a
        requested tick waits for the next rendered block). */
    bool beginHostBlock(float** outputs, int frames) noexcept;
    /** Remembers the block's last output samples. */
    void endHostBlock(float** outputs, int frames) noexcept;
    /** MIDI intake: filter, the instrument's MIDI players, then dispatchMidi. */
    void processMidiMessage(const std::uint8_t* message) noexcept;
    /** Held-note counters, then the solo layer or every playing layer, then MIDI-taking effects
        and modulators of the instrument. */
    void dispatchMidi(const std::uint8_t* message) noexcept;
    /** One span: MIDI players and their generated events, renderSpan pieces, output stage, then
        the end-of-span hook. The span's framesToTick (0 where nothing counts ticks) is what the
        layers' voices end their ramps and settle their glides on. */
    void renderAdding(float** inputs, float** outputs, Tolvane::Span span) noexcept
    {
        renderAddingAt(inputs, outputs, span.start, span.count, span.framesToTick);
    }
    /** Runs at the end of every span on the audio thread (the sample streamer's wake-up, set by
        the sampler's registration, which this library cannot name); null for none. The hook
        must not allocate, lock or wait. */
    static void setEndOfSpanHook(void (*hook)() noexcept) noexcept { endOfSpanHook.store(hook, std::memory_order_release); }
    /** Modulators, layers, pass-through, effects over the span. */
    void renderSpan(float** inputs, float** outputs, Tolvane::Span span) noexcept
    {
        renderSpanAt(inputs, outputs, span.start, span.count, span.framesToTick);
    }
    /** renderAdding's spans while a MIDI player holds scheduled events: renderSpan up to each
        event, the event delivered, and the players' time moved by the span's count at the end. */
    void renderSpansBetweenEvents(float** inputs, float** outputs, Tolvane::Span span) noexcept;
    /** The control tick: smoothers, changed parameters, modules and layers. */
    void beginBlock() noexcept { controlTick(false); }
    /** The output stage over [p, p + n). */
    void applyOutput(float** inputs, float** outputs, int p, int n) noexcept;
    /** A changed instrument parameter (control tick): values, wet target, refresh request. */
    void parameterChanged(int index, float value) noexcept;
    /** Primary: no layer got a full tick; retiring: the output fade has ended. */
    [[nodiscard]] bool isIdle() const noexcept;
    /** Nothing of the instrument's own sounds: no key is held, no layer that is not off holds a
        voice that has not ended, a click-free tail or "alwaysPlaying", and the instrument is no
        effect (whose input runs through it all the time). Effects' tails and modulators are not asked: they run
        sample by sample or freely and take a moved control tick as any other. */
    [[nodiscard]] bool isAtRest() noexcept;

    // State ------------------------------------------------------------------------------------------
    [[nodiscard]] const InstrumentProcessingSettings& getSettings() const noexcept { return settings; }
    /** The host's reset: the output stage's gains stand at their targets and the next span takes
        the targets it is given at once, as after start. Main thread, render suspended. */
    void settleOutputStage() noexcept { output.start(sampleRate, settings.isSynth); }
    [[nodiscard]] InstrumentParameters& getParameters() noexcept { return parameters; }
    [[nodiscard]] InstrumentOutputStage& getOutputStage() noexcept { return output; }
    [[nodiscard]] PitchBendSettings& getPitchBendSettings() noexcept { return bend; }
    [[nodiscard]] CoalescedRefresh& getRefreshRequest() noexcept { return refresh; }
    [[nodiscard]] bool isPrimary() const noexcept { return primary.load(std::memory_order_acquire); }
    [[nodiscard]] bool getNoLayerTicked() const noexcept { return noLayerTicked; }
    [[nodiscard]] bool getAlwaysPlayingTicked() const noexcept { return alwaysPlayingTicked; }
    [[nodiscard]] std::int32_t getHeldNotes() const noexcept { return heldNotes; }
    [[nodiscard]] std::int32_t getNoteOnCount() const noexcept { return noteOnCount; }
    /** Held-note count and note-on count to 0 (a preset load, render suspended). */
    void resetNoteCounts() noexcept
    {
        heldNotes = 0;
        heldKeys.fill(false);
        noteOnCount = 0;
    }
    [[nodiscard]] std::int64_t getSilentCountdown() const noexcept { return silentCountdown; }
    [[nodiscard]] float getDeclick(int channel) const noexcept { return declick[static_cast<std::size_t>(channel & 1)]; }
    /** Spans in which a layer, or host blocks in which the whole output, held a non-finite
        sample; each was silenced and the voices that made it were stopped. Any thread. */
    [[nodiscard]] std::int64_t getNonFiniteBlockCount() const noexcept { return nonFiniteBlocks.load(std::memory_order_relaxed); }
    /** The project's "instrumentOutputGain" (main thread). */
    void setOutputGain(float gain) noexcept { outputGain = gain; }
    [[nodiscard]] float getOutputGain() const noexcept { return outputGain; }

private:
    inline static std::atomic<void (*)() noexcept> endOfSpanHook{nullptr};
    [[nodiscard]] LayerAudioProcessor* audioOf(ZntLayer* layer) const noexcept;
    [[nodiscard]] bool isInactive(ZntLayer& layer, int soloCount) const noexcept;
    /** The control tick; everyLayer: a full tick of every layer that is not off, resting or
        not (the tick a state load asked for). */
    void controlTick(bool everyLayer) noexcept;
    // The spans' parts as plain arguments, which the inline entries above take apart: a span
    // goes through these per layer and per frame at the smallest host blocks.
    void renderAddingAt(float** inputs, float** outputs, int start, int count, int framesToTick) noexcept;
    void renderSpanAt(float** inputs, float** outputs, int p, int n, int framesToTick) noexcept;
    /** plays: the layer sounds now (not off, nor left out by a bypass or a solo); one that
        stopped playing renders on while its mix fades out. */
    void renderLayer(ZntLayer& layer, float** inputs, float** outputs, int p, int n, int framesToTick, bool plays, bool& rendered) noexcept;
    /** The frames of a layer's fade in or out (ZntLayer::MixFade) at the current rate. */
    [[nodiscard]] std::int32_t mixFadeFrames() const noexcept;
    /** The layer sounds: not off, nor left out by a bypass (as the settings say) or a solo
        (only: the exclusive solo layer, else soloCount counts the soloed layers). */
    [[nodiscard]] bool plays(ZntLayer& layer, const ZntLayer* only, int soloCount) const noexcept;
    /** A layer that stopped playing is still heard: its fade out has not ended. */
    [[nodiscard]] bool fadesOut(ZntLayer& layer, const ZntLayer* only, int soloCount) const noexcept
    {
        return layer.mixFade.position > 0 && !plays(layer, only, soloCount);
    }
    void tickLayer(ZntLayer& layer, bool full) noexcept;
    /** Counts a silenced non-finite block; the first one is reported on the main thread. */
    void countNonFiniteBlock() noexcept;

    ZntInstrument& instrument;
    LayerResolver layerResolver = nullptr;
    void* resolverContext = nullptr;
    HostNotifications* notifications = nullptr;
    HostNotificationTarget* notificationTarget = nullptr;
    InstrumentProcessingSettings settings;
    InstrumentParameters parameters;
    InstrumentOutputStage output;
    PitchBendSettings bend;
    CoalescedRefresh refresh;
    Tolvane::IBlockSizeBuffers layerMix{2, 0};
    /** The layer mix's two fill counts to 0 (a layer's span taken into the output): two
        stores, without a fill call in every span. */
    void resetLayerMixFillCounts() noexcept
    {
        std::int32_t* counts = layerMix.getChannelSizes().data();
        counts[0] = 0;
        counts[1] = 0;
    }
    float sampleRate = 44100.0f;
    float forwardedRate = 0.0f;
    float outputGain = 1.0f;

    std::atomic<bool> primary{true};
    std::atomic<std::int64_t> presetLoadCount{0};
    std::int64_t presetLoadSeen = 0;
    std::int64_t silentCountdown = 0;
    std::array<float, 2> declick{};
    std::array<float, 2> lastOutput{};
    /** processBlock's count of control ticks. */
    Tolvane::SpanScheduler blockScheduler;
    std::atomic<bool> tickRequested{false};
    bool fadeApplied = false; ///< the audio thread has set up the fade of the primary state it saw
    bool noLayerTicked = true;
    bool alwaysPlayingTicked = false;
    std::int32_t heldNotes = 0;
    /** The keys heldNotes counts, per channel and key. */
    std::array<bool, 16 * 128> heldKeys{};
    std::int32_t noteOnCount = 0;
    std::atomic<std::int64_t> nonFiniteBlocks{0};
    std::atomic<bool> nonFiniteReported{false};
};
} // namespace Znt
