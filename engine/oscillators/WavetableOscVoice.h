#pragma once

#include "engine/oscillators/WavetableOsc.h"
#include "engine/oscillators/WavetablePlayer.h"
#include "engine/oscillators/WavetableRenderKernels.h"

#include <cstdint>
#include <memory>

namespace Znt::Osc
{
/** One note of the wavetable oscillator: one frame of the module's frame list played as four
    lanes (detune, pan, volume and phase offset each), summed to stereo.

    An "Index" change never jumps: the current player cross-fades linearly into an incoming
    player over the "XFade" time; requests made meanwhile collapse into one more cross-fade to
    the last of them. Lane levels and phase offsets glide through dezippers, the pitch through
    each player's increment smoothing.

    Held render: in its layer's render epoch (ILayerHost::getRenderEpoch) a full render that
    ends with no cross-fade running lets the epoch's next spans skip what only ticks and events
    change (the dirty lane values, the pitch handover, the cross-fade loop): they render the
    current player through the kernel the full render would pick. The frame list is still
    compared on every span (a list is swapped in off the audio thread and moves no epoch): a
    list published since ends the hold there, and the full render takes it up. Its pair
    (heldPair) carries the voice's samples in the layer's held-span plan.

    The voice keeps a plain pointer to the module's frame list and the list's version. It
    compares both with the module's list under the module's reader count before it follows the
    pointer again, so a list replaced while the voice was parked (even by one that reuses the
    address) is never read.

    Audio thread, except sampleRateChanged (main thread, audio held off). Nothing allocates
    after construction. */
class WavetableOsc::Voice : public ZntOsc::OscVoice
{
public:
    explicit Voice(WavetableOsc* owner);
    ~Voice() override;

    /** Adds count samples from offset on; always true (the voice ends with its note). */
    bool render(float** inputs, float** outputs, int offset, int count) noexcept override;
    void setParameter(int index, float value, float previousValue) noexcept override;
    /** No frame chosen, no cross-fade, oversampling from the settings; then the base start
        (every parameter, then clearState). */
    void startVoice() noexcept override;
    /** The base note-on, then the module's frame list attached, the fade reset and the render
        kernel of the current settings installed (a silent one for settings outside the
        kernel family). */
    void noteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept override;
    /** Back to the pool: the next note attaches the module's list afresh. */
    void detachFromOwner() noexcept override;
    /** The increment smoothing for the new rate, then every parameter again. */
    void sampleRateChanged(float sampleRate) noexcept override;
    /** The modulation of a voice without parent; a running cross-fade ends at once. */
    void applyInitialModulation() noexcept override;
    /** Dezipper coefficients from the settings; every lane jumps to its target. */
    void clearState() noexcept override;
    /** The key-tracked note (fractional MIDI note) into the players' step. */
    void setNote(float note) noexcept override;

    /** Cross-fades to frame (see class comment); the first request after a start is taken at
        once. */
    void selectFrame(int frame) noexcept;
    /** Takes list (may be null) as the frame list: the cross-fade is dropped and the current
        frame restarts from phase 0 in the new list. */
    void attachFrameList(const WavetableFrameList* list) noexcept;
    /** Held (see class comment): the voice's samples in its own pair, cleared first, as render
        adds to the cleared mix pair of its layer voice. The first voice of the module in a plan
        adds the source that renders them all (WavetableOsc::HeldBatch). */
    bool planHeldSpan(HeldSpanSources& sources, std::uint64_t epoch, HeldSpanOutput& out) noexcept override;

    /** Longest span of the held-span plan (the frames of the voice's pair); longer ones render
        through the layer voices. */
    static constexpr int kHeldFrames = 1024;

