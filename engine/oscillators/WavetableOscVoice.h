#pragma once

#include "engine/oscillators/WavetableOsc.h"
#include "engine/oscillators/WavetablePlayer.h"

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

private:
    /** The module's list differs from the one attached (pointer or version). */
    [[nodiscard]] bool isOtherList(const WavetableFrameList* list) const noexcept;
    void loadPlayer(WavetablePlayer& player, int frame) noexcept;
    void swapPlayers() noexcept;
    void renderCrossfade(float* left, float* right, int count) noexcept;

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
};
} // namespace Znt::Osc
