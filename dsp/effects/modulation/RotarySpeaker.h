#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/blocks/filters/LatticeFilter.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <memory>
#include <utility>

namespace Olvex::J5M
{
/** Lo/hi balance 0..100 shown as two shares, "100:0" .. "50:50" .. "0:100" (kind 1, no unit). */
class xvParameterTypeLoHiBal : public xvParameterTypeFloat
{
public:
    xvParameterTypeLoHiBal() noexcept;
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
};

/** Two-rotor rotating loudspeaker: the mono sum, optionally overdriven, is split by a crossover
    into a treble band (the horn: one of two horn models, a 50 ms line read by two taps whose
    delays and gains follow the horn's rotation) and a bass band (the drum: amplitude modulation
    by its rotation). Rotors accelerate and brake at fixed rates between "Slow", "Fast" and
    "Stop", where they coast to their parking positions. Rotor dynamics, tap speeds and gains
    run once per 16 frames. */
class RotarySpeaker : public EffectFrame
{
public:
    /** Horn phase units per revolution; the control period in frames. */
    static constexpr float hornUnits = 16.0f;
    static constexpr std::int32_t controlPeriod = 16;
    /** Parking positions at "Stop": horn phase and drum phase. */
    static constexpr float hornPark = 2.2f, drumPark = 0.33f;
    /** Order of model B's lattice at a lattice rate other than 14.7 kHz (20 at 14.7 kHz). */
    static constexpr int fittedOrder = 32;

    RotarySpeaker(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    /** Interleave period of the lattice (3, doubled while the halved rate stays above 64 kHz;
        below 44.1 kHz the most that keeps the lattice at 14.7 kHz or more, at least 1). */
    [[nodiscard]] std::int64_t getInterleavePeriod() const noexcept { return lattice.getChannels(); }
    /** 2 for 44.1 kHz's lattice rate (14.7 kHz: 44.1, 88.2 and 176.4 kHz), 0 for coefficients
        fitted to its response at another lattice rate. */
    [[nodiscard]] int getCoefficientSet() const noexcept { return coefficientSet; }
    [[nodiscard]] float getLatticeGain() const noexcept { return latticeGain; }
    [[nodiscard]] float getHornPhase() const noexcept { return hornPhase; }
    [[nodiscard]] float getDrumPhase() const noexcept { return drumPhase; }
    [[nodiscard]] float getHornSpeed() const noexcept { return hornSpeed; }
    [[nodiscard]] float getHornTarget() const noexcept { return hornTarget; }
    [[nodiscard]] float getDrumTarget() const noexcept { return drumTarget; }
    [[nodiscard]] float getHornAcceleration() const noexcept { return hornAcceleration; }
    [[nodiscard]] float getWidthFactor() const noexcept { return widthFactor; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    struct Tap
    {
        std::int32_t index = 0;
        float fraction = 0.0f;
        float speed = 0.0f;
    };

    void updateRotorTargets() noexcept;
    void controlUpdate() noexcept;
    /** One frame of the rotors: the start window, the coast at "Stop" and the control grid. */
    void stepRotors() noexcept;
    /** One frame of the drum and horn gains' steps, for silent frames. */
    void advanceGains() noexcept;
    [[nodiscard]] float readTap(Tap& tap) noexcept;
    /** The crossover's, the horn filter's and model B's one-pole's coefficients at this rate. */
    void mapSections() noexcept;
    [[nodiscard]] float tapSpeed(const Tap& tap, float target) const noexcept;

    // Parameters ----
    float hornTarget = 0.0f, drumTarget = 0.0f; ///< phase units per control update
    float crossover = 0.0f;
    float hornOnePole = 0.0f; ///< model B's one-pole before its lattice (above 44.1 kHz at 44.1 kHz's level at 6 kHz)
    float balanceTarget = 0.5f;
    float driveGainTarget = 0.0f, driveMixTarget = 0.0f, driveCoefficient = 0.0f;
    float widthFactor = 0.0f;
    float mixTarget = 1.0f;
    bool modelB = false;
    float modulationDepth = 0.0f; ///< frames
    float damping = 0.6f;

    // Rotors ----
    float hornPhase = 0.0f, hornSpeed = 0.0f, drumPhase = 0.0f, drumSpeed = 0.0f;
    float hornAcceleration = 0.0f, drumAcceleration = 0.0f;
    FrameGrid controlGrid{controlPeriod}; ///< the control updates, counted from the reset
    /** Frames after the reset during which the rotors stand at their target speeds (parked at
        "Stop"): a setting that arrives with the first frames starts at speed. */
    static constexpr int startWindow = 2 * controlPeriod;
    int startFrames = startWindow;

    // Horn line and taps ----
    std::unique_ptr<float[]> line; ///< L + 2 cells
    std::int32_t lineLength = 0;   ///< L
    std::int32_t write = 0;
    Tap tap1, tap2;
    float baseDelay = 0.0f;
    float hornGain[2] = {}, hornGainStep[2] = {};
    float c10 = 0.0f, c11 = 0.0f;

    // Drum ----
    float drumGainTarget[2] = {}, drumGain[2] = {};
    float drumGlide = 0.002f; ///< the drum gains' smoothing per frame: 0.002 at 44.1 kHz (14 Hz)
    float balance = 0.5f;
    float balanceGlide = 0.01f; ///< the balance's smoothing per control update: 0.01 at 44.1 kHz (36 ms)

    // Drive, crossover and horn models ----
    BlockGlide mix, driveGain, driveMix;
    float driveState = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;
    float preCoefficient = 0.0f, postCoefficient = 0.0f; ///< model A pre-filter: 20000/fs and 1200/fs
    float preDamping = 1.0f; ///< the pre-filter's damping: 1 at 44.1 kHz, fitted with its coefficient elsewhere
    float preFittedRate = 0.0f;
    std::pair<float, float> fittedPre{0.0f, 1.0f};
    float p1 = 0.0f, p2 = 0.0f, q = 0.0f;
    float hornD = 0.0f, hornG = 0.0f; ///< model A resonant horn filter
    float hornO = 0.0f;               ///< model B one-pole
    /** The crossover section's coefficient and damping, the horn filter's coefficient, damping
        and output gain: 0.33 x crossover, 1, crossover, damping and 1 up to 44.1 kHz, 44.1 kHz's
        poles in Hz above it. */
    float crossK = 0.0f, crossQ = 1.0f, hornC = 0.0f, hornQ = 0.6f, hornScale = 1.0f;
    LatticeFilter lattice;
    float fittedReflections[fittedOrder] = {}; ///< model B's coefficients fitted for a lattice rate other than 14.7 kHz
    float fittedGain = 0.0f;
    float latticeFittedRate = 0.0f;
    float latticeGain = 0.3556f;
    int coefficientSet = 2;
};
} // namespace Olvex::J5M
