#pragma once

#include "engine/darnex/DarnexVAMoogFilter.h"
#include "engine/darnex/DarnexVASVFilter.h"
#include "engine/oscillators/PerihelonDecimator.h"
#include "engine/oscillators/PerihelonKernels.h"
#include "engine/oscillators/PerihelonNoise.h"
#include "dsp/blocks/filters/ZdfSections.h"

#include <cstdint>

/** The per-note signal path of the Perihelon oscillator voice, apart from the module: two
    oscillators with smoothed pitch and shape levels, cross modulation, ring modulation, noise, the
    optional 2x/4x oversampling with half-band decimation, the two Darnex filters and the mixers.
    The voice owns one RenderState, fills it from its parameters and pitch, and calls render. */
namespace Znt::Osc::Perihelon
{
/** One-pole glide of a level or increment towards a target, snapped once close enough. */
struct LevelSmoother
{
    float coefficient = 0.0f; ///< per-step pole: exp(−2π / (0.001 × T × rate)), 0 for T = 0
    float current = 0.0f;
    float target = 0.0f;
    float threshold = 1e-6f; ///< remaining distance below which the settle check snaps
    bool settled = true;

    /** New target; the snap threshold is 0.2 % of the jump, at least 1e-6. With a coefficient of
        0 (no smoothing time) the target is taken at once. */
    void setTarget(float t) noexcept;
    /** Advances one step and returns the value to use. */
    float step() noexcept
    {
        if (settled)
            return target;
        current = target + (current - target) * coefficient;
        return current;
    }
    /** End-of-block check: snaps to the target once within the threshold, else keeps the value
        clear of subnormals. */
    void settleCheck() noexcept;
    /** True when the value is 0 and stays 0 until a new target: every step gives exactly 0. */
    [[nodiscard]] bool silent() const noexcept { return target == 0.0f && (settled || current == 0.0f); }
    /** Jumps to the target. */
    void snap() noexcept
    {
        current = target;
        settled = true;
    }
};

/** Smoothing coefficient for a time in ms at a rate in Hz; 0 for a time of 0 (immediate). */
[[nodiscard]] float smoothingCoefficient(float timeMs, float rate) noexcept;

/** The ten smoothers of a voice, in this order. */
enum SmootherIndex : int
{
    increment1,
    increment2,
    square1,
    square2,
    saw1,
    saw2,
    triangle1,
    triangle2,
    sine1,
    sine2,
    numSmoothers
};

/** Module parameter numbers that the signal path reads (normalised values 0..1). */
namespace Parameter
{
enum Index : int
{
    sqrLevel1 = 15, sawLevel1, triLevel1, sinLevel1,
    sqrLevel2 = 23, sawLevel2, triLevel2, sinLevel2,
    negSaw1 = 29, negSaw2,
    osc2ToOsc1Fm = 31,
    linearFmSwitch = 33, osc1Out, osc2Out, ringModOut,
    cutoff1, res1, cutoff2, res2,
    lowpass1Out, hipass1Out, bandpass1Out, bandpassInvert, lowpass2Out,
    preFilterSine1, preFilterSine2, preFilterRingMod,
    filter2PreMixIn, filter2BandPassIn, filter2NotchIn,
    preFilterNoise, noiseColor,
    numParameters
};
} // namespace Parameter

/** Mixer and modulation amounts of one block, read once per block from the voice's values. */
struct MixLevels
{
    float phaseModulation = 0.0f;     ///< OSC2 → OSC1 phase offset per unit of OSC2 output
    float frequencyModulation = 0.0f; ///< OSC2 → OSC1 increment offset per unit of OSC2 output
    float osc1Out = 1.0f;
    float osc2Out = 0.0f;
    float ringOut = 0.0f;
    float lowpass1Out = 1.0f;
    float hipass1Out = 0.0f;
    float bandpass1Out = 0.0f; ///< negative when inverted; only the output sees the sign
    float lowpass2Out = 1.0f;
    float preFilterSine1 = 0.0f;
    float preFilterSine2 = 0.0f;
    float preFilterRingMod = 0.0f;
    float filter2PreMixIn = 1.0f;
    float filter2BandPassIn = 0.0f;
    float filter2NotchIn = 0.0f;
    float preFilterNoise = 0.0f;

