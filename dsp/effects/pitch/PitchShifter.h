#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** Stereo time-domain pitch shifter for live material. Each channel is written into a short
    ring; a read head moves through it at 1 + s samples per sample (s = ratio - 1). When the head
    would run into the write head (up) or off the far end (down), a second head is placed a whole
    number of detected pitch periods away and the output crossfades to it (a splice). A change of
    shift direction passes through the dry signal; a change of mode fades out, lets idle resize
    the rings on the main thread, and fades back in.

    Mode-change hand-off: one atomic word holds the fade state (low byte) and the idle countdown.
    The audio thread publishes "silent" (2, countdown 3) with release order at the end of the
    block that finished the fade-out and never touches the rings until it reads "configured" (3)
    with acquire order; idle counts down and reconfigures only in state 2. The owner keeps
    setStreamInfo and idle apart (both touch the rings). */
class PitchShifter : public EffectFrame
{
public:
    enum Index : std::int64_t
    {
        shift,
        mode,
        mix,
        parameterCount
    };
    enum Mode : int
    {
        vocal,
        bass,
        beats,
        chords,
        textures,
        reverbMode ///< hidden, reached only through "revb"
    };
    enum FadeState : int
    {
        running,
        fadingOut,
        silent,     ///< waiting for idle
        configured, ///< rings ready, fade-in at the next block
        fadingIn
    };

    PitchShifter(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    /** "revb": hidden mode 5, Mode writes ignored; "nrvb": Mode writes count again. */
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    /** Main thread: counts down after a fade-out and reconfigures the rings on the third call. */
    void idle() override;

    /** Embedded use: one block from in to out (frames samples of channels 0 and 1 from their
        start), without the silence protocol. */
    void render(float** in, float** out, std::int64_t frames) noexcept;
    /** Embedded use: the shift as a frequency ratio (2 = an octave up). */
    void setFrequencyRatio(double ratio) noexcept;

    [[nodiscard]] int getFadeState() const noexcept { return stateWord.load(std::memory_order_acquire) & 0xff; }
    /** Ring length N in samples of the configured mode. */
    [[nodiscard]] std::int32_t getRingLength() const noexcept { return ringLength; }
    [[nodiscard]] float getFadeGain() const noexcept { return fadeGain; }
    [[nodiscard]] float getTargetShift() const noexcept { return targetShift; }
    /** Position of the crossfade to dry on a direction change, 0..1. */
    [[nodiscard]] float getDirectionCrossfade() const noexcept { return directionFade; }
    [[nodiscard]] bool isDirectionChangeRunning() const noexcept { return directionChanging; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    static constexpr std::int32_t countdownShift = 8;

    /** Ring sizes and mode constants for the requested mode; may allocate (never in process). */
    void configureRings();
    /** The per-run state a configuration resets (audio side). */
    void resetRunState() noexcept;
    void runBlock(const float* inL, const float* inR, float* outL, float* outR, std::int64_t frames, std::uint64_t* flags) noexcept;
    void clearLazily(std::int64_t frames) noexcept;
    [[nodiscard]] float readRing(const float* ring, float offset, float u) const noexcept;
    void publishState(int state, int countdown) noexcept
    {
        stateWord.store(state | (countdown << countdownShift), std::memory_order_release);
    }

    // Rings: owned by the main thread from state 2 until state 3 ----
    std::unique_ptr<float[]> rings[2];
    std::int32_t ringCapacity = 0; ///< allocated entries: the longest mode's N + 3
    std::int32_t ringSize = 0;     ///< entries in use, N + 3
    std::int32_t ringLength = 0; ///< N
    std::int32_t clearedCount = 0;
    float crossfadeLength = 0.0f;     ///< Lc in samples
    float detectorCoefficient = 0.0f; ///< c
    bool wholePeriods = false;

    // Hand-off ----
    std::atomic<int> stateWord{running};
    std::atomic<int> requestedMode{vocal};
    bool reverbFlag = false;
    int currentMode = vocal;

    // Parameters and smoothing ----
    float targetShift = 0.0f, smoothedShift = 0.0f, frozenShift = 0.0f;
    float wetTarget = 0.5f, dryTarget = 0.0f;
    BlockGlide wet, dry;
    float fadeGain = 1.0f, fadeIncrement = 0.0f, fadeStep = 0.0f;

    // Detector: a state-variable high-pass into a one-pole low-pass, rising zero crossings ----
    float b1 = 0.0f, b2 = 0.0f, y = 0.0f;
    float period = 500.0f, periodCounter = 500.0f, minimumPeriod = 0.0f;

    // Heads ----
    std::int32_t writeIndex = 0;
    float oldOffset = 0.0f, newOffset = 0.0f; ///< D1, D2
    float splice = 1.0f, spliceStep = 0.0f;   ///< z, dz
    bool establishedUp = true, pathUp = true, directionChanging = false;
    float directionFade = 0.0f, directionStep = 0.0f; ///< e, de
};
} // namespace Olvex::J5M