    //==============================================================================
    // Inspection
    [[nodiscard]] int getCurrentFrame() const noexcept { return currentFrame; }
    [[nodiscard]] int getRequestedFrame() const noexcept { return requestedFrame; }
    [[nodiscard]] int getCrossfadeRemaining() const noexcept { return crossfadeRemaining; }
    [[nodiscard]] int getCrossfadeLength() const noexcept { return crossfadeLength; }
    [[nodiscard]] float getNormalizedIncrement() const noexcept { return normalizedIncrement; }
    [[nodiscard]] const WavetablePlayer& getCurrentPlayer() const noexcept { return *current; }
    [[nodiscard]] const WavetablePlayer& getIncomingPlayer() const noexcept { return *incoming; }
    [[nodiscard]] const float* getDetune() const noexcept { return detune; }
    [[nodiscard]] const float* getVolume() const noexcept { return volume; }
    [[nodiscard]] const LaneDezipper& getLevelLeft(int member) const noexcept { return levelLeft[member & 1]; }
    [[nodiscard]] const LaneDezipper& getPhaseShift(int member) const noexcept { return phaseShift[member & 1]; }
    /** Whether the last full render found the voice's way steady for the rest of its layer's
        render epoch. */
    [[nodiscard]] bool rendersHeld() const noexcept { return heldEpoch != 0 && heldEpoch == renderEpoch(); }

private:
    /** The module's list differs from the one attached (pointer or version). Only the module's
        list (live under the reader count) is dereferenced, never frameList. */
    [[nodiscard]] bool isOtherList(const WavetableFrameList* list) const noexcept
    {
        return list != frameList || (list != nullptr && list->getVersion() != frameListVersion);
    }
    void loadPlayer(WavetablePlayer& player, int frame) noexcept;
    void swapPlayers() noexcept;
    void renderCrossfade(float* left, float* right, int count) noexcept;
    /** The layer's render epoch (0 without a layer that counts them). */
    [[nodiscard]] std::uint64_t renderEpoch() const noexcept
    {
        const ILayerHost* layer = wavetableOsc->getLayer();
        return layer != nullptr ? layer->getRenderEpoch() : 0;
    }
    /** render's body from the dirty lane values on; epoch: the layer's, read before. */
    void renderFull(float* left, float* right, int count, std::uint64_t epoch) noexcept;
    /** A span of the epoch of heldEpoch. False, rendering nothing, when the module's frame list
        is another one: the full render takes it up. */
    [[gnu::always_inline]] inline bool renderHeld(float* left, float* right, int count) noexcept;
    /** Prepares heldSpan for the hold just begun (heldSpanReady: whether its spans can take
        heldSpanKernel). */
    void prepareHeldSpan() noexcept;
    /** The plan's span of one voice held by the current kernel, into its cleared pair. */
    void renderHeldPair(int count) noexcept;
    /** The plan's source of a module's voices (context: the module's HeldBatch): each voice's
        pair cleared, then its span rendered into it. */
    static void renderHeldBatch(void* batch, int count) noexcept;

    WavetableOsc* wavetableOsc;
    std::unique_ptr<WavetablePlayer> players[2];
    WavetablePlayer* current;
    WavetablePlayer* incoming;

    // Lane parameters
    float detune[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float panLeft[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float panRight[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float volume[4] = {0.25f, 0.0f, 0.0f, 0.0f};
    float phaseOffset[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool levelsDirty = true;
    bool phaseDirty = true;

    // Smoothing: member 0 goes with the current player, member 1 with the incoming one.
    LaneDezipper levelLeft[2];
    LaneDezipper levelRight[2];
    LaneDezipper phaseShift[2];

    // Pitch
    float normalizedIncrement = 1.0f;
    int oversampling = 1;
    float inverseOversampling = 1.0f;
    bool pitchChanged = false;

    // Frames
    int requestedFrame = 0;
    int currentFrame = 0;
    float crossfadeStep = 0.0f;
    int crossfadeRemaining = 0;
    int crossfadeLength = 1;
    const WavetableFrameList* frameList = nullptr;
    std::uint64_t frameListVersion = 0;

    // Held render
    /** The epoch in which the last full render found the way steady (0: none). */
    std::uint64_t heldEpoch = 0;
    /** The current player's kernel for held spans: the settled variant when the three
        dezippers of member 0 are settled (nothing unsettles them within an epoch), else the
        dispatcher. */
    WavetablePlayer::RenderKernel heldKernel = nullptr;
    /** The held-span kernel of the settings (null outside the family), installed with the
        players' kernels. */
    WavetableRenderKernels::HeldSpanKernel heldSpanKernel = nullptr;
    /** The plan's spans of a hold whose dezippers are settled render through heldSpanKernel
        from heldSpan, prepared at the first of them (heldSpanStale: not yet for this hold;
        heldSpanReady: prepared and usable). */
    WavetableRenderKernels::HeldSpanState heldSpan{};
    bool heldSpanStale = true;
    bool heldSpanReady = false;
    /** The plan's pair: left in [0, kHeldFrames), right after it. */
    std::unique_ptr<float[]> heldPair;
};
} // namespace Znt::Osc