    /** Reads the block values from a voice's parameter values (Parameter::numParameters entries):
        modulation m = "OSC2->OSC1 FM" × π goes to phase modulation when "Linear FM" > 0.5, else to
        frequency modulation; "Bandpass1Out" is negated when "BandpassInvert" > 0.5. Values are
        limited to 0..1, a non-finite one taken as 0. */
    [[nodiscard]] static MixLevels fromParameters(const float* values) noexcept;
};

struct RenderState;

/** A render routine: adds count samples of the voice, times gainLeft / gainRight, to left and right. */
using RenderRoutine = void (*)(RenderState& state, const MixLevels& levels, float* left, float* right, float gainLeft,
                               float gainRight, int count) noexcept;

/** The routine for a kernel quality and an oversampling factor (1, 2 or 4); null for other factors. */
[[nodiscard]] RenderRoutine selectRenderRoutine(bool highQuality, int oversampling) noexcept;

/** Oversampling factor 2^amount of the setting "oversampleAmount", the amount limited to 0..2. */
[[nodiscard]] int oversamplingFactor(std::int64_t oversampleAmount) noexcept;

/** Cutoff of the voice output's DC blocker in Hz: far below hearing, fast enough that a held
    note's offset is gone within about 100 ms. */
inline constexpr double dcBlockerCutoffHz = 5.0;
/** Where the DC blocker starts at a voice start, and how fast it glides down to
    dcBlockerCutoffHz: the offset a note starts with is gone within a few milliseconds instead of
    swinging the first tens of milliseconds to one side, while the bass dips at most for that
    while. */
inline constexpr double dcBlockerStartHz = 60.0;
inline constexpr double dcBlockerGlideSeconds = 0.015;

/** First-order high-pass at the voice output (the one-pole section of the Darnex filters). The
    feedback-bent saw carries an offset of about half its peak, and every note starts at the same
    phase, so a chord's offsets add up: the blocker removes it. A start glides its cutoff from
    dcBlockerStartHz down to dcBlockerCutoffHz (one multiply-add per sample while it glides). */
struct DcBlocker
{
    double state = 0.0;
    double coefficient = 0.0; ///< G = g / (1 + g) of the cutoff in use
    double settled = 0.0;     ///< G at dcBlockerCutoffHz
    double startAt = 0.0;     ///< G at dcBlockerStartHz
    double glide = 0.0;       ///< per-sample fraction of the way to settled
    bool gliding = false;

    /** Coefficients for a sample rate (Hz); the state is cleared and the blocker settled. */
    void prepare(double sampleRate) noexcept;
    /** Clears the state and starts the glide from dcBlockerStartHz. */
    void restart() noexcept
    {
        state = 0.0;
        coefficient = startAt;
        gliding = true;
    }
    /** The glide's step from coefficient c towards target, for a double or a vector of them. */
    template <class T>
    static T glideStep(T c, T target, T rate) noexcept
    {
        return c + (target - c) * rate;
    }
    /** Whether a coefficient moved to c has arrived at target (it then takes target). */
    template <class T>
    static auto arrived(T c, T target) noexcept
    {
        return c - target < T(1e-9) * target;
    }
    /** The high-pass of x. */
    double process(double x) noexcept
    {
        const double y = Olvex::J5M::Zdf::onePole(x, coefficient, state, Darnex::FlushTiny{}).highpass;
        if (gliding)
        {
            coefficient = glideStep(coefficient, settled, glide);
            if (arrived(coefficient, settled))
            {
                coefficient = settled;
                gliding = false;
            }
        }
        return y;
    }
};

/** What a voice's next block computes: the shapes of each oscillator, the paths, and whether
    every smoother holds its target. */
struct BlockPlan
{
    ShapeUse use[2];
    bool filter1 = false;
    bool filter2 = false;
    bool noise = false;
    bool settled = false;
};

/** Everything one Perihelon voice computes with, as a plain value the voice holds by value; nothing
    allocates after construction. */
struct RenderState
{
    /** Builds the state for a sample rate (Hz): filters reset, fixed filter settings (filter 1
        saturating; filter 2 gain compensation 0.5 and matched outputs), factor 1, standard kernel. */
    explicit RenderState(float sampleRate = 44100.0f) noexcept;

    /** New host sample rate: filters reset (their signal state cleared) and the feedback coefficient
        recomputed. */
    void setSampleRate(float sampleRate) noexcept;

    /** Voice start: takes the kernel quality and the setting "oversampleAmount" (limited to 0..2)
        and puts every signal state where a new voice has it: oscillators, smoothers (current and
        target 0), noise, filters, decimators, last outputs and the DC blocker. Call
        setIncrementTarget and setParameter after it, since they set the targets. */
    void start(bool highQuality, std::int64_t oversampleAmount) noexcept;

    /** Note-on: oscillators to their note-on state, triangle integrators 0, routine chosen for the
        quality and factor, smoothing coefficients at the step rate, every smoother snapped. Filter and
        noise states run on from the voice's start. */
    void noteOn(float frequencySmoothingMs, float levelSmoothingMs) noexcept;

    /** Sets an oscillator's pitch (0 or 1) in cycles per output sample: frequency in Hz × sample
        period (× the oscillator's pitch ratio). The square and saw then sound at that frequency and
        the sine an octave below, at every oversampling factor: the per-step phase increment is
        twice the value (a cycle is a phase travel of 2) divided by the factor. */
    void setIncrementTarget(int oscillator, float cyclesPerSample) noexcept;

    /** Applies the parameters that need no tuning: shape levels (15-18, 23-26), "NegSaw" (29, 30),
        resonances (38, 40 → q = 9 × v + 1) and "Noise Color" (53). Other indices are ignored.
        Values are limited to 0..1, a non-finite one taken as 0. */
    void setParameter(int index, float value) noexcept;

    /** Filter cutoff in Hz (filter 0 = the state-variable filter, 1 = the ladder). */
    void setFilterCutoff(int filter, double cutoffHz) noexcept;

    /** Runs the routine chosen at note-on: updates the filters' parameters, renders count samples
        into left / right (added, times the gains) and, when renderEndsBlock, runs the smoothers'
        settle check. Renders nothing before the first note-on. */
    void render(const MixLevels& levels, float* left, float* right, float gainLeft, float gainRight, int count) noexcept
    {
        if (renderRoutine != nullptr && count > 0)
            renderRoutine(*this, levels, left, right, gainLeft, gainRight, count);
    }

    // oscillators
    OscState osc[2];
    float triangleState[2] = {0.0f, 0.0f};
    float sineOutput[2] = {0.0f, 0.0f};
    /** Each oscillator's outputs of the last output sample, one per step. */
    float lastOutput[2][4] = {};
    LevelSmoother smoothers[numSmoothers];
    float sawSign[2] = {-1.0f, -1.0f};
    float feedbackCoefficient = voiceFeedbackConstant;

    // noise
    int noiseColor = whiteNoise;
    NoiseState noise;

    // filters, always at the host rate
    Darnex::FilterParameters filter1Parameters;
    Darnex::FilterParameters filter2Parameters;
    /** The filters have not seen the parameters or the rate yet: the next block hands them over
        (once, not at every block of a held setting). */
    bool filterParametersChanged = true;
    Darnex::VASVFilter filter1;
    Darnex::VAMoogFilter filter2;
    DcBlocker dcBlocker;

    // oversampling: [oscillator][first stage, second stage]
    HalfBandDecimator decimators[2][2];

    // settings
    float sampleRate = 44100.0f;  ///< host rate in Hz
    bool highQuality = false;     ///< high-quality kernel shape
    int oversampling = 1;         ///< oscillator steps per output sample: 1, 2 or 4
    RenderRoutine renderRoutine = nullptr;
    /** renderRoutine is the one for highQuality and oversampling (set by start and noteOn). */
    bool routineCurrent = false;

    /** True while a filter is skipped; it was cleared when skipping began. */
    bool filter1Resting = false;
    bool filter2Resting = false;
    /** Clears a filter that stops being used, once; a filter in use keeps its state. */
    void restIdlePaths(bool filter1Used, bool filter2Used) noexcept
    {
        if (filter1Used == filter1Resting || filter2Used == filter2Resting)
            changeIdlePaths(filter1Used, filter2Used);
    }
    /** The rare part of restIdlePaths: a filter starts or stops being used. */
    void changeIdlePaths(bool filter1Used, bool filter2Used) noexcept;

    /** Settle check of all ten smoothers (end of a render that ends a control block). */
    void settleSmoothers() noexcept;
    /** Whether the next render ends a control block (the voice sets it): only then does it
        give gliding smoothers their settle check, so a glide snaps on the same frame however
        the host cuts its blocks. True for a state rendered outside a layer: every render. */
    bool renderEndsBlock = true;

    /** Moves whenever planBlock finds something its block's values depend on changed (a
        parameter, a pitch, the levels, the filters' settings, a note-on, the rate). */
    std::uint32_t inputSerial = 0;

    /** The last block plan and the levels it was made for, valid until a parameter, a pitch, a
        note-on or a smoother step changes what it depends on: a held note plans once. */
    BlockPlan plan;
    MixLevels plannedLevels;
    bool planValid = false;
};


/** Start of a block, as render does it: the filters take their parameters, paths nothing listens
    to are rested, and the plan is computed. Calling it again before the render changes nothing. */
[[nodiscard]] BlockPlan planBlock(RenderState& s, const MixLevels& m) noexcept;

/** Most voices rendered side by side in one batch: eight AVX lanes (four SSE2 lanes where the
    CPU lacks AVX). */
inline constexpr int batchLanes = 8;

/** Voices that one batch takes on this machine: batchLanes where the CPU runs AVX and wide
    batches are allowed, else 4. */
[[nodiscard]] int batchWidth() noexcept;
/** True where the CPU runs AVX, so batches of more than four voices render in one vector. */
[[nodiscard]] bool wideBatchesAvailable() noexcept;
/** Allows batches of more than four voices (the default) or limits them to four, the SSE2
    form; for comparisons of the two forms. Not allowed, a batch of more than four voices that
    forms anyway (renderBatch, gatherBatchLanes) renders in the SSE2 lanes four at a time, as
    where the CPU lacks AVX. */
void setWideBatchesAllowed(bool allowed) noexcept;

/** True when a voice's block (planned with planBlock) can render in a batch: a note is on, every
    smoother holds its target and no noise plays (the batch kernels draw none: only the voice's
    own routine does). */
[[nodiscard]] inline bool canRenderInBatch(const RenderState& s, const BlockPlan& plan) noexcept
{
    return plan.settled && !plan.noise && s.routineCurrent;
}

/** True when a voice that canRenderInBatch with none to share its batch still renders in one:
    where the CPU runs AVX, wide batches are allowed and each oscillator computes one shape
    alone, the saw in both, the sine in both or OSC1's sine beside OSC2's saw (the four-voice
    form, which steps them in one vector). */
[[nodiscard]] bool rendersAloneInBatch(const BlockPlan& plan) noexcept;

/** True when two such voices can share one batch: the same routine, rate and plan. */
[[nodiscard]] inline bool canShareBatch(const RenderState& a, const BlockPlan& planA, const RenderState& b, const BlockPlan& planB) noexcept
{
    const auto same = [](const ShapeUse& x, const ShapeUse& y) { return x.sine == y.sine && x.square == y.square && x.saw == y.saw; };
    return a.renderRoutine == b.renderRoutine && a.sampleRate == b.sampleRate && same(planA.use[0], planB.use[0]) && same(planA.use[1], planB.use[1])
        && planA.filter1 == planB.filter1 && planA.filter2 == planB.filter2 && a.filter1.isSaturating() == b.filter1.isSaturating();
}

/** One voice of a batch: its state, its block's levels, and where its count samples go (before
    the output gains; replaced, not added). */
struct BatchVoice
{
    RenderState* state = nullptr;
    const MixLevels* levels = nullptr;
    float* out = nullptr;
};

/** Renders count samples of n voices (1..batchLanes) that canRenderInBatch and canShareBatch,
    voice v in lane v of every vector: oscillators, decimators, filters and output blocker run
    side by side, each lane with the steps of the voice's own routine, so every voice's samples
    and state are those render would give it (out[i] being what render adds times the gain).
    The voices take the AVX lanes where the CPU runs AVX (and wide batches are allowed), else
    the SSE2 lanes four at a time. */
void renderBatch(const BatchVoice* voices, int n, const BlockPlan& plan, int count) noexcept;

struct BatchLanes;
/** The renders of a batch held in lanes, chosen when it forms: one sample of its voices, and
    count samples (each compiled on its own, so the one-sample render keeps to what one sample
    needs). */
struct BatchRoutines
{
    void (*frame)(BatchLanes& lanes) noexcept = nullptr;
    void (*samples)(BatchLanes& lanes, int count) noexcept = nullptr;
};

/** The state a batch of voices carries from one block to the next, in lane layout: voice v in
    lane v of every row. A batch whose voices and plan stay the same keeps it across blocks
    (gatherBatchLanes when it forms, scatterBatchLanes when it breaks up); meanwhile the voices'
    own copies of these fields are stale. */
struct alignas(32) BatchLanes
{
    BatchLanes() noexcept = default;
    // the outputs of the lanes past the voices point into the object
    BatchLanes(const BatchLanes&) = delete;
    BatchLanes& operator=(const BatchLanes&) = delete;

    float osc[2][8][batchLanes] = {}; ///< each oscillator's OscState fields, in their order
    float triangle[2][batchLanes] = {};
    float sineOutput[2][batchLanes] = {};
    float lastOutput[2][4][batchLanes] = {};
    float decimators[2][2][9][batchLanes] = {};
    /** Filter 1's states and outputs: s1, s2, high-, band-, low- and matched low-pass. */
    double filter1[6][batchLanes] = {};
    /** Filter 2's states: its four ladder stages, then its first two matched stages. */
    double filter2[6][batchLanes] = {};
    double dcState[batchLanes] = {};
    double dcCoefficient[batchLanes] = {};
    double dcGliding[batchLanes] = {}; ///< 1 while the blocker's cutoff glides, else 0

    // The block's values (gatherBatchInputs; increments go to the osc rows).
    float levels[2][4][batchLanes] = {}; ///< square, signed saw, doubled triangle, sine
    float mix[16][batchLanes] = {};      ///< the MixLevels fields in order
    float feedback[batchLanes] = {};
    /** Filter 1's g, rho, alpha0 and sigma; the blocker's settled coefficient and glide. */
    double coefficients[6][batchLanes] = {};
    /** Filter 2's input gain, K, alpha0, G⁴, stage gain G and the four ladder stages' feedback
        coefficients. */
    double ladderCoefficients[9][batchLanes] = {};
    // (every row above is whole vectors: the rows stay aligned)

    /** Filter 1 saturates, with these steps (the voices of a batch share one rate). */
    bool saturating = false;
    Darnex::SaturationSteps<double> saturationSteps;
    /** Some blocker of the lanes a routine's vector holds glides (the first vector's lanes, the
        second's). */
    bool dcGlides[2] = {};

    // The batch (gatherBatchLanes): its voices, their outputs (lanes past the voices write to
    // unused), the plan it renders with, the voices a vector of it holds and the routines.
    RenderState* states[batchLanes] = {};
    float* outputs[batchLanes] = {};
    int voices = 0;
    int width = 0;
    BlockPlan plan;
    BatchRoutines routines;
    float unused[batchLanes] = {};
};

/** Forms a batch of n voices (1..batchLanes) with their plan: takes their carried state into
    lanes (the lanes past n are 0) and chooses the routines. */
void gatherBatchLanes(const BatchVoice* voices, int n, const BlockPlan& plan, BatchLanes& lanes) noexcept;
/** Takes the block's values of the batch's n voices (increments, levels, mixer levels,
    coefficients) into lanes: after gatherBatchLanes, and again whenever one of them changed. */
void gatherBatchInputs(const BatchVoice* voices, int n, BatchLanes& lanes) noexcept;
/** Hands the carried state back to the voices it was gathered from, for the plan the batch
    rendered with. A voice whose filter 1 came to rest since keeps its cleared filter. */
void scatterBatchLanes(const BatchLanes& lanes) noexcept;
/** renderBatch on state held in lanes: count samples of each voice into its output, the
    carried state from and back to lanes, the block's values from lanes. */
inline void renderBatchHeld(BatchLanes& lanes, int count) noexcept
{
    if (count == 1 && lanes.routines.frame != nullptr)
        lanes.routines.frame(lanes);
    else if (count > 1 && lanes.routines.samples != nullptr)
        lanes.routines.samples(lanes, count);
}
/** A copy of the carried rows of a BatchLanes that its routines write (named as there): taken
    before a render, so that a lane can be put back to where it was. */
struct alignas(32) CarriedRows
{
    float osc[2][8][batchLanes];
    float triangle[2][batchLanes];
    float sineOutput[2][batchLanes];
    float lastOutput[2][4][batchLanes];
    float decimators[2][2][9][batchLanes];
    double filter1[6][batchLanes];
    double filter2[6][batchLanes];
    double dcState[batchLanes];
    double dcCoefficient[batchLanes];
    double dcGliding[batchLanes];
    bool glides; ///< the blocker's cutoff rows were copied (some lane glided)
};
/** Copies the rows that a render of lanes (with its plan and factor) writes, every lane. */
void saveCarried(const BatchLanes& lanes, CarriedRows& out) noexcept;
/** Puts lane's values of those rows back to where the copy from, taken with the same plan,
    factor and block values, leads after frames samples: the copy rendered that far in scratch
    (each lane as its renders went, whatever spans they came in), lane's rows taken from it. */
void replayLane(BatchLanes& lanes, const CarriedRows& from, int lane, int frames, BatchLanes& scratch) noexcept;

/** Whether two plans compute the same paths and shapes (a held batch keeps its lanes only
    while its plan stays the same). */
[[nodiscard]] bool samePaths(const BlockPlan& a, const BlockPlan& b) noexcept;
} // namespace Znt::Osc::Perihelon
